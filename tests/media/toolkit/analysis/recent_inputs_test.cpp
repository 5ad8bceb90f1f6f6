// The analysis passes' cache of per-pixel conversions: an input is found only when all three of
// its words match, and a slot taken by another input loses what it held.

#include "media/toolkit/analysis/RecentInputs.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace
{

TEST(RecentInputs, FindsAnInputOnlyWhenEveryWordMatches)
{
    // Inputs that differ from (1, 2, 3) in one word only, in a cache of two slots: about half of
    // them share its slot, where only the keys can tell them apart.
    for (int word = 0; word < 3; ++word)
    {
        SCOPED_TRACE(testing::Message() << "word " << word);
        int sharing = 0;
        for (uint32_t v = 4; v < 100; ++v)
        {
            uint32_t other[3] = {1, 2, 3};
            other[word] = v;
            RecentInputs<int> cache(1);
            bool found = true;
            cache.Find(1, 2, 3, found) = 123;
            EXPECT_FALSE(found);
            cache.Find(other[0], other[1], other[2], found) = 456;
            ASSERT_FALSE(found) << "value " << v;
            // The first input is still there unless the other took its slot.
            int const first = cache.Find(1, 2, 3, found);
            if (found)
                EXPECT_EQ(first, 123);
            else
                ++sharing;
        }
        EXPECT_GT(sharing, 0);
    }
    // An empty slot's key is all zero, which must not make the input 0, 0, 0 found.
    RecentInputs<int> cache(1);
    bool found = true;
    cache.Find(0, 0, 0, found);
    EXPECT_FALSE(found);
}

TEST(RecentInputs, ASlotKeepsTheLastInputThatReachedIt)
{
    // One slot of two for three inputs: at least two of them share it; after each is stored,
    // any input stored later in its slot must make it a miss, with its own value kept apart.
    RecentInputs<int> cache(1);
    bool found = false;
    for (uint32_t k = 0; k < 64; ++k)
        cache.Find(k, k + 1, k + 2, found) = static_cast<int>(k);
    int hits = 0;
    for (uint32_t k = 0; k < 64; ++k)
    {
        int const value = cache.Find(k, k + 1, k + 2, found);
        if (found)
        {
            ++hits;
            EXPECT_EQ(value, static_cast<int>(k));
        }
        else
            cache.Find(k, k + 1, k + 2, found) = static_cast<int>(k);
    }
    // At most two inputs can still be held, one per slot.
    EXPECT_LE(hits, 2);
    // The value just stored is found again at once.
    EXPECT_EQ(cache.Find(63, 64, 65, found), 63);
    EXPECT_TRUE(found);
}

} // namespace
