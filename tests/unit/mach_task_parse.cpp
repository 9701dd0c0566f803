// SPDX-License-Identifier: MIT
// The accounting's own procfs parsers (statm, schedstat, maps) on real
// lines, on lines cut anywhere and on garbage.

#include "mach/task_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>

namespace {

// Feeds literal procfs lines to the three parsers and checks the verdict as well as the figures.
// The statm and schedstat tables compare figures only in rows that expect success, so nothing is
// claimed about what a refused line leaves in the outputs.
struct SmallCase {
    const char *text;
    bool ok;
    uint64_t a, b;
};

TEST(TaskParseSmallFiles, StatmAndSchedstat)
{
    // Zeros are valid figures, so only the return value tells them from a failure. A lone "123" is
    // refused because the second number is missing.
    const SmallCase statm[] = {
        {"25600 2560 300 10 0 500 0\n", true, 25600, 2560},
        {"0 0 0 0 0 0 0\n", true, 0, 0},
        {"12x 34\n", false, 0, 0},
        {"123", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const SmallCase &c : statm) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(task_parse_statm(c.text, &a, &b), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        }
    }
    const SmallCase sched[] = {
        {"2400000000 1000 50\n", true, 2400000000u, 0},
        {"24000", false, 0, 0}, // cut inside the first number or right after it
        {"abc 1 2\n", false, 0, 0},
    };
    for (const SmallCase &c : sched) {
        uint64_t a = 0;
        EXPECT_EQ(task_parse_schedstat(c.text, &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.a);
        }
    }
}

TEST(TaskParseMaps, ParsesLinesAndRejectsGarbage)
{
    task_maps_line m;
    // Addresses and offset are hexadecimal without a prefix: 0000a000 must come out as 0xa000.
    ASSERT_TRUE(task_parse_maps_line("7f0000000000-7f0000021000 rw-s 0000a000 00:00 0 /x", &m));
    EXPECT_EQ(m.start, 0x7f0000000000u);
    EXPECT_EQ(m.end, 0x7f0000021000u);
    EXPECT_STREQ(m.perms, "rw-s");
    EXPECT_EQ(m.offset, 0xa000u);
    // In order: nothing, no hex digits, an end below its start, permissions cut to two characters,
    // a range without its dash.
    for (const char *bad :
         {"", "zzzz-yyyy r-xp 0", "2000-1000 r-xp 0", "1000-2000 r-", "1000 2000"})
        EXPECT_FALSE(task_parse_maps_line(bad, &m)) << bad;
}

} // namespace
