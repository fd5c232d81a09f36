// Pools, plain blocks and the engine lock.
#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests three kinds of memory and the engine lock: pools named by a number, block pools held by
// pointer, and plain blocks that know their size. The numbered pools take the engine lock, so
// their fixture brings it up and takes it down around a test, while the other tests run without
// it. The lock test at the end expects to start with no lock, so it depends on those calls being
// balanced.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { rcLockInit(); }
    void TearDown() override { rcLockTerm(); }
};

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST_F(PoolTest, LowestFreeSlotIsReused) {
    uint32_t a = rcPoolCreate();
    uint32_t b = rcPoolCreate();
    ASSERT_NE(a, 0u);
    // Consecutive ids require the slot after a to be free, so a pool left over from another test
    // could break this.
    EXPECT_EQ(b, a + 1);
    rcPoolDestroy(a);
    // Slot a is free again below the live b, and the search must pick it instead of going on past
    // b.
    EXPECT_EQ(rcPoolCreate(), a);
    rcPoolDestroy(a);
    rcPoolDestroy(b);
    rcPoolDestroy(0);  // ignored
}

TEST_F(PoolTest, FullTableRefusesAndChangesNothing) {
    std::vector<uint32_t> pools;
    // Pool id 0 reports a full table and ends the loop.
    for (uint32_t id; (id = rcPoolCreate()) != 0;) pools.push_back(id);
    EXPECT_EQ(pools.size(), kPoolSlots);
    EXPECT_EQ(rcPoolCreate(), 0u);
    rcPoolDestroy(pools[100]);
    // Only one slot is free in the otherwise full table, so the new pool can only get that id.
    EXPECT_EQ(rcPoolCreate(), pools[100]);
    for (uint32_t id : pools) rcPoolDestroy(id);
}

TEST_F(PoolTest, PiecesKeepSizeAreZeroedAndAligned) {
    uint32_t pool = rcPoolCreate();
    void* empty = rcPoolAlloc(pool, 0);
    ASSERT_NE(empty, nullptr);
    // A request for zero bytes yields a real piece of size 0, so a null result can still mean
    // failure.
    EXPECT_EQ(rcPoolSize(pool, empty), 0);
    for (uint32_t n : {1u, 7u, 100u, 7994u, 15990u, 15998u}) {
        auto* p = static_cast<unsigned char*>(rcPoolAlloc(pool, n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_TRUE(aligned16(p)) << n;
        EXPECT_EQ(rcPoolSize(pool, p), n);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0) << n;
        // Dirties the whole piece, so that a later piece overlapping it would fail its zero check.
        std::memset(p, 0xAB, n);
    }
    // One byte more than the largest size in the loop is refused with null.
    EXPECT_EQ(rcPoolAlloc(pool, 15999), nullptr);
    rcPoolDestroy(pool);
}

TEST_F(PoolTest, LargestPieceTakesFreshBlock) {
    uint32_t pool = rcPoolCreate();
    ASSERT_NE(rcPoolAlloc(pool, 10), nullptr);
    EXPECT_EQ(rcPoolBlockCount(pool), 1u);
    ASSERT_NE(rcPoolAlloc(pool, kPoolMaxPiece), nullptr);
    // The small piece already takes room in the first block, so the largest piece does not fit
    // beside it and opens a second.
    EXPECT_EQ(rcPoolBlockCount(pool), 2u);
    rcPoolDestroy(pool);
}

TEST_F(PoolTest, ReallocCopiesOldContentAndReportsNewSize) {
    uint32_t pool = rcPoolCreate();
    auto* old = static_cast<char*>(rcPoolAlloc(pool, 8));
    // The 8 bytes are seven letters and the NUL, which keeps the string comparisons below valid.
    std::memcpy(old, "abcdefg", 8);
    auto* grown = static_cast<char*>(rcPoolRealloc(pool, old, 20));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abcdefg");
    EXPECT_EQ(rcPoolSize(pool, grown), 20);
    EXPECT_STREQ(old, "abcdefg");  // the old piece stays
    auto* shrunk = static_cast<char*>(rcPoolRealloc(pool, grown, 3));
    // Cutting the piece to 3 bytes drops the NUL, so it is compared by length and not as a string.
    EXPECT_EQ(std::memcmp(shrunk, "abc", 3), 0);
    EXPECT_EQ(rcPoolSize(pool, shrunk), 3);
    rcPoolDestroy(pool);
}

TEST_F(PoolTest, PoolHoldsAtMost65500Pieces) {
    uint32_t pool = rcPoolCreate();
    // One-byte pieces are used so that the number of pieces, not their total size, sets the limit.
    for (uint32_t i = 0; i < kPoolMaxPieces; ++i) ASSERT_NE(rcPoolAlloc(pool, 1), nullptr) << i;
    EXPECT_EQ(rcPoolAlloc(pool, 1), nullptr);
    rcPoolDestroy(pool);
}

// Threads that each make, fill and drop pools of their own at once get distinct pools whose
// pieces keep what each wrote.
TEST_F(PoolTest, ThreadsWorkOnPoolsOfTheirOwnAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    // A thread writes only its own element of seen and damaged, so neither needs a lock; the
    // checks wait until the threads are joined.
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<int> damaged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                uint32_t pool = rcPoolCreate();
                seen[t].push_back(pool);
                std::vector<unsigned char*> pieces;
                // Sizes run from 37 to 2183 bytes, 65490 bytes in all for a pool.
                for (uint32_t n = 1; n < 60; ++n) {
                    auto* p = static_cast<unsigned char*>(rcPoolAlloc(pool, n * 37));
                    if (!p) break;
                    // The fill byte is t + 1, so it differs from the zero of a new piece and from
                    // the bytes of the other threads.
                    std::memset(p, t + 1, n * 37);
                    pieces.push_back(p);
                }
                rcPoolFree(pool, pieces[3]);
                // The freed piece, the 148-byte one, leaves the list too, because its bytes no
                // longer belong to this thread.
                pieces.erase(pieces.begin() + 3);
                for (unsigned char* p : pieces)
                    for (uint16_t i = 0; i < rcPoolSize(pool, p); ++i)
                        if (p[i] != t + 1) ++damaged[t];
                if (round % 2) rcPoolDestroy(pool);  // the others live until every round ran
            }
        });
    for (std::thread& th : threads) th.join();
    std::set<uint32_t> live;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(damaged[t], 0) << t;
        ASSERT_EQ(seen[t].size(), size_t{kRounds});
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_NE(seen[t][round], 0u);
            if (round % 2 == 0) {
                // Pools of even rounds were kept, 100 a thread, so their 400 ids must all differ.
                // Ids of odd rounds are left out because a destroyed pool's id may be handed out
                // again.
                EXPECT_TRUE(live.insert(seen[t][round]).second);
            }
        }
    }
    for (uint32_t pool : live) rcPoolDestroy(pool);
}

TEST(BlockPoolTest, AllocationsAreAlignedForAnyObject) {
    BlockPool* pool = rcMemPoolCreate(1000);
    ASSERT_NE(pool, nullptr);
    auto* a = static_cast<char*>(rcMemPoolAlloc(pool, 1));
    auto* b = static_cast<char*>(rcMemPoolAlloc(pool, 1));
    EXPECT_TRUE(aligned16(a));
    EXPECT_TRUE(aligned16(b));
    // A one-byte request still takes 16 bytes, which keeps the next allocation aligned.
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(*a, 0);
    EXPECT_NE(rcMemPoolAlloc(pool, kBlockPoolMaxAlloc), nullptr);
    EXPECT_EQ(rcMemPoolAlloc(pool, kBlockPoolMaxAlloc + 1), nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(aligned16(rcMemPoolAlloc(pool, 333)));
    rcMemPoolFree(pool);
}

TEST(BlockPoolTest, StrDupCopiesWholeTextsThatFit) {
    BlockPool* pool = rcMemPoolCreate(1000);
    ASSERT_NE(pool, nullptr);
    char text[] = "/srv/pelorinth/data";
    char* copy = rcPoolStrDup(pool, text);
    ASSERT_NE(copy, nullptr);
    // Changing the source afterwards shows that the copy has storage of its own.
    text[0] = 'X';
    EXPECT_STREQ(copy, "/srv/pelorinth/data");
    EXPECT_STREQ(rcPoolStrDup(pool, ""), "");
    EXPECT_EQ(rcPoolStrDup(pool, nullptr), nullptr);
    // One less than the limit leaves room for the NUL; one more character makes the copy a byte
    // too large, and it is refused instead of cut short.
    std::string longest(kBlockPoolMaxAlloc - 1, 'a');
    EXPECT_NE(rcPoolStrDup(pool, longest.c_str()), nullptr);
    longest.push_back('a');
    EXPECT_EQ(rcPoolStrDup(pool, longest.c_str()), nullptr);
    rcMemPoolFree(pool);
}

TEST(PlainBlockTest, ReallocKeepsBytesAndZeroesTail) {
    void* block = nullptr;
    // Starting from a null pointer this allocates; the new address comes back through the argument
    // and the return value is only the status.
    ASSERT_EQ(rcRealloc(&block, 4), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(rcMemSize(block), 4u);
    std::memcpy(block, "abc", 4);
    ASSERT_EQ(rcRealloc(&block, 64), 0);
    EXPECT_STREQ(static_cast<char*>(block), "abc");
    // The first 4 bytes hold the old content, so the bytes the block gained begin at index 4.
    for (int i = 4; i < 64; ++i) ASSERT_EQ(static_cast<char*>(block)[i], 0);
    EXPECT_EQ(rcMemSize(nullptr), 0u);
    rcFree(block);
}

TEST(EngineLockTest, CountedByEnvironmentsAndRecursive) {
    EXPECT_FALSE(rcLockExists());
    rcLockInit();
    rcLockInit();
    rcLockTerm();
    // Two rcLockInit calls against one rcLockTerm leave a count of one, so the lock must still
    // exist; the second rcLockTerm below removes it.
    ASSERT_TRUE(rcLockExists());
    {
        // The guards sit in a scope of their own so that they let go of the lock before the last
        // rcLockTerm removes it.
        EngineLockGuard outer;
        EngineLockGuard inner;           // the owner may enter again
        uint32_t pool = rcPoolCreate();  // pool calls take it too
        EXPECT_NE(pool, 0u);
        rcPoolDestroy(pool);
    }
    rcLockTerm();
    EXPECT_FALSE(rcLockExists());
}

}  // namespace
