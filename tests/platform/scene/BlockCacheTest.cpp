// Freed blocks are handed out again only for sizes they can hold, and every byte of a handed-out
// block is the caller's (under AddressSanitizer the cache passes through: the writes are checked).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/scene/BlockCache.h"

namespace eng::test {
namespace {

TEST(BlockCacheTest, AFreedBlockServesOnlySizesItHolds) {
    struct Case {
        std::size_t freed, asked;
    };
    for (const Case c : {Case{24, 32}, Case{17, 20}, Case{8, 16}, Case{1024, 1010}, Case{24, 40}, Case{48, 64},
                         Case{1024, 2048}}) {
        SCOPED_TRACE(std::to_string(c.freed) + " then " + std::to_string(c.asked));
        void* first = blocks::Allocate(c.freed);
        std::memset(first, 0xAB, c.freed);
        blocks::Release(first, c.freed);
        void* second = blocks::Allocate(c.asked);
        // Writing the whole size asked for must stay inside the block.
        std::memset(second, 0xCD, c.asked);
        const bool sameClass = (c.freed + 15) / 16 == (c.asked + 15) / 16 && c.asked <= blocks::kLargestCachedBlock;
        if (!sameClass) {
            EXPECT_NE(first, second);
        }
        blocks::Release(second, c.asked);
    }
    // Live blocks never share memory.
    std::set<void*> live;
    std::vector<void*> all;
    for (int i = 0; i < 64; ++i) {
        void* p = blocks::Allocate(static_cast<std::size_t>(16 + i % 5 * 16));
        EXPECT_TRUE(live.insert(p).second);
        all.push_back(p);
    }
    for (int i = 0; i < 64; ++i) blocks::Release(all[static_cast<size_t>(i)], static_cast<std::size_t>(16 + i % 5 * 16));
}

}  // namespace
}  // namespace eng::test
