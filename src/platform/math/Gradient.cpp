/*
 * Evaluates colour and alpha as two separate piecewise-linear tracks and joins the results into
 * one Color. SetKeys establishes what Sample relies on, non-empty lists sorted by time, and the
 * constructor meets the same conditions with default keys.
 */
#include "platform/math/Gradient.h"

#include <algorithm>
#include <utility>

namespace eng {

namespace {

std::vector<GradientColorKey> DefaultColorKeys() {
    return {{Color(1.0f), 0.0f}, {Color(1.0f), 1.0f}};
}

std::vector<GradientAlphaKey> DefaultAlphaKeys() {
    return {{1.0f, 0.0f}, {1.0f, 1.0f}};
}

// Piecewise-linear lookup over keys sorted by time; value(key) picks the channel. Keys must be non-empty.
template <class Key, class Value, class Get>
Value Sample(const std::vector<Key>& keys, float t, Get value) {
    // Written negated so that a NaN t, which passes through Clamp01 unchanged, takes the first key
    // instead of reaching the search.
    if (!(t > keys.front().time)) return value(keys.front());
    if (t >= keys.back().time) return value(keys.back());
    // Finds the first key strictly after t. With keys at 0, 0.5, 0.5 and 1, t = 0.5 selects the
    // second 0.5 key and the one at 1, so s is 0 and the later duplicate wins.
    auto next =
        std::upper_bound(keys.begin(), keys.end(), t, [](float time, const Key& k) { return time < k.time; });
    const Key& k0 = *(next - 1);
    const Key& k1 = *next;
    // k0.time <= t < k1.time, so the span is positive.
    float s = (t - k0.time) / (k1.time - k0.time);
    return LerpUnclamped(value(k0), value(k1), s);
}

}  // namespace

Gradient::Gradient() : colorKeys_(DefaultColorKeys()), alphaKeys_(DefaultAlphaKeys()) {}

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    colorKeys_ = colorKeys.empty() ? DefaultColorKeys() : std::move(colorKeys);
    alphaKeys_ = alphaKeys.empty() ? DefaultAlphaKeys() : std::move(alphaKeys);
    std::stable_sort(colorKeys_.begin(), colorKeys_.end(),
                     [](const GradientColorKey& a, const GradientColorKey& b) { return a.time < b.time; });
    std::stable_sort(alphaKeys_.begin(), alphaKeys_.end(),
                     [](const GradientAlphaKey& a, const GradientAlphaKey& b) { return a.time < b.time; });
}

Color Gradient::Evaluate(float t) const {
    t = Clamp01(t);
    Vec3 rgb = Sample<GradientColorKey, Vec3>(colorKeys_, t,
                                              [](const GradientColorKey& k) { return Vec3(k.color); });
    float alpha =
        Sample<GradientAlphaKey, float>(alphaKeys_, t, [](const GradientAlphaKey& k) { return k.alpha; });
    return Color(rgb, alpha);
}

}  // namespace eng
