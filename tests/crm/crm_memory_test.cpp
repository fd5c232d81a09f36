// Tests of the CRM layer's memory and list utilities: IsamList numbering, slot reuse and
// block growth, the group list, the member table and NearerValue.
#include "crm/crm_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Exercises the containers the CRM layer builds on, using small values whose position can be told
// from their content. The list tests append Items, remove one and append again, because that is
// where an element's number and its place in storage part: numbers close up after a removal, while
// addresses stay put and a freed slot is filled again. Removing therefore makes remembered numbers
// stale but leaves pointers to other elements good. The remaining tests cover group nodes, member
// lookup, choosing between two values and zero-filled allocation.
struct Item {
    int value;
    char pad[12];
};

// Answers -1 for a number without an element, a value the tests do not store.
int valueOf(const IsamList* list, uint16_t number) {
    auto* item = static_cast<const Item*>(IsamListAt(list, number));
    return item ? item->value : -1;
}

TEST(IsamList, FreedSlotIsReusedAndLaterNumbersMoveDown) {
    // Ten elements fit in a block, so the 11 appended below need two.
    IsamList* list = IsamListCreate(10, sizeof(Item), false);
    ASSERT_NE(list, nullptr);
    std::vector<void*> addresses;
    for (int i = 1; i <= 11; ++i) {
        // The value is 100 times the number the element gets, so later shifts can be read from it.
        Item item{i * 100, {}};
        void* at = nullptr;
        ASSERT_EQ(IsamListAppend(list, &item, &at), 0);
        addresses.push_back(at);
    }
    EXPECT_EQ(IsamListCount(list), 11);
    // The 11th element lives in a second block.
    uint16_t n = 0;
    ASSERT_EQ(IsamListIndexOf(list, addresses[10], &n), 0);
    EXPECT_EQ(n, 11);

    ASSERT_EQ(IsamListRemove(list, 3), 0);
    EXPECT_EQ(IsamListCount(list), 10);
    // After the removal number 3 holds 400 and number 10 holds 1100, each one step below its old
    // number.
    for (uint16_t k = 3; k <= 10; ++k) EXPECT_EQ(valueOf(list, k), (k + 1) * 100);
    EXPECT_EQ(IsamListAt(list, 11), nullptr);

    Item added{9999, {}};
    void* at = nullptr;
    ASSERT_EQ(IsamListAppend(list, &added, &at), 0);
    EXPECT_EQ(at, addresses[2]) << "the slot freed in the first block is reused";
    // The new element lies in the third slot but is numbered last.
    EXPECT_EQ(valueOf(list, 11), 9999);
    // Live elements never moved.
    EXPECT_EQ(static_cast<Item*>(addresses[10])->value, 1100);
    ASSERT_EQ(IsamListIndexOf(list, addresses[10], &n), 0);
    // The same address, now one number lower, since an element before it was removed.
    EXPECT_EQ(n, 10);

    IsamListDestroy(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(IsamList, LookupsReportMissingElementsAndLists) {
    // Two slots with one element leave a free slot right behind it, which the lookup by address
    // must not accept.
    IsamList* list = IsamListCreate(2, sizeof(Item), true);
    Item item{7, {}};
    void* first = nullptr;
    ASSERT_EQ(IsamListAppend(list, &item, &first), 0);
    void* out = nullptr;
    // Numbers start at 1, so with one element both 0 and 2 are outside the list.
    EXPECT_EQ(IsamListGet(list, &out, 0), kIsamListNotFound);
    EXPECT_EQ(IsamListGet(list, &out, 2), kIsamListNotFound);
    ASSERT_EQ(IsamListGet(list, &out, 1), 0);
    EXPECT_EQ(out, first);

    uint16_t n = 0;
    Item outside{};
    EXPECT_EQ(IsamListIndexOf(list, &outside, &n), kIsamListNotFound);
    // An address inside an element does not count; it has to be the element's start.
    EXPECT_EQ(IsamListIndexOf(list, static_cast<char*>(first) + 1, &n), kIsamListNotFound);
    EXPECT_EQ(IsamListIndexOf(list, static_cast<Item*>(first) + 1, &n), kIsamListNotFound)
        << "a free slot is no element";
    EXPECT_EQ(IsamListRemove(list, 2), kIsamListNotFound);

    EXPECT_EQ(IsamListAppend(nullptr, &item, nullptr), kIsamListNoList);
    EXPECT_EQ(IsamListIndexOf(nullptr, first, &n), kIsamListNoList);
    EXPECT_EQ(IsamListCount(nullptr), 0);
    // A block of zero elements is refused, so callers have to check for a null list.
    EXPECT_EQ(IsamListCreate(0, 4, false), nullptr);
    IsamListDestroy(&list);
    // The first call has set the pointer to null, so a repeated destroy does nothing.
    IsamListDestroy(&list);
}

TEST(IsamList, FindIfWalksInStorageOrder) {
    IsamList* list = IsamListCreate(3, sizeof(Item), false);
    // With three slots to a block, 5, 8 and 12 fill the first and 8 and 20 go to the second.
    for (int v : {5, 8, 12, 8, 20}) {
        Item item{v, {}};
        ASSERT_EQ(IsamListAppend(list, &item, nullptr), 0);
    }
    IsamListRemove(list, 1);  // 8, 12, 8, 20 are now 1..4
    Item again{8, {}};
    IsamListAppend(list, &again, nullptr);  // reuses the first slot, number 5
    auto isEight = [](const void* e, void*) { return static_cast<const Item*>(e)->value == 8; };
    void* at = nullptr;
    uint16_t n = 0;
    // Numbers 1 and 3 also hold an 8, but the walk meets the refilled first slot before them.
    ASSERT_EQ(IsamListFindIf(list, &at, &n, isEight, nullptr), 0);
    EXPECT_EQ(n, 5) << "storage order, not number order";
    int limit = 100;
    auto above = [](const void* e, void* arg) {
        return static_cast<const Item*>(e)->value > *static_cast<int*>(arg);
    };
    // The last argument reaches the predicate unchanged. No value exceeds 100, so the walk ends
    // without a match.
    EXPECT_EQ(IsamListFindIf(list, &at, &n, above, &limit), kIsamListNotFound);
    IsamListDestroy(&list);
}

TEST(IsamList, AllGivesEveryElementByNumberInOneWalk) {
    IsamList* list = IsamListCreate(3, sizeof(Item), false);
    for (int v : {5, 8, 12, 8, 20}) {
        Item item{v, {}};
        ASSERT_EQ(IsamListAppend(list, &item, nullptr), 0);
    }
    IsamListRemove(list, 1);
    Item again{9, {}};
    IsamListAppend(list, &again, nullptr);  // number 5, in the first block's freed slot
    // As many numbers as the list holds, and more: each as IsamListAt gives it, null beyond.
    for (uint16_t count : {uint16_t{3}, uint16_t{5}, uint16_t{7}}) {
        // Filling with a non-null address shows that entries past the end are really set to null:
        // with count 7, numbers 6 and 7 have no element.
        std::vector<void*> all(count, &again);
        IsamListAll(list, all.data(), count);
        for (uint16_t n = 1; n <= count; ++n) EXPECT_EQ(all[n - 1], IsamListAt(list, n)) << n;
    }
    IsamListDestroy(&list);
}

TEST(GroupList, NodesByPositionAndNameOnlyInGroupMode) {
    GroupNode* head = nullptr;
    // Tail is the address of the link to fill: head at first, then the next field of the newest
    // node, which keeps the nodes in the order they were added.
    GroupNode** tail = &head;
    for (const char* name : {"SALES", "Support", "A_VERY_LONG_GROUP_NAME"}) {
        GroupNode* node = GroupNodeNew(tail, name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->description[0], '\0');
        tail = &node->next;
    }
    // Names are cut to 12 characters.
    EXPECT_STREQ(GroupListNth(1, head, 3)->name, "A_VERY_LONG_");
    EXPECT_EQ(GroupListNth(1, head, 4), nullptr);
    EXPECT_EQ(GroupListNth(1, head, 0), nullptr);
    EXPECT_EQ(GroupListNth(0, head, 1), nullptr);
    // Positions count from 1, which leaves 0 free to mean not found. Case is ignored.
    EXPECT_EQ(GroupListFindAt(1, head, "support"), 2u);
    EXPECT_EQ(GroupListFindAt(1, head, "sales"), 1u);
    EXPECT_EQ(GroupListFindAt(0, head, "SALES"), 0u);
    EXPECT_EQ(GroupListFindAt(1, head, ""), 0u);
    EXPECT_EQ(GroupListFindAt(1, head, "NONE"), 0u);
    GroupListFree(&head);
    EXPECT_EQ(head, nullptr);
}

TEST(MemberTable, MatchesAnyEntryInAnyCase) {
    uint8_t table[kMemberTableEntries * kMemberIdSize] = {};
    // The slots before this one are nearly all free, so a search that stopped at the first free
    // slot would miss the member.
    std::memcpy(table + 89 * kMemberIdSize, "JSMITH", 6);
    std::memcpy(table + 3 * kMemberIdSize, "ABCDEFGHIJKL", 12);  // a full entry, no NUL
    EXPECT_TRUE(MemberTableHas(table, "jsmith")) << "the 90th slot counts";
    EXPECT_TRUE(MemberTableHas(table, "abcdefghijkl"));
    // The whole id has to match: neither a prefix of an entry nor an entry with more text behind
    // it is enough.
    EXPECT_FALSE(MemberTableHas(table, "JSMIT"));
    EXPECT_FALSE(MemberTableHas(table, "JSMITHS"));
    EXPECT_FALSE(MemberTableHas(table, "")) << "an empty id is no member of free slots";
}

TEST(NearerValue, PicksTheBetterCandidate) {
    // True means a is chosen. A candidate at or below the target beats one above it however far
    // away, so for 10 the value 0 wins over 12. On the same side the nearer wins, and equal
    // candidates give false. In the last case the distance is 65535, too large for 16 bits, so the
    // difference must be taken in a wider type.
    struct Case {
        int16_t t, a, b;
        bool expected;
    } cases[] = {{10, 8, 13, true},   {10, 12, 8, false},       {10, 0, 12, true},
                 {10, 12, 0, false},  {10, 12, 15, true},       {10, 15, 12, false},
                 {10, 12, 12, false}, {10, 10, 3, true},        {10, 3, 10, false},
                 {-5, -7, -2, true},  {32767, -32768, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(NearerValue(c.t, c.a, c.b), c.expected) << c.t << " " << c.a << " " << c.b;
}

TEST(CrmMemory, AllocationsAreZeroFilledAndFreedOnce) {
    void* block = CrmAlloc(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(block)[63], 0);
    CrmFree(&block);
    EXPECT_EQ(block, nullptr);
    // CrmFree has cleared the pointer, so the second call has nothing to free.
    CrmFree(&block);
    void* global = GlobalBlockAlloc(true, 100);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(global) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(static_cast<uint8_t*>(global)[99], 0);
    // Takes the pointer by value, so unlike CrmFree it leaves the caller's copy as it was.
    GlobalBlockFree(global);
    GlobalBlockFree(nullptr);
    DisplayMessage(nullptr, "SYSTEM ABORT:", "Btrieve System Corrupted -- Reboot system");
}

}  // namespace
