#pragma once
#include <cstdint>

namespace eng {

// A set of physics layers 0..31; an object matches when the bit of its layer is set.
struct LayerMask {
    uint32_t value = 0;
    bool Contains(int layer) const { return layer >= 0 && layer < 32 && (value >> layer) & 1u; }
    friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

}  // namespace eng
