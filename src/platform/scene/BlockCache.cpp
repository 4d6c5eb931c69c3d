#include "platform/scene/BlockCache.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define EGGTRAIN_BLOCKS_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EGGTRAIN_BLOCKS_PASS_THROUGH 1
#endif
#endif

namespace eng::blocks {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kLargestCachedBlock / kGranule;
// A thread keeps at most this many freed blocks of one size; more go back to the heap, so a burst
// of one size does not pin its memory for good.
constexpr unsigned kMaxKeptPerClass = 8192;

struct FreeBlock {
    FreeBlock* next;
};

// Without a destructor, so that objects freed late in the program's exit (static worlds) still find
// their thread's lists; what a thread keeps when it ends stays with it.
struct FreeLists {
    FreeBlock* head[kClasses] = {};
    unsigned count[kClasses] = {};
};

FreeLists& Lists() {
    thread_local FreeLists lists;
    return lists;
}

// Blocks of one class all have the class's size, whatever size within it was asked for.
std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

}  // namespace

void* Allocate(std::size_t size) {
#ifndef EGGTRAIN_BLOCKS_PASS_THROUGH
    if (size != 0 && size <= kLargestCachedBlock) {
        const std::size_t c = ClassOf(size);
        FreeLists& lists = Lists();
        if (FreeBlock* b = lists.head[c]) {
            lists.head[c] = b->next;
            --lists.count[c];
            return b;
        }
        return ::operator new((c + 1) * kGranule);
    }
#endif
    return ::operator new(size);
}

void Release(void* block, std::size_t size) noexcept {
    if (!block) return;
#ifndef EGGTRAIN_BLOCKS_PASS_THROUGH
    if (size != 0 && size <= kLargestCachedBlock) {
        const std::size_t c = ClassOf(size);
        FreeLists& lists = Lists();
        if (lists.count[c] < kMaxKeptPerClass) {
            auto* b = static_cast<FreeBlock*>(block);
            b->next = lists.head[c];
            lists.head[c] = b;
            ++lists.count[c];
            return;
        }
        ::operator delete(block, (c + 1) * kGranule);
        return;
    }
#endif
    ::operator delete(block, size);
}

}  // namespace eng::blocks
