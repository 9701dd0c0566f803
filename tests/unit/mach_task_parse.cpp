// SPDX-License-Identifier: MIT
// The procfs parsers on real lines, on lines cut anywhere and on garbage.

#include "mach/task_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>

namespace {

// A thread of a real-time process, as a 6.x kernel prints it; rsslim is
// 2^64 - 1 and the priority negative.
const std::string kStat =
    "4244 (my (odd) app) T 1 4244 4244 34816 4250 4194304 10 0 0 0 150 25 0 0 -11 0 3 0 1200 "
    "104857600 2560 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 10 2 0 0 0 0 0 0 0 0 0 0 "
    "0\n";

TEST(TaskParseStat, ReadsTheFieldsTheAccountingUses)
{
    task_stat_line s;
    ASSERT_TRUE(task_parse_stat(kStat, &s));
    EXPECT_EQ(s.pid, 4244);
    EXPECT_STREQ(s.comm, "my (odd) app");
    EXPECT_EQ(s.state, 'T');
    EXPECT_EQ(s.ppid, 1);
    EXPECT_EQ(s.pgrp, 4244);
    EXPECT_EQ(s.tty_nr, 34816);
    EXPECT_EQ(s.tpgid, 4250);
    EXPECT_EQ(s.utime, 150u);
    EXPECT_EQ(s.stime, 25u);
    EXPECT_EQ(s.priority, -11);
    EXPECT_EQ(s.nice, 0);
    EXPECT_EQ(s.num_threads, 3);
    EXPECT_EQ(s.starttime, 1200u);
    EXPECT_EQ(s.vsize, 104857600u);
    EXPECT_EQ(s.rss, 2560);
    EXPECT_EQ(s.rt_priority, 10u);
    EXPECT_EQ(s.policy, 2u);
}

TEST(TaskParseStat, OlderKernelsWithoutPolicyStillParse)
{
    // Up to rss only: rt_priority and policy are then 0.
    task_stat_line s;
    ASSERT_TRUE(task_parse_stat("7 (k) S 2 0 0 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 0\n", &s));
    EXPECT_EQ(s.utime, 3u);
    EXPECT_EQ(s.starttime, 99u);
    EXPECT_EQ(s.policy, 0u);
}

TEST(TaskParseStat, EveryCutOfALineFailsOrParsesWithoutOverrun)
{
    // Fields up to rss end at the 24th number; any cut before that fails.
    size_t rssEnd = 0;
    for (int spaces = 0; rssEnd < kStat.size(); ++rssEnd)
        if (kStat[rssEnd] == ' ' && ++spaces == 24)
            break;
    for (size_t n = 0; n <= kStat.size(); ++n) {
        // A heap copy of exactly n bytes, so that a read past it is caught
        // by the sanitizers and valgrind.
        std::string cut = kStat.substr(0, n);
        task_stat_line s;
        bool ok = task_parse_stat(std::string_view(cut.data(), cut.size()), &s);
        if (n < rssEnd) {
            EXPECT_FALSE(ok) << "cut at " << n;
        }
    }
}

TEST(TaskParseStat, RejectsGarbledLines)
{
    const char *bad[] = {
        "",
        "\n",
        "abc (x) R 1 2 3",
        "12 x) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21",
        "12 (x R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21",
        "12 )x( R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21",
        "12 (x) R 1 2 3 4 5 6 7 8 9 10 11 1x 13 14 15 16 17 18 19 20 21",
        "12 (x) R 1 2 3 4 5 6 7 8 9 10 11 -5 13 14 15 16 17 18 19 20 21",
        "12 (x) R 1 2 3 4 5 6 7 8 9 10 11 99999999999999999999999 13 14 15 16 17 18 19 20 21",
        "-12 (x) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21",
        "12 (x)R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21",
    };
    for (const char *line : bad) {
        task_stat_line s;
        EXPECT_FALSE(task_parse_stat(line, &s)) << line;
    }
}

// Garbage and lines garbled anywhere: every parse either fails and leaves
// the record as it was, or answers a record whose fields hold what the line
// can hold. Both outcomes must occur, or the mutations test nothing.
TEST(TaskParseStat, RandomBytesNeverCrash)
{
    std::mt19937 rng(7);
    const std::string alphabet = "0123456789 ()-RSTZ\n\t\xff";
    task_stat_line untouched;
    std::memset(&untouched, 0xab, sizeof untouched);
    int parsed = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        if (i % 2 == 0) {
            s.assign(rng() % 160, ' ');
            for (char &c : s)
                c = alphabet[rng() % alphabet.size()];
        } else {
            // A real line with a few characters replaced, dropped or cut.
            s = kStat;
            for (int edits = 1 + int(rng() % 3); edits > 0 && !s.empty(); --edits) {
                const size_t at = rng() % s.size();
                switch (rng() % 3) {
                case 0:
                    s[at] = alphabet[rng() % alphabet.size()];
                    break;
                case 1:
                    s.erase(at, 1);
                    break;
                default:
                    s.resize(at);
                    break;
                }
            }
        }
        SCOPED_TRACE(s);
        task_stat_line line;
        std::memcpy(&line, &untouched, sizeof line);
        if (!task_parse_stat(s, &line)) {
            ++refused;
            ASSERT_EQ(std::memcmp(&line, &untouched, sizeof line), 0) << "a failed parse wrote";
            continue;
        }
        ++parsed;
        ASSERT_GE(line.pid, 0);
        const size_t commLength = strnlen(line.comm, sizeof line.comm);
        ASSERT_LE(commLength, 16u);
        ASSERT_NE(s.find(std::string_view(line.comm, commLength)), std::string::npos);
        ASSERT_NE(s.find(line.state), std::string::npos);
        ASSERT_LE(line.utime, uint64_t(INT64_MAX));
        ASSERT_LE(line.stime, uint64_t(INT64_MAX));
        ASSERT_LE(line.starttime, uint64_t(INT64_MAX));
        ASSERT_LE(line.vsize, uint64_t(INT64_MAX));
    }
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
}

struct SmallCase {
    const char *text;
    bool ok;
    uint64_t a, b;
};

TEST(TaskParseSmallFiles, StatmSchedstatAndUids)
{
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
    const SmallCase uids[] = {
        {"Name:\tx\nUid:\t1000\t1001\t1001\t1001\nGid:\t1\t1\t1\t1\n", true, 1000, 1001},
        {"Uid:\t0\t0\t0\t0", true, 0, 0},
        {"Name:\tx\nUid:\tnope\n", false, 0, 0},
        {"Name:\tUid:\t5\t5\n", false, 0, 0}, // not at the start of a line
        {"Uid:\t99999999999\t1\n", false, 0, 0},
    };
    for (const SmallCase &c : uids) {
        uint32_t r = 7, e = 7;
        EXPECT_EQ(task_parse_status_uids(c.text, &r, &e), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.a);
            EXPECT_EQ(e, c.b);
        }
    }
}

TEST(TaskParseMaps, ParsesLinesAndRejectsGarbage)
{
    task_maps_line m;
    ASSERT_TRUE(task_parse_maps_line("7f0000000000-7f0000021000 rw-s 0000a000 00:00 0 /x", &m));
    EXPECT_EQ(m.start, 0x7f0000000000u);
    EXPECT_EQ(m.end, 0x7f0000021000u);
    EXPECT_STREQ(m.perms, "rw-s");
    EXPECT_EQ(m.offset, 0xa000u);
    for (const char *bad :
         {"", "zzzz-yyyy r-xp 0", "2000-1000 r-xp 0", "1000-2000 r-", "1000 2000"})
        EXPECT_FALSE(task_parse_maps_line(bad, &m)) << bad;
}

} // namespace
