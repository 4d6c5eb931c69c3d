#pragma once
// Memory for scene objects and components. A level comes and goes with about a thousand objects
// and several thousand components of a few dozen sizes; the general heap, fragmented by everything
// else a level frees, makes each of those allocations and frees cost several times what a list of
// freed blocks of the same size does. Blocks are kept per size (rounded up to 16 bytes, up to
// kLargestCachedBlock) on the thread that frees them and handed out again there; larger objects and
// builds with AddressSanitizer use the general heap, so the sanitizer still sees every object.
#include <cstddef>

namespace eng::blocks {

inline constexpr std::size_t kLargestCachedBlock = 1024;

void* Allocate(std::size_t size);
// size is the one the block was allocated with.
void Release(void* block, std::size_t size) noexcept;

}  // namespace eng::blocks
