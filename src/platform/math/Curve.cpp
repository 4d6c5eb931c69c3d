#include "platform/math/Curve.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace eng {

Curve::Curve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

Curve Curve::Linear(float t0, float v0, float t1, float v1) {
    float dt = t1 - t0;
    float slope = dt != 0.0f ? (v1 - v0) / dt : 0.0f;
    return Curve({Keyframe{t0, v0, slope, slope}, Keyframe{t1, v1, slope, slope}});
}

Curve Curve::Constant(float v) {
    return Curve({Keyframe{0.0f, v}});
}

float Curve::Evaluate(float t) const {
    if (keys_.empty()) return 0.0f;
    // The negated test also sends NaN here.
    if (!(t > keys_.front().time)) return keys_.front().value;
    if (t >= keys_.back().time) return keys_.back().value;
    // First key strictly after t; it exists and is not the first, so k0.time <= t < k1.time and the
    // segment has a positive duration even when some keys share a time.
    auto next = std::upper_bound(keys_.begin(), keys_.end(), t,
                                 [](float time, const Keyframe& k) { return time < k.time; });
    const Keyframe& k0 = *(next - 1);
    const Keyframe& k1 = *next;
    if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent)) return k0.value;
    float duration = k1.time - k0.time;
    float s = (t - k0.time) / duration;
    float s2 = s * s;
    float s3 = s2 * s;
    // Hermite basis on s in [0, 1]; tangents are per unit time, so they scale by the duration.
    float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h10 = s3 - 2.0f * s2 + s;
    float h01 = -2.0f * s3 + 3.0f * s2;
    float h11 = s3 - s2;
    return h00 * k0.value + h10 * duration * k0.outTangent + h01 * k1.value + h11 * duration * k1.inTangent;
}

}  // namespace eng
