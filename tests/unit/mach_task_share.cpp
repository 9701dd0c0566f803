// SPDX-License-Identifier: MIT
// Shares from cumulative counters: the interval rule, the too-soon rule,
// reused identifiers and the "last moved" clock behind idle threads.

#include "mach/TaskShareTable.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t ms = 1'000'000;

TEST(TaskShareTable, ShareIsCounterGrowthOverElapsedTime)
{
    struct Case {
        uint64_t counterGrowth, elapsed;
        int32_t share;
    } cases[] = {
        {200 * ms, 200 * ms, 1000}, // one processor fully busy
        {400 * ms, 200 * ms, 2000}, // two threads' worth
        {0, 200 * ms, 0},           // idle
        {50 * ms, 200 * ms, 250},
        {50 * ms, 50 * ms, 1000}, // exactly the shortest interval counts
    };
    for (const Case &c : cases) {
        TaskShareTable t;
        t.read({1, 0, 10}, 5000 * ms, 1000 * ms, 0.0);
        EXPECT_EQ(
            t.read({1, 0, 10}, 5000 * ms + c.counterGrowth, 1000 * ms + c.elapsed, 0.0).cpuUsage,
            c.share);
    }
}

TEST(TaskShareTable, AReadingTooSoonReusesTheLastShare)
{
    TaskShareTable t;
    TaskShareTable::Key k{1, 2, 3};
    EXPECT_EQ(t.read(k, 0, 0, 0.25).cpuUsage, 250); // first sight: the caller's guess
    // 3 microseconds later the counter moved by 3 microseconds: a naive
    // share would be 1.0 (or infinite after an unlucky rounding).
    EXPECT_EQ(t.read(k, 3000, 3000, 0.0).cpuUsage, 250);
    EXPECT_EQ(t.read(k, 100 * ms, 200 * ms, 0.0).cpuUsage, 500);
    // Sort comparators read many times within microseconds: the same figure.
    for (uint64_t d = 1; d < 10; ++d)
        EXPECT_EQ(t.read(k, 100 * ms + d * 1000, 200 * ms + d * 1000, 0.0).cpuUsage, 500);
    // The baseline did not move with the too-soon readings.
    EXPECT_EQ(t.read(k, 100 * ms + 40 * ms, 200 * ms + 80 * ms, 0.0).cpuUsage, 500);
}

TEST(TaskShareTable, KeysKeepProcessesThreadsAndReusedIdentifiersApart)
{
    TaskShareTable t;
    t.read({1, 1, 100}, 0, 0, 0.0);
    t.read({1, 2, 100}, 0, 0, 0.0);
    EXPECT_EQ(t.read({1, 1, 100}, 100 * ms, 100 * ms, 0.0).cpuUsage, 1000);
    EXPECT_EQ(t.read({1, 2, 100}, 0, 100 * ms, 0.0).cpuUsage, 0);
    // Same pid and tid, a later start: another process, a fresh baseline.
    EXPECT_EQ(t.read({1, 1, 900}, 5, 100 * ms, 0.5).cpuUsage, 500);
    EXPECT_EQ(t.size(), 3u);
}

TEST(TaskShareTable, ACounterRunningBackwardsStartsOverAtZero)
{
    TaskShareTable t;
    t.read({1, 0, 1}, 900 * ms, 0, 0.0);
    EXPECT_EQ(t.read({1, 0, 1}, 100 * ms, 100 * ms, 0.0).cpuUsage, 0);
    EXPECT_EQ(t.read({1, 0, 1}, 200 * ms, 200 * ms, 0.0).cpuUsage, 1000);
}

TEST(TaskShareTable, SleepTimeCountsFromTheLastMoveOfTheCounter)
{
    TaskShareTable t;
    TaskShareTable::Key k{5, 6, 7};
    const uint64_t s = 1000 * ms;
    EXPECT_EQ(t.read(k, 10, 0, 0.0).sleepNs, 0u);
    EXPECT_EQ(t.read(k, 10, 20 * s, 0.0).sleepNs, 20 * s);
    EXPECT_EQ(t.read(k, 10, 21 * s, 0.0).sleepNs, 21 * s);
    EXPECT_EQ(t.read(k, 11, 22 * s, 0.0).sleepNs, 0u); // it ran
    EXPECT_EQ(t.read(k, 11, 25 * s, 0.0).sleepNs, 3 * s);
}

TEST(TaskShareTable, ForgetsEntriesNobodyReadForAMinute)
{
    TaskShareTable t;
    const uint64_t s = 1000 * ms;
    t.read({1, 0, 1}, 0, 1 * s, 0.0);
    t.read({2, 0, 1}, 0, 1 * s, 0.0);
    t.read({2, 0, 1}, 0, 50 * s, 0.0);
    t.read({3, 0, 1}, 0, 70 * s, 0.0);
    EXPECT_EQ(t.size(), 2u); // pid 1 went unread for 69 s
}

} // namespace
