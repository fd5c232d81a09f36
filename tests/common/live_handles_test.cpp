// The sharded set of live handles: what is recorded is found with its value until forgotten,
// also while other threads record and forget handles of their own.
#include "common/live_handles.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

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

TEST(LiveHandlesTest, ThreadsKeepHandlesOfTheirOwnApart) {
    constexpr int kThreads = 4;
    constexpr int kHandles = 2000;
    std::vector<std::vector<char>> handles(kThreads, std::vector<char>(kHandles));
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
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
