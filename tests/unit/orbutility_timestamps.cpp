// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"

#include <gtest/gtest.h>

namespace {

// Moves a stamp by a signed number of microseconds and keeps tv_usec within 0 to 999999.
timeval shifted(timeval t, long micros)
{
    long total = t.tv_usec + micros;
    t.tv_sec += total / 1000000;
    total %= 1000000;
    // The remainder takes the sign of the dividend in C++, so a negative one borrows a second.
    // With tv_usec 100000 and a shift of -999900 the total is -899900, which becomes 100100 with
    // one second less.
    if (total < 0) {
        total += 1000000;
        t.tv_sec -= 1;
    }
    t.tv_usec = static_cast<suseconds_t>(total);
    return t;
}

TEST(OrbTimeStamps, DifferenceInMillisecondsNeverNegative)
{
    struct Case {
        const char *name;
        long shiftMicros; // of the stamp against now
        int expected;
    };
    const Case cases[] = {
        {"1.5 s ago", -1500000, 1500},
        {"just now", 0, 0},
        {"0.9999 s ago, microseconds borrow", -999900, 999},
        {"2.25 s in the future", 2250000, 2250},
        {"a day ago", -86400L * 1000000, 86400000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        timeval now{};
        OrbSaveTimeStampIn(&now);
        const timeval stamp = shifted(now, c.shiftMicros);
        const int diff = OrbGetTimeDiffFromTimeStamp(&stamp);
        // The clock moves on between the two readings: a few ms at most.
        const int elapsed = c.shiftMicros > 0 ? -diff + c.expected : diff - c.expected;
        // Past stamps may read one millisecond short through rounding.
        EXPECT_GE(elapsed, c.shiftMicros > 0 ? 0 : -1) << diff;
        EXPECT_LT(elapsed, 50) << diff;
        EXPECT_GE(diff, 0);
    }
}

TEST(OrbTimeStamps, StampsFollowEachOtherAndNullIsHarmless)
{
    timeval a{}, b{};
    OrbSaveTimeStampIn(&a);
    OrbSaveTimeStampIn(&b);
    EXPECT_TRUE(b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_usec >= a.tv_usec));
    EXPECT_GE(a.tv_usec, 0);
    EXPECT_LT(a.tv_usec, 1000000);
    OrbSaveTimeStampIn(nullptr);
    EXPECT_EQ(OrbGetTimeDiffFromTimeStamp(nullptr), 0);
}

} // namespace
