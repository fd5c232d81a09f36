// The sharded set of live handles: what is recorded is found with its value until forgotten,
// also while other threads record and forget handles of their own, and a handle a thread found
// once (and remembers) is never found again after it was forgotten or given another value.
#include "common/live_handles.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// Tests one set of live handles, shared by all tests here, through adding, finding, counting and
// removing. The handles are just addresses of local variables or of vector elements. Two tests end
// by expecting a count of 0, so a test must remove whatever it added or it breaks another one.
LiveHandleSet<int> gSet;

TEST(LiveHandlesTest, RecordedHandlesAreFoundUntilForgotten) {
    int a = 0, b = 0;
    int value = 0;
    EXPECT_FALSE(gSet.find(&a, &value));
    ASSERT_TRUE(gSet.add(&a, 1));
    ASSERT_TRUE(gSet.add(&b, 2));
    ASSERT_TRUE(gSet.add(&a, 3));  // replaces the value
    EXPECT_TRUE(gSet.find(&a, &value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(gSet.count([](int v) { return v >= 2; }), 2u);
    gSet.remove(&a);
    gSet.remove(&a);  // ignored
    EXPECT_FALSE(gSet.find(&a, &value));
    EXPECT_TRUE(gSet.find(&b, &value));
    gSet.remove(&b);
    EXPECT_EQ(gSet.count([](int) { return true; }), 0u);
}

TEST(LiveHandlesTest, AHandleFoundBeforeIsCheckedAgainAfterAnyChange) {
    int a = 0, b = 0;
    struct Case {
        const char* what;
        std::function<void()> between;
        bool found;
        int value;
    };
    // The steps work on a and b by reference, and the loop records both anew with value 1 before
    // it runs one.
    const Case cases[] = {
        {"nothing", [] {}, true, 1},
        {"forgotten", [&] { gSet.remove(&a); }, false, 0},
        {"given another value", [&] { gSet.add(&a, 2); }, true, 2},
        {"forgotten and recorded again",
         [&] {
             gSet.remove(&a);
             gSet.add(&a, 3);
         },
         true, 3},
        {"forgotten by another thread", [&] { std::thread([&] { gSet.remove(&a); }).join(); },
         false, 0},
        {"another handle forgotten", [&] { gSet.remove(&b); }, true, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(gSet.add(&a, 1));
        ASSERT_TRUE(gSet.add(&b, 1));
        int value = 0;
        // The first lookup lets the thread remember the handle; the second can then be answered
        // from that memory, which is the state the change in between has to invalidate.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(gSet.find(&a, &value)) << c.what;
        c.between();
        // Cleared so that a failed lookup is also shown to leave the output alone: those cases
        // expect 0, not the 1 read before.
        value = 0;
        EXPECT_EQ(gSet.find(&a, &value), c.found) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        gSet.remove(&a);
        gSet.remove(&b);
    }
}

TEST(LiveHandlesTest, ThreadsKeepHandlesOfTheirOwnApart) {
    constexpr int kThreads = 4;
    constexpr int kHandles = 2000;
    // Sized before the threads start and not resized later, so the element addresses stay valid
    // and distinct as handles.
    std::vector<std::vector<char>> handles(kThreads, std::vector<char>(kHandles));
    // A thread counts its failures in its own element, which needs no lock, and the main thread
    // checks them after the joins.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Later rounds record the same addresses again right after they were forgotten.
            for (int round = 0; round < 5; ++round) {
                for (char& h : handles[t])
                    if (!gSet.add(&h, t)) ++wrong[t];
                for (char& h : handles[t]) {
                    int value = -1;
                    if (!gSet.find(&h, &value) || value != t) ++wrong[t];
                }
                for (char& h : handles[t]) gSet.remove(&h);
            }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
    EXPECT_EQ(gSet.count([](int) { return true; }), 0u);
}

}  // namespace
