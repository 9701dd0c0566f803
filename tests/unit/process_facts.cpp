// SPDX-License-Identifier: MIT
// Process facts: the stat, status and cgroup parsers on real lines, cut
// lines and garbage; the bounded reader on short, exact and oversized
// files; and a pidfd signal that must not reach a process whose start time
// is not the one asked for.

#include "process/ProcessFacts.h"
#include "support/ProcessHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A thread of a real-time process, as a 6.x kernel prints it; rsslim is
// 2^64 - 1 and the priority negative.
const std::string kStat =
    "4244 (my (odd) app) T 1 4244 4244 34816 4250 4194304 10 0 0 0 150 25 0 0 -11 0 3 0 1200 "
    "104857600 2560 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 10 2 0 0 0 0 0 0 0 0 0 0 "
    "0\n";

TEST(ProcessParseStat, ReadsTheFieldsTheAccountingUses)
{
    ProcessStat s;
    ASSERT_TRUE(parseStat(kStat, &s));
    EXPECT_EQ(s.pid, 4244);
    EXPECT_STREQ(s.comm, "my (odd) app");
    EXPECT_EQ(s.state, 'T');
    EXPECT_EQ(s.ppid, 1);
    EXPECT_EQ(s.pgrp, 4244);
    EXPECT_EQ(s.tty_nr, 34816);
    EXPECT_EQ(s.tpgid, 4250);
    EXPECT_EQ(s.flags, 4194304u);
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

TEST(ProcessParseStat, OlderKernelsWithoutPolicyStillParse)
{
    // Up to rss only: rt_priority and policy are then 0.
    ProcessStat s;
    ASSERT_TRUE(parseStat("7 (k) S 2 0 0 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 0\n", &s));
    EXPECT_EQ(s.utime, 3u);
    EXPECT_EQ(s.starttime, 99u);
    EXPECT_EQ(s.policy, 0u);
}

TEST(ProcessParseStat, EveryCutOfALineFailsOrParsesWithoutOverrun)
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
        ProcessStat s;
        bool ok = parseStat(std::string_view(cut.data(), cut.size()), &s);
        if (n < rssEnd) {
            EXPECT_FALSE(ok) << "cut at " << n;
        }
    }
}

TEST(ProcessParseStat, RejectsGarbledLines)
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
        ProcessStat s;
        EXPECT_FALSE(parseStat(line, &s)) << line;
    }
}

// Garbage and lines garbled anywhere: every parse either fails and leaves
// the record as it was, or answers a record whose fields hold what the line
// can hold. Both outcomes must occur, or the mutations test nothing.
TEST(ProcessParseStat, RandomBytesNeverCrash)
{
    std::mt19937 rng(7);
    const std::string alphabet = "0123456789 ()-RSTZ\n\t\xff";
    ProcessStat untouched;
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
        ProcessStat line;
        std::memcpy(&line, &untouched, sizeof line);
        if (!parseStat(s, &line)) {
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

TEST(ProcessParseStat, ReadsTheFieldsTheWorkspaceUses)
{
    const std::string line = "4242 (my (odd) prog) S 1 4242 4242 0 -1 4194560 100 0 0 0 3 1 0 0 "
                             "20 0 1 0 987654 1000000 300 18446744073709551615\n";
    ProcessStat s;
    ASSERT_TRUE(parseStat(line, &s));
    EXPECT_EQ(s.pid, 4242);
    EXPECT_STREQ(s.comm, "my (odd) prog");
    EXPECT_EQ(s.state, 'S');
    EXPECT_EQ(s.ppid, 1);
    EXPECT_EQ(s.flags, 4194560u);
    EXPECT_EQ(s.starttime, 987654u);
}

TEST(ProcessParseStat, RejectsShortAndMalformedLines)
{
    const std::vector<std::string> bad{"",
                                       "garbage",
                                       "12 (x S 1 2 3",
                                       "12 (x) S 1 2",
                                       "(x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 0 0 1 0 5",
                                       "-3 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 0 0 1 0 5",
                                       "12 (x) SS 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 0 0 1 0 5",
                                       "12 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 0 0 1 0 soon"};
    for (const std::string &b : bad) {
        ProcessStat s;
        EXPECT_FALSE(parseStat(b, &s)) << b;
    }
}

struct SmallCase {
    const char *text;
    bool ok;
    uint64_t a, b;
};

TEST(ProcessParseStatus, RealAndEffectiveUsers)
{
    const SmallCase uids[] = {
        {"Name:\tx\nUid:\t1000\t1001\t1001\t1001\nGid:\t1\t1\t1\t1\n", true, 1000, 1001},
        {"Uid:\t0\t0\t0\t0", true, 0, 0},
        {"Name:\tx\nUid:\tnope\n", false, 0, 0},
        {"Name:\tUid:\t5\t5\n", false, 0, 0}, // not at the start of a line
        {"Uid:\t99999999999\t1\n", false, 0, 0},
        {"Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t5\n", true, 1000, 0},
        {"Name:\tx\n", false, 0, 0},
    };
    for (const SmallCase &c : uids) {
        uint32_t r = 7, e = 7;
        EXPECT_EQ(parseStatusUids(c.text, &r, &e), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.a);
            EXPECT_EQ(e, c.b);
        }
    }
}

TEST(ProcessParseCgroup, TheUnifiedLineAmongV1LinesAndTheHybridFallback)
{
    const struct Case {
        const char *name;
        std::string text;
        bool hasUnified;
        std::string unified, systemd;
    } cases[] = {
        {"unified only", "0::/user.slice/user@1000.service/app.slice/app-x.scope\n", true,
         "/user.slice/user@1000.service/app.slice/app-x.scope", ""},
        {"v1 lines around the 0:: line",
         "12:freezer:/\n11:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice/a.scope\n"
         "0::/user.slice/b.scope\n3:memory:/\n",
         true, "/user.slice/b.scope", "/user.slice/a.scope"},
        {"hybrid without a 0:: line", "4:pids:/\n1:name=systemd:/user.slice/c.scope", false, "",
         "/user.slice/c.scope"},
        {"a 0:: line with an empty path", "0::\n1:name=systemd:/d.scope\n", true, "", "/d.scope"},
        {"a 0:: that does not start its line", "12:freezer:0::/no\n", false, "", ""},
        {"nothing", "", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CgroupPaths p = parseCgroup(c.text);
        EXPECT_EQ(p.hasUnified, c.hasUnified);
        EXPECT_EQ(p.unified, c.unified);
        EXPECT_EQ(p.systemd, c.systemd);
    }
}

TEST(ProcessParsePidList, NumbersBetweenAnyBlanksAndNothingElse)
{
    std::vector<int32_t> pids{1};
    parsePidList("10 11\n12\t99999999999 13", &pids);
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 10, 11, 12, 13}));
}

TEST(ProcRootRead, TheBoundedReaderCutsAtItsLimitAndSaysSo)
{
    ScratchDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    const std::string big(10000, 'x');
    writeFile(root + "/empty", "");
    writeFile(root + "/small", "abc");
    writeFile(root + "/exact", big.substr(0, 4096));
    writeFile(root + "/big", big);
    const ProcRoot proc(root);
    ASSERT_TRUE(proc.isOpen());
    const struct Case {
        const char *name;
        const char *file;
        size_t limit;
        bool ok;
        size_t size;
        bool truncated;
    } cases[] = {
        {"empty", "empty", 100, true, 0, false},
        {"shorter than the limit", "small", 100, true, 3, false},
        {"exactly the limit", "exact", 4096, true, 4096, false},
        {"longer than the limit", "big", 5000, true, 5000, true},
        {"longer than a page, limit in the middle of one", "big", 4097, true, 4097, true},
        {"no limit left", "big", 0, true, 0, true},
        {"missing", "gone", 100, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "stale";
        bool truncated = !c.truncated;
        EXPECT_EQ(proc.read(c.file, c.limit, &out, &truncated), c.ok);
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(truncated, c.truncated);
        if (c.ok) {
            EXPECT_EQ(out,
                      std::string(c.file) == "small" ? std::string("abc") : big.substr(0, c.size));
        }
    }
    // Into a caller's buffer: cut at its size, never past it.
    char buf[8];
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(proc.read("big", buf, 4), 4);
    EXPECT_EQ(std::string(buf, 5), std::string("xxxx\0", 5));
    EXPECT_EQ(proc.read("gone", buf, 4), -1);
}

TEST(ProcRootRead, StatOfAFixtureTreeChecksThePid)
{
    ScratchDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    for (const char *pid : {"5", "6"})
        ASSERT_EQ(::mkdir((root + "/" + pid).c_str(), 0700), 0);
    writeFile(root + "/5/stat", "5 (a b) S 1 5 5 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 777 0 0\n");
    // A stat file that names another pid is of no use for this one.
    writeFile(root + "/6/stat", "7 (c) S 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 888 0 0\n");
    const ProcRoot proc(root);
    EXPECT_EQ(proc.startTime(5), std::optional<uint64_t>(777));
    EXPECT_EQ(proc.startTime(6), std::nullopt);
    EXPECT_EQ(proc.startTime(8), std::nullopt);
    EXPECT_EQ(proc.startTime(0), std::nullopt);
    std::vector<int32_t> pids;
    proc.forEachPid([&](int32_t p) { pids.push_back(p); });
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int32_t>{5, 6}));
}

// A held stat file reads its own process again and again, and fails for
// good once that process has ended or its line names another one.
TEST(ProcessStatFile, ReadsOnlyTheProcessItWasOpenedOn)
{
    const pid_t child = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_GT(child, 0);
    const std::optional<uint64_t> start = ProcRoot::system().startTime(child);
    ASSERT_TRUE(start);
    StatFile held;
    ProcessStat s;
    EXPECT_FALSE(held.open(ProcRoot::system(), child, *start + 1, &s)) << "another start time";
    EXPECT_FALSE(held.isOpen());
    ASSERT_TRUE(held.open(ProcRoot::system(), child, *start, &s));
    EXPECT_EQ(s.pid, child);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(held.read(&s) && s.pid == child && s.starttime == *start);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(held.read(&s)) << "read a process that was waited for";
    EXPECT_FALSE(held.isOpen());

    // A fixture's plain file rewritten under the same pid with a later
    // start: the held file refuses it as the kernel's would.
    ScratchDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    ASSERT_EQ(::mkdir((root + "/5").c_str(), 0700), 0);
    const auto line = [](int started) {
        return "5 (a) S 1 5 5 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(started) +
               " 0 0\n";
    };
    writeFile(root + "/5/stat", line(777));
    const ProcRoot fixture(root);
    ASSERT_TRUE(held.open(fixture, 5, 777));
    StatFile moved = std::move(held);
    EXPECT_FALSE(held.isOpen());
    ASSERT_TRUE(moved.read(&s));
    writeFile(root + "/5/stat", line(778));
    EXPECT_FALSE(moved.read(&s)) << "the pid now names another process";
    EXPECT_FALSE(moved.isOpen());
}

TEST(ProcessStatFile, HeldChildrenFileFollowsTheFamilyAndEndsWithTheProcess)
{
    const pid_t shell = spawnProcess(
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & sleep 30 & wait")});
    ASSERT_GT(shell, 0);
    const std::optional<uint64_t> start = ProcRoot::system().startTime(shell);
    ASSERT_TRUE(start);
    StatFile held;
    ASSERT_TRUE(held.open(ProcRoot::system(), shell, *start));
    std::vector<int32_t> kids;
    const auto readKids = [&] {
        kids.clear();
        return held.readChildren(ProcRoot::system(), &kids);
    };
    ASSERT_TRUE(waitFor([&] { return readKids() && kids.size() == 2; }, 5000));
    EXPECT_TRUE(held.holdsChildren());
    std::vector<int32_t> byNumber;
    ProcRoot::system().children(shell, 1, &byNumber);
    EXPECT_EQ(kids, byNumber);

    // One child ends and is waited for: the held file reads the new list.
    const int32_t gone = kids.front();
    const int32_t left = kids.back();
    ::kill(gone, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return readKids() && kids == std::vector<int32_t>{left}; }, 5000));
    EXPECT_TRUE(held.holdsChildren()) << "the same file, read again";

    ::kill(shell, SIGKILL);
    ASSERT_EQ(::waitpid(shell, nullptr, 0), shell);
    ::kill(left, SIGKILL);
    kids.clear();
    held.readChildren(ProcRoot::system(), &kids);
    EXPECT_TRUE(kids.empty()) << "children of a process that was waited for";
}

// The tree of our own namespace names us as we are, and its last pid given
// out moves with every process started; a fixture tree knows neither.
TEST(ProcRootRead, TheLastPidGivenOutMovesWithAFork)
{
    EXPECT_EQ(ProcRoot::system().selfPid(), std::optional<int32_t>(int32_t(::getpid())));
    const std::optional<int32_t> before = ProcRoot::system().lastCreatedPid();
    ASSERT_TRUE(before);
    const pid_t child = spawnProcess(QStringLiteral("true"));
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::optional<int32_t> after = ProcRoot::system().lastCreatedPid();
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);

    ScratchDir dir;
    const ProcRoot fixture(QFile::encodeName(dir.path()).toStdString());
    EXPECT_EQ(fixture.selfPid(), std::nullopt);
    EXPECT_EQ(fixture.lastCreatedPid(), std::nullopt);
}

// The child sleeps; a proc root that gives it another start time stands
// for its pid having been reused since the caller saw it.
TEST(ProcessPidfd, ASignalIsRefusedWhenTheStartTimeChanged)
{
    const int probe = pidfdOpen(::getpid());
    if (probe < 0)
        GTEST_SKIP() << "no pidfds here: " << std::strerror(errno);
    ::close(probe);
    const pid_t child = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_GT(child, 0);
    const std::optional<uint64_t> start = ProcRoot::system().startTime(child);
    ASSERT_TRUE(start);

    ScratchDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    const std::string folder = root + "/" + std::to_string(child);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    writeFile(folder + "/stat", std::to_string(child) +
                                    " (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                    std::to_string(*start + 1) + " 0 0\n");
    const ProcRoot reused(root);

    int sentHook = 0;
    errno = 0;
    EXPECT_EQ(pidfdOpenIfStarted(child, *start, reused), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(signalIfStarted(child, *start, SIGINT, reused, [&] { ++sentHook; }));
    EXPECT_EQ(sentHook, 0);
    EXPECT_FALSE(signalIfStarted(child, *start + 1, SIGINT, ProcRoot::system()));

    // The right start time reaches it. Had a refused SIGINT gone, it would
    // have ended the child first (it is delivered before a later SIGKILL).
    EXPECT_TRUE(signalIfStarted(child, *start, SIGKILL, ProcRoot::system(), [&] { ++sentHook; }));
    EXPECT_EQ(sentHook, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL) << "a refused signal reached the child";
}

} // namespace
