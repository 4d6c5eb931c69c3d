#pragma once
// A 1-D animation curve: keys joined by cubic Hermite segments.
#include <vector>

namespace eng {

// Tangents are slopes, dValue/dTime. A non-finite tangent on either end of a segment makes it a step:
// the segment holds the left key's value until the next key.
struct Keyframe {
    float time;
    float value;
    float inTangent = 0.0f;
    float outTangent = 0.0f;
};

class Curve {
public:
    Curve() = default;
    // Keys are sorted by time (stably, so keys sharing a time keep their order).
    explicit Curve(std::vector<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1), flat outside.
    static Curve Linear(float t0, float v0, float t1, float v1);
    // One key: v at every time.
    static Curve Constant(float v);

    // Before the first key the first value, after the last key the last value; 0 for an empty curve.
    // A NaN time gives the first value.
    float Evaluate(float t) const;

    const std::vector<Keyframe>& Keys() const { return keys_; }
    bool Empty() const { return keys_.empty(); }

private:
    // Invariant: sorted by time.
    std::vector<Keyframe> keys_;
};

}  // namespace eng
