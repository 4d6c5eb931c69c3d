#pragma once
// The engine's maths conventions, on GLM types.
//
// Space: left-handed, +Y up, +Z forward, +X right, and right = cross(up, forward) with the ordinary
// cross-product formula. The quaternion and matrix formulas are the standard ones; only their reading
// is left-handed: a positive rotation about +Y turns +Z toward +X, and a positive rotation about +X
// turns +Z toward -Y.
//
// Units: every angle that crosses this API is in degrees. Conversions to radians happen inside.
//
// Rotating a vector: `q * v` (GLM's operator) rotates v by q; Rotate(q, v) is the same thing spelled
// out. `a * b` applies b first, then a.
#ifndef GLM_FORCE_XYZW_ONLY
#define GLM_FORCE_XYZW_ONLY
#endif
#ifndef GLM_ENABLE_EXPERIMENTAL
#define GLM_ENABLE_EXPERIMENTAL
#endif
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <algorithm>
#include <cmath>
#include <limits>

namespace eng {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;
using Vec2Int = glm::ivec2;
// r, g, b, a, each 0..1, as authored (no colour-space conversion here). With GLM_FORCE_XYZW_ONLY the
// components are named x, y, z, w: x = r, y = g, z = b, w = a.
using Color = glm::vec4;

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

inline constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vec3 kRight{1.0f, 0.0f, 0.0f};
inline constexpr Vec3 kZero3{0.0f, 0.0f, 0.0f};
inline constexpr Vec3 kOne3{1.0f, 1.0f, 1.0f};
// GLM's quaternion constructor takes (w, x, y, z); storage order is x, y, z, w.
inline constexpr Quat kQuatIdentity{1.0f, 0.0f, 0.0f, 0.0f};

inline constexpr Vec3 Vec3Up() {
    return kUp;
}
inline constexpr Vec3 Vec3Forward() {
    return kForward;
}
inline constexpr Vec3 Vec3Right() {
    return kRight;
}
inline constexpr Quat QuatIdentity() {
    return kQuatIdentity;
}

// ---- Scalars ---------------------------------------------------------------------------------------

float Clamp(float value, float lo, float hi);
int Clamp(int value, int lo, int hi);
float Clamp01(float value);
// t is clamped to [0, 1].
float Lerp(float a, float b, float t);
float LerpUnclamped(float a, float b, float t);
// Where value lies between a and b, clamped to [0, 1]; 0 when a == b.
float InverseLerp(float a, float b, float value);
// Steps current toward target by at most maxDelta and never past target. A negative maxDelta moves away.
float MoveTowards(float current, float target, float maxDelta);
// Wraps t into [0, length) for length > 0 (negative t wraps from the top); 0 when length <= 0.
float Repeat(float t, float length);
// The shortest signed difference from angle a to angle b in degrees, in (-180, 180].
float DeltaAngle(float a, float b);
// Equal within a relative 1e-6, or within a few subnormal steps when both are near zero.
bool Approximately(float a, float b);
// Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4); saturates at the int range, NaN -> 0.
int RoundToInt(float value);
// 1 for value >= 0 (including -0), -1 otherwise.
float Sign(float value);

// ---- Vectors ---------------------------------------------------------------------------------------

Vec2 Lerp(const Vec2& a, const Vec2& b, float t);
Vec3 Lerp(const Vec3& a, const Vec3& b, float t);
// Also the colour blend (Color is Vec4).
Vec4 Lerp(const Vec4& a, const Vec4& b, float t);
Vec2 LerpUnclamped(const Vec2& a, const Vec2& b, float t);
Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t);
Vec4 LerpUnclamped(const Vec4& a, const Vec4& b, float t);
// Steps current toward target by at most maxDistance (a length), never past target.
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDistance);
// Unsigned angle between two directions in degrees, 0..180; 0 when either is (near) zero.
float Angle(const Vec3& a, const Vec3& b);
// Angle(from, to) signed by which way it turns about axis: positive when cross(from, to) points along
// axis (so from +Z to +X about +Y is +90).
float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis);
// Squared distance below 1e-10.
bool Equal(const Vec2& a, const Vec2& b);
bool Equal(const Vec3& a, const Vec3& b);
float Magnitude(const Vec2& v);
float Magnitude(const Vec3& v);
float SqrMagnitude(const Vec2& v);
float SqrMagnitude(const Vec3& v);
// Unit length; a zero or non-finite vector gives the zero vector (never NaN). Inline (below): the
// transforms, the train and the camera normalise many times a frame.
Vec2 Normalized(const Vec2& v);
Vec3 Normalized(const Vec3& v);
// v without its component along planeNormal (which need not be unit); v itself for a zero normal.
Vec3 ProjectOnPlane(const Vec3& v, const Vec3& planeNormal);
// Component-wise product.
Vec3 Scale(const Vec3& a, const Vec3& b);

// ---- Quaternions -----------------------------------------------------------------------------------

// Rotation from Euler angles in degrees: about z first, then x, then y, all about the fixed parent
// axes, i.e. q = qy * qx * qz.
Quat Euler(const Vec3& degrees);
Quat Euler(float x, float y, float z);
// The inverse of Euler: angles in degrees, each in [0, 360), with Euler(EulerAngles(q)) the same
// rotation as q. At gimbal lock (x = 90 or 270) z is 0 and y carries the whole turn.
Vec3 EulerAngles(const Quat& q);
// Rotation by degrees about axis (which need not be unit); identity for a zero axis.
Quat AngleAxis(float degrees, const Vec3& axis);
// The rotation whose +Z is forward and whose +Y is as close to up as possible. A zero forward gives
// identity; a forward parallel to up (or a zero up) still gives a valid rotation with some roll.
Quat LookRotation(const Vec3& forward, const Vec3& up = kUp);
// The shortest rotation taking direction from onto direction to; for opposite directions some 180
// degree turn about an axis perpendicular to from. Identity when either is zero.
Quat FromToRotation(const Vec3& from, const Vec3& to);
// Constant-speed interpolation along the shorter arc; t is clamped to [0, 1].
Quat Slerp(const Quat& a, const Quat& b, float t);
// As Slerp but t is not clamped: t > 1 carries on turning past b, t < 0 turns back past a.
Quat SlerpUnclamped(const Quat& a, const Quat& b, float t);
// Component-wise blend (b negated first if that is the shorter way), then normalised; t clamped.
Quat Lerp(const Quat& a, const Quat& b, float t);
Quat LerpUnclamped(const Quat& a, const Quat& b, float t);
// The angle of the rotation taking a to b, in degrees, 0..180.
float Angle(const Quat& a, const Quat& b);
// Same rotation: |dot| > 1 - 1e-6, so q and -q are equal.
bool Equal(const Quat& a, const Quat& b);
Quat Inverse(const Quat& q);
// Unit length; a zero or non-finite quaternion gives identity. Inline (below).
Quat Normalized(const Quat& q);
// Turns from toward to by at most maxDegrees, never past to. A negative maxDegrees turns away.
Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees);
// The same as q * v.
Vec3 Rotate(const Quat& q, const Vec3& v);

// ---- Matrices --------------------------------------------------------------------------------------

// Scale first, then rotate, then translate.
Mat4 TRS(const Vec3& position, const Quat& rotation, const Vec3& scale);
// Transforms a point (w = 1). The matrix is taken as affine: its bottom row is ignored, no w divide.
Vec3 MultiplyPoint(const Mat4& m, const Vec3& point);
// Transforms a direction (w = 0): translation does not apply.
Vec3 MultiplyVector(const Mat4& m, const Vec3& vector);

// ---- Noise -----------------------------------------------------------------------------------------

// 2-D gradient noise in [0, 1], deterministic and smooth; 0.5 at integer lattice points. It repeats
// every 256 units on each axis. Non-finite input gives 0.5.
float PerlinNoise(float x, float y);

// ---- inline definitions ----

namespace detail {
// Scaled by the largest absolute component before the length is taken, so that neither tiny nor
// huge finite vectors underflow or overflow.
template <class V>
inline V NormalizedVector(const V& v) {
    float m = 0.0f;
    for (int i = 0; i < V::length(); ++i) m = std::max(m, std::fabs(v[i]));
    if (!(m > 0.0f) || !std::isfinite(m)) return V(0.0f);
    V s = v / m;
    return s / std::sqrt(glm::dot(s, s));
}
}  // namespace detail

inline Vec2 Normalized(const Vec2& v) {
    return detail::NormalizedVector(v);
}
inline Vec3 Normalized(const Vec3& v) {
    return detail::NormalizedVector(v);
}

inline Quat Normalized(const Quat& q) {
    // Identity, bit for bit what the division below would give: the jiggle's torque scaling and
    // spring pulls start most slerps from it.
    if (q.w == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) return q;
    float m = std::max(std::max(std::fabs(q.x), std::fabs(q.y)), std::max(std::fabs(q.z), std::fabs(q.w)));
    if (!(m > 0.0f) || !std::isfinite(m)) return kQuatIdentity;
    Quat s = q / m;
    return s / std::sqrt(glm::dot(s, s));
}

}  // namespace eng
