// List container semantics.
#include "common/list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/memory.h"

namespace {

// Exercises the list container: appending, growing, deleting, releasing, searching and setting
// past the end, in a pool of the list's own or in one shared with other lists. Elements live in
// pool pieces and the list keeps an array of pointers to them, so several tests compare addresses
// to show that an element stays where it is. The pool calls take the engine lock, so the fixture
// sets it up before a test and takes it down afterwards.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override { rcLockInit(); }
    void TearDown() override { rcLockTerm(); }
};

TEST_F(ListTest, UniqueListRejectsEqualElement) {
    for (uint32_t unique : {0u, 1u}) {
        List* list = rcListCreate(3, sizeof(int), unique, 0);
        int v = 7;
        EXPECT_EQ(rcListAppend(list, &v), kListOk);
        EXPECT_EQ(rcListAppend(list, &v), unique ? kListDuplicate : kListOk);
        EXPECT_EQ(rcListCount(list), unique ? 1u : 2u);
        rcListDestroy(list);
    }
}

TEST_F(ListTest, GrowsByItsStepAndKeepsElementAddresses) {
    List* list = rcListCreate(3, sizeof(int), 0, 0);
    void* first = nullptr;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rcListAppend(list, &i), kListOk);
        if (i == 0) first = rcListAt(list, 0);
        // The capacity moves in steps of 3: the first three appends fit in 3, and the fourth
        // raises it to 6.
        EXPECT_EQ(list->capacity, i < 3 ? 3u : 6u);
    }
    // Callers may hold element pointers across an append, so growth may move the array but not the
    // elements.
    EXPECT_EQ(rcListAt(list, 0), first);
    int out = -1;
    EXPECT_EQ(rcListGet(list, &out, 3), kListOk);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(rcListGet(list, &out, 4), kListBadIndex);
    rcListDestroy(list);
}

TEST_F(ListTest, DeleteShiftsAndElementsOutliveClear) {
    List* list = rcListCreate(5, sizeof(int), 0, 0);
    for (int i = 10; i < 13; ++i) rcListAppend(list, &i);
    void* second = rcListAt(list, 1);
    EXPECT_EQ(rcListDelete(list, 0), kListOk);
    // The delete closes the gap in the array without copying contents, so the element 11 is now at
    // index 0 under its old address.
    EXPECT_EQ(rcListAt(list, 0), second);
    EXPECT_EQ(rcListDelete(list, 5), kListBadIndex);
    uint32_t index = 99;
    EXPECT_EQ(rcListFindPtr(list, second, &index), kListOk);
    EXPECT_EQ(index, 0u);
    int v = 12;
    EXPECT_EQ(rcListFind(list, &v, &index), kListOk);
    // After the delete the list holds 11 and 12, which puts 12 at index 1.
    EXPECT_EQ(index, 1u);
    rcListClear(list);
    EXPECT_EQ(*static_cast<int*>(second), 11);  // the piece is not reused
    EXPECT_EQ(rcListFind(list, &v, &index), kListNotFound);
    rcListDestroy(list);
}

TEST_F(ListTest, ReleasedPieceServesTheNextAppend) {
    // Far more append-release cycles than the pool has pieces; each reuses the one piece.
    List* list = rcListCreate(2, sizeof(int64_t), 0, 0);
    int64_t kept = 7;
    ASSERT_EQ(rcListAppend(list, &kept), kListOk);
    const uint32_t blocks = rcPoolBlockCount(list->pool);
    void* piece = nullptr;
    for (int64_t i = 0; i < 2 * int64_t{kPoolMaxPieces}; ++i) {
        ASSERT_EQ(rcListAppend(list, &i), kListOk) << i;
        if (i == 0) piece = rcListAt(list, 1);
        ASSERT_EQ(rcListAt(list, 1), piece) << i;
        ASSERT_EQ(rcListRelease(list, 1), kListOk) << i;
    }
    EXPECT_EQ(rcListRelease(list, 1), kListBadIndex);
    EXPECT_EQ(rcPoolBlockCount(list->pool), blocks);
    // A reused piece comes back zero-filled.
    ASSERT_NE(rcListAppendNew(list), nullptr);
    // The last value stored in this piece was 2 * kPoolMaxPieces - 1, so a zero here shows that
    // reuse clears it.
    EXPECT_EQ(*static_cast<int64_t*>(rcListAt(list, 1)), 0);
    EXPECT_EQ(*static_cast<int64_t*>(rcListAt(list, 0)), 7);
    rcListDestroy(list);
}

TEST_F(ListTest, SetBeyondEndFillsWithZeroElements) {
    List* list = rcListCreate(5, sizeof(int), 0, 0);
    int v = 42;
    // On an empty list this creates indexes 0 to 4 as zero elements and stores 42 at 5, one past
    // the first capacity step.
    EXPECT_EQ(rcListSet(list, &v, 5), kListOk);
    EXPECT_EQ(rcListCount(list), 6u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<int*>(rcListAt(list, i)), 0);
    EXPECT_EQ(*static_cast<int*>(rcListAt(list, 5)), 42);
    rcListDestroy(list);

    List* unique = rcListCreate(5, sizeof(int), 1, 0);
    rcListAppend(unique, &v);
    // Index 0 holds 42, so index 4 needs fillers at 1, 2 and 3; the one at 2 equals the one at 1
    // and is refused.
    EXPECT_EQ(rcListSet(unique, &v, 4), kListDuplicate);  // second zero filler
    rcListDestroy(unique);
}

TEST_F(ListTest, ListInSharedPoolLeavesPoolIntact) {
    uint32_t pool = rcPoolCreate();
    List* a = rcListCreate(2, sizeof(int), 0, pool);
    List* b = rcListCreate(2, sizeof(int), 0, pool);
    int v = 5;
    rcListAppend(a, &v);
    rcListAppend(b, &v);
    rcListDestroy(a);
    // Destroying a must leave the shared pool alone, because b still reads its element there and
    // allocates from it next.
    EXPECT_EQ(*static_cast<int*>(rcListAt(b, 0)), 5);
    EXPECT_EQ(rcListAppend(b, &v), kListOk);
    rcPoolDestroy(pool);
}

TEST_F(ListTest, ItemArrayLimitEndsAppends) {
    List* list = rcListCreate(5, sizeof(int), 0, 0);
    int rc = kListOk;
    uint32_t n = 0;
    while ((rc = rcListAppend(list, &n)) == kListOk) ++n;
    EXPECT_EQ(rc, kListNoMemory);
    // The array has to fit in one piece at 4 bytes an item and grows by 5: a largest piece of
    // 15998 bytes gives 3999 items, rounded down to 3995.
    EXPECT_EQ(n, kPoolMaxPiece / 4 / 5 * 5);  // about 4000 items
    EXPECT_EQ(rcListCount(list), n);
    rcListDestroy(list);
}

}  // namespace
