#pragma once
// The engine's one random source. Seeded from the command line (--seed) so that headless runs are
// repeatable; the world owns it and the static helpers below draw from the current world's source
// (the world makes its source the one in use while it is the current world).
#include <cstdint>
#include <random>

namespace eng {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed) { engine_.seed(seed); }
    // Uniform in [min, max); equal bounds (or max < min) return min.
    int Range(int min, int max);
    // Uniform in [min, max], both ends included; the bounds may come in either order.
    float Range(float min, float max);
    // Uniform in [0, 1], both ends included.
    float Value();

private:
    std::mt19937_64 engine_;
};

// Without a source in use (no world exists) these throw NullReferenceError.
struct Random {
    static int Range(int min, int max);
    static float Range(float min, float max);
    static float value();
    static void InitState(uint64_t seed);
    // Makes source (or none) the one the helpers draw from; returns the one used until now.
    static RandomSource* Use(RandomSource* source);
};

}  // namespace eng
