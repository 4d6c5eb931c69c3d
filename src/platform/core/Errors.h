#pragma once
// The error kinds a frame callback can raise. The frame loop catches them (and any std::exception),
// logs them against the object and component that raised them, and goes on with the next callback:
// content that breaks a template contract stops the callback at that point, never the game.
#include <stdexcept>
#include <string>

namespace eng {

struct NullReferenceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct IndexOutOfRangeError : std::out_of_range {
    using std::out_of_range::out_of_range;
};
struct KeyNotFoundError : std::out_of_range {
    using std::out_of_range::out_of_range;
};
struct ArgumentOutOfRangeError : std::out_of_range {
    using std::out_of_range::out_of_range;
};

// Checked element access for lists read from content: a bad index is a contract failure, not UB.
template <class Container>
decltype(auto) At(Container& c, long long index) {
    if (index < 0 || static_cast<unsigned long long>(index) >= c.size())
        throw IndexOutOfRangeError("index " + std::to_string(index) + " is outside a list of " +
                                   std::to_string(c.size()));
    return c[static_cast<size_t>(index)];
}

}  // namespace eng
