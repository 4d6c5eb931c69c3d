#include "jiggle/Extensions.h"

#include <cmath>

namespace VeskType {

eng::Quat Extensions::Append(const eng::Quat& source, const eng::Quat& q) {
    return q * source;
}

eng::Quat Extensions::FromToRotation(const eng::Quat& source, const eng::Quat& target) {
    return eng::Inverse(source) * target;
}

eng::Quat Extensions::Scale(const eng::Quat& source, float scale) {
    // The slerp from identity in closed form: a unit rotation on its shorter arc is (cos h, sin h
    // axis) with h half its angle, and the fraction is (cos(scale h), sin(scale h) axis). One arc
    // tangent and one sine-cosine pair, where a general slerp takes an arc tangent and three sines;
    // the bones run this several times a step each.
    eng::Quat n = eng::Normalized(source);
    if (n.w < 0.0f) n = -n;
    const eng::Vec3 axis(n.x, n.y, n.z);
    const float sinHalf = glm::length(axis);
    // Next to identity the axis is lost in rounding: a straight blend, as the slerp does there.
    if (sinHalf < 1e-6f) return eng::SlerpUnclamped(eng::QuatIdentity(), n, scale);
    const float angle = std::atan2(sinHalf, n.w) * scale;
    const eng::Vec3 v = axis * (std::sin(angle) / sinHalf);
    return eng::Quat(std::cos(angle), v.x, v.y, v.z);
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
