// Bezier maths: the quadratic and cubic formulas and the tangent that survives a handle sitting on
// its knot.
#include "splines/Spline.h"
#include "splines/SplineDetail.h"

using eng::Quat;
using eng::Vec3;

namespace spline_detail {

Vec3 LocalTangent(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float s) {
    // The derivative is kept whenever it is long enough, so the result has the curve's speed as
    // its length. The fallbacks below carry only a direction, and callers that need a unit vector
    // must normalise.
    const Vec3 d = Bezier::GetFirstDerivative(p0, p1, p2, p3, s);
    if (eng::SqrMagnitude(d) > kTinySqr) return d;
    // Candidates run from the nearest control point to the farthest, all pointing forwards along
    // the curve. With p0 = p1 = (0, 0, 0), p2 = (0, 0, 2) and s = 0, the derivative is zero, p1 -
    // p0 is skipped and (0, 0, 2) is returned.
    const Vec3 nearStart[] = {p1 - p0, p2 - p0, p3 - p0};
    const Vec3 nearEnd[] = {p3 - p2, p3 - p1, p3 - p0};
    for (const Vec3& v : s <= 0.5f ? nearStart : nearEnd)
        if (eng::SqrMagnitude(v) > kTinySqr) return v;
    // Reached when the points tried all coincide, so the result can still be near zero.
    return d;
}

}  // namespace spline_detail

// ---- Bezier ----

Vec3 Bezier::GetPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    return o * o * p0 + 2.0f * o * t * p1 + t * t * p2;
}

Vec3 Bezier::GetFirstDerivative(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    return 2.0f * (1.0f - t) * (p1 - p0) + 2.0f * t * (p2 - p1);
}

Vec3 Bezier::GetPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    return o * o * o * p0 + 3.0f * o * o * t * p1 + 3.0f * o * t * t * p2 + t * t * t * p3;
}

Vec3 Bezier::GetFirstDerivative(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    return 3.0f * o * o * (p1 - p0) + 6.0f * o * t * (p2 - p1) + 3.0f * t * t * (p3 - p2);
}

Quat Bezier::GetPointRotation(const Quat& r0, const Quat& r1, const Quat& r2, const Quat& r3, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    const float w0 = o * o * o, w1 = 3.0f * o * o * t, w2 = 3.0f * o * t * t, w3 = t * t * t;
    // The weights sum to 1, but blending different rotations shortens the vector. At t = 0.5, with
    // r0 = r1 = identity and r2 = r3 = 90 degrees about y, the length is about 0.92.
    const eng::Vec4 v = w0 * Convert::QuaternionToVector4(r0) + w1 * Convert::QuaternionToVector4(r1) +
                        w2 * Convert::QuaternionToVector4(r2) + w3 * Convert::QuaternionToVector4(r3);
    return Convert::Vector4ToQuaternion(v);
}
