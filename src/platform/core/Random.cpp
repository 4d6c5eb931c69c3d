/*
 * Draws integers and floats from a seeded 64-bit Mersenne Twister. The static helpers hold no
 * generator of their own: they forward to the source last installed through Use, kept in one
 * global pointer.
 */
#include "platform/core/Random.h"

#include "platform/core/Errors.h"

namespace eng {

int RandomSource::Range(int min, int max) {
    if (max <= min) return min;
    // Widening to 64 bits first keeps wide bounds from overflowing int. Range(2, 5) has a span of
    // 3, so r % 3 is 0 to 2 and the result 2 to 4.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    // Rejection sampling keeps the draw exactly uniform for every span.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do r = engine_();
    while (r >= limit);
    return static_cast<int>(min + static_cast<int64_t>(r % span));
}

float RandomSource::Value() {
    // 24 random bits over 2^24 - 1 steps: 0 and 1 are both reachable.
    const uint64_t bits = engine_() >> 40;
    return static_cast<float>(static_cast<double>(bits) / static_cast<double>((1u << 24) - 1));
}

float RandomSource::Range(float min, float max) {
    if (max < min) std::swap(min, max);
    return min + (max - min) * Value();
}

namespace {

RandomSource* g_source = nullptr;

RandomSource& InUse() {
    if (!g_source) throw NullReferenceError("no world exists");
    return *g_source;
}

}  // namespace

// The source is not owned here; passing the returned pointer back restores the earlier one.
RandomSource* Random::Use(RandomSource* source) {
    RandomSource* previous = g_source;
    g_source = source;
    return previous;
}

int Random::Range(int min, int max) {
    return InUse().Range(min, max);
}
float Random::Range(float min, float max) {
    return InUse().Range(min, max);
}
float Random::value() {
    return InUse().Value();
}
void Random::InitState(uint64_t seed) {
    InUse().Seed(seed);
}

}  // namespace eng
