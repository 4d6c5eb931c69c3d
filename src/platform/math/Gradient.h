#pragma once
// A colour ramp over t in [0, 1]: colour and alpha have their own keys and blend linearly.
#include <vector>

#include "platform/math/Maths.h"

namespace eng {

// Only color's r, g, b are used; opacity comes from the alpha keys.
struct GradientColorKey {
    Color color;
    float time;
};

struct GradientAlphaKey {
    float alpha;
    float time;
};

class Gradient {
public:
    // White to white, alpha 1 to 1: keys at times 0 and 1.
    Gradient();

    // Each list is sorted by time (stably). An empty list restores that channel's default keys, so
    // there is always at least one key of each kind.
    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);

    // t is clamped to [0, 1]; outside the first and last keys the end key's value holds.
    Color Evaluate(float t) const;

    const std::vector<GradientColorKey>& ColorKeys() const { return colorKeys_; }
    const std::vector<GradientAlphaKey>& AlphaKeys() const { return alphaKeys_; }

private:
    // Invariants: both non-empty and sorted by time.
    std::vector<GradientColorKey> colorKeys_;
    std::vector<GradientAlphaKey> alphaKeys_;
};

}  // namespace eng
