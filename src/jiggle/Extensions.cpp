#include "jiggle/Extensions.h"

#include <cmath>

namespace VeskType {

eng::Quat Extensions::Append(const eng::Quat& source, const eng::Quat& q) {
    return q * source;
}

eng::Quat Extensions::FromToRotation(const eng::Quat& source, const eng::Quat& target) {
    return eng::Inverse(source) * target;
}

namespace {

// atan2(y, x) for x, y >= 0, not both 0: the arc tangent of the smaller over the larger, reduced
// to |t| <= tan(pi / 8) and taken from its odd polynomial there (within a few units in the last
// place of float), a fraction of the library's general arc tangent.
float QuarterTurnAtan2(float y, float x) {
    constexpr float kHalfPi = 1.57079632679f;
    constexpr float kQuarterPi = 0.785398163397f;
    const bool steep = y > x;
    float t = steep ? x / y : y / x;
    float base = 0.0f;
    if (t > 0.414213562373f) {
        t = (t - 1.0f) / (t + 1.0f);
        base = kQuarterPi;
    }
    const float z = t * t;
    const float atan =
        base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t);
    return steep ? kHalfPi - atan : atan;
}

// sin and cos of x: within an eighth of a turn from their polynomials there (within a few units in
// the last place of float); farther out, from the library. A bone's turns per step are small.
void SinCos(float x, float& sine, float& cosine) {
    if (std::fabs(x) > 0.785398163397f) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    const float z = x * x;
    sine = x + x * z * ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f);
    cosine = 1.0f - 0.5f * z + z * z * ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f);
}

}  // namespace

eng::Quat Extensions::Scale(const eng::Quat& source, float scale) {
    // The slerp from identity in closed form: a unit rotation on its shorter arc is (cos h, sin h
    // axis) with h half its angle, and the fraction is (cos(scale h), sin(scale h) axis). One arc
    // tangent and one sine-cosine pair, where a general slerp takes an arc tangent and three sines;
    // the bones run this several times a step each.
    // Unit length by one reciprocal square root: the rotations here are unit up to rounding, so
    // the engine's overflow-safe normalisation (eight divisions) buys nothing.
    const float lengthSquared = glm::dot(source, source);
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) return eng::QuatIdentity();
    eng::Quat n = source * (1.0f / std::sqrt(lengthSquared));
    if (n.w < 0.0f) n = -n;
    const eng::Vec3 axis(n.x, n.y, n.z);
    const float sinHalf = glm::length(axis);
    // Next to identity the axis is lost in rounding: a straight blend, as the slerp does there.
    if (sinHalf < 1e-6f) return eng::LerpUnclamped(eng::QuatIdentity(), n, scale);
    const float angle = QuarterTurnAtan2(sinHalf, n.w) * scale;
    float sine = 0, cosine = 1;
    SinCos(angle, sine, cosine);
    const eng::Vec3 v = axis * (sine / sinHalf);
    return eng::Quat(cosine, v.x, v.y, v.z);
}

eng::Quat Extensions::Inverse(const eng::Quat& source) {
    return eng::Inverse(source);
}

bool Extensions::HasLength(const eng::Vec3& v) {
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

float Extensions::Clamp01(float x) {
    return eng::Clamp01(x);
}

}  // namespace VeskType
