// Tests of the sorted pointer lists: the limits of sort and search, the context word seen by
// compare routines (also from two threads at once), and the group-count order.
#include "compiler/pointer_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"

namespace {

// List element of fixed size: 15 characters and a terminator. Longer text is cut by snprintf when
// it is filled in.
struct Name {
    char text[16];
};

// Counts calls of compareNames to show when no comparison took place. It is a plain int, so the
// threaded test uses a compare routine of its own.
int compareCalls = 0;

// Orders names by the case rule in the context word: 0 without regard to case.
int compareNames(const void* a, const void* b) {
    ++compareCalls;
    // The arguments point to the list's element pointers, not to the elements, hence the double
    // indirection.
    auto* left = *static_cast<Name* const*>(a);
    auto* right = *static_cast<Name* const*>(b);
    return rcSortContext ? std::strcmp(left->text, right->text)
                         : rcCpCompareNoCase(left->text, right->text);
}

class PointerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        rcLockInit();
        compareCalls = 0;
    }
    void TearDown() override {
        // The lists go before the locks are shut down, in the reverse of the order in which they
        // were set up.
        for (List* list : lists_) rcListDestroy(list);
        rcLockTerm();
    }
    // The list is kept in lists_ and destroyed by TearDown, so a test must not destroy it itself.
    List* makeList(const std::vector<std::string>& names) {
        List* list = rcListCreate(4, sizeof(Name), 0, 0);
        EXPECT_NE(list, nullptr);
        lists_.push_back(list);
        for (const std::string& n : names) {
            Name name{};
            std::snprintf(name.text, sizeof(name.text), "%s", n.c_str());
            EXPECT_EQ(rcListAppend(list, &name), kListOk);
        }
        return list;
    }
    static std::vector<std::string> texts(const List* list) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rcListCount(list); ++i)
            out.push_back(static_cast<Name*>(rcListAt(list, i))->text);
        return out;
    }
    // The key is passed as a plain Name, although compareNames expects pointers to pointers on
    // both sides; the search has to supply that extra level. The context must be the one the list
    // was last sorted with, or the order does not fit the search.
    static Name* find(List* list, const char* text, uint32_t context) {
        Name key{};
        std::snprintf(key.text, sizeof(key.text), "%s", text);
        return static_cast<Name*>(rcListSearchPtrsLocked(list, &key, compareNames, context));
    }

private:
    std::vector<List*> lists_;
};

TEST_F(PointerListTest, ShortListsAndMissingCompareAreLeftAlone) {
    List* empty = makeList({});
    List* one = makeList({"b"});
    List* two = makeList({"b", "a"});
    rcListSortPtrsLocked(empty, compareNames, 0);
    rcListSortPtrsLocked(one, compareNames, 0);
    // Two elements out of order would need a comparison, so this list shows that a null compare
    // routine leaves the order alone.
    rcListSortPtrs(two, nullptr);
    EXPECT_EQ(compareCalls, 0);
    EXPECT_EQ(texts(two), (std::vector<std::string>{"b", "a"}));

    EXPECT_EQ(find(empty, "a", 0), nullptr);
    EXPECT_EQ(compareCalls, 0);
    Name key{};
    EXPECT_EQ(rcListSearchPtrsLocked(two, &key, nullptr, 0), nullptr);
    EXPECT_EQ(rcListSearchPtrsLocked(nullptr, &key, compareNames, 0), nullptr);
}

TEST_F(PointerListTest, SortAndSearchFollowTheCaseRule) {
    List* list = makeList({"delta", "Bravo", "alpha", "Charlie", "\xC9toile"});
    // The element's address is taken before the sort, while alpha is still at index 2.
    auto* alpha = static_cast<Name*>(rcListAt(list, 2));
    rcListSortPtrsLocked(list, compareNames, 0);
    EXPECT_EQ(texts(list),
              (std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta", "\xC9toile"}));
    // Elements stay where they are; only the pointers move.
    EXPECT_EQ(rcListAt(list, 0), alpha);
    EXPECT_EQ(find(list, "ALPHA", 0), alpha);
    // The key's first byte is 0xE9 and the element's is 0xC9, so the match depends on case folding
    // in the code page, beyond ASCII.
    EXPECT_STREQ(find(list, "\xE9TOILE", 0)->text, "\xC9toile");
    EXPECT_EQ(find(list, "echo", 0), nullptr);

    // With a non-zero context the order is by byte value: B (66) and C (67) come before a (97) and
    // d (100), and 0xC9 (201) comes last.
    rcListSortPtrsLocked(list, compareNames, 1);
    EXPECT_EQ(texts(list),
              (std::vector<std::string>{"Bravo", "Charlie", "alpha", "delta", "\xC9toile"}));
    // The same key that matched under context 0 must fail here, since the bytes differ.
    EXPECT_EQ(find(list, "ALPHA", 1), nullptr);
    EXPECT_EQ(find(list, "alpha", 1), alpha);
}

TEST_F(PointerListTest, ConcurrentSortsEachSeeTheirOwnContext) {
    // Each thread sorts with its own case rule; its compare routine checks that the context
    // it sees is its own on every call.
    struct Worker {
        uint32_t context;
        // Written by its own thread alone and read after the join, so it needs no atomic.
        int mismatches = 0;
    };
    // A static needs no capture, so the lambda below can still convert to a plain compare
    // function; thread_local gives each thread its own worker.
    static thread_local Worker* current = nullptr;
    auto compareChecked = [](const void* a, const void* b) -> int {
        if (rcSortContext != current->context) ++current->mismatches;
        return std::strcmp((*static_cast<Name* const*>(a))->text,
                           (*static_cast<Name* const*>(b))->text);
    };
    std::vector<std::string> names;
    // 7919 and 1000 share no factor, so the 200 names are distinct and out of order: 0, 919, 838,
    // 757 and so on.
    for (int i = 0; i < 200; ++i) names.push_back(std::to_string((i * 7919) % 1000));
    // Each thread gets a list of its own, so what the two have in common is the sort's and
    // search's own machinery.
    List* lists[2] = {makeList(names), makeList(names)};
    Worker workers[2] = {{0}, {1}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because it changes with the loop; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            current = &workers[t];
            // One round for each of the 200 names, so every name is also searched for while the
            // other thread works.
            for (int round = 0; round < 200; ++round) {
                rcListSortPtrsLocked(lists[t], compareChecked, workers[t].context);
                Name key{};
                std::snprintf(key.text, sizeof(key.text), "%s", names[round].c_str());
                EXPECT_NE(
                    rcListSearchPtrsLocked(lists[t], &key, compareChecked, workers[t].context),
                    nullptr);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(workers[0].mismatches, 0);
    EXPECT_EQ(workers[1].mismatches, 0);
}

TEST(GroupCountCompareTest, LargerCountsComeFirst) {
    List* list = rcListCreate(4, sizeof(GroupCountHead), 0, 0);
    ASSERT_NE(list, nullptr);
    // The values go beyond signed 16 bits: read as signed, 65535 would be -1 and sort last, and
    // 32766 - 65535 = -32769 would not fit either. The repeated 3 must survive as two elements.
    for (uint16_t count : {3, 32766, 1, 3, 65535}) {
        GroupCountHead head{21, count};
        ASSERT_EQ(rcListAppend(list, &head), kListOk);
    }
    rcListSortPtrs(list, rcGroupCountCompare);
    std::vector<uint16_t> order;
    for (uint32_t i = 0; i < rcListCount(list); ++i)
        order.push_back(static_cast<GroupCountHead*>(rcListAt(list, i))->count);
    EXPECT_EQ(order, (std::vector<uint16_t>{65535, 32766, 3, 3, 1}));
    rcListDestroy(list);
}

}  // namespace
