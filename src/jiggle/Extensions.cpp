#include "jiggle/Extensions.h"

namespace VeskType {

eng::Quat Extensions::Append(const eng::Quat& source, const eng::Quat& q) {
    return q * source;
}

eng::Quat Extensions::FromToRotation(const eng::Quat& source, const eng::Quat& target) {
    return eng::Inverse(source) * target;
}

eng::Quat Extensions::Scale(const eng::Quat& source, float scale) {
    return eng::SlerpUnclamped(eng::QuatIdentity(), source, scale);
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
