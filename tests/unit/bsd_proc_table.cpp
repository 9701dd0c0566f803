// SPDX-License-Identifier: MIT
// The process table and the argument area over a sample procfs tree, and
// the argument-area layout itself.

#include "Lib/AGProcess.h"
#include "bsd/ProcfsProcTable.h"
#include "bsd/procargs.h"
#include "bsd/sysctl_proc.h"
#include "support/FakeTaskKernel.h"
#include "support/ScopedDataSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// The fixture tree holds four processes: 4242 is asleep, 4400 is a zombie, 4500 belongs to user 0,
// and 4300 has an incomplete status file and so never yields a record.
const std::string kRoot = MARVANE_FIXTURES_DIR "/proc/task-basic";

TEST(BsdProcTable, RecordsComeFromStatAndStatus)
{
    ProcfsProcTable table(kRoot);
    kinfo_proc k{};
    ASSERT_TRUE(table.record(4242, &k));
    EXPECT_EQ(k.kp_proc.p_pid, 4242);
    EXPECT_EQ(k.kp_proc.p_stat, SSLEEP);
    // The name contains a blank and parentheses, and stat puts the name in parentheses itself. The
    // record is right only if the name is taken up to the last closing one.
    EXPECT_STREQ(k.kp_proc.p_comm, "my (app)");
    EXPECT_EQ(k.kp_eproc.e_ppid, 1000);
    EXPECT_EQ(k.kp_eproc.e_pgid, 4242);
    EXPECT_EQ(k.kp_eproc.e_tdev, 34816);
    EXPECT_EQ(k.kp_eproc.e_tpgid, 4242);
    // The real and effective user differ on purpose, so a mix-up of the two would show here and in
    // the filters below.
    EXPECT_EQ(k.kp_eproc.e_pcred.p_ruid, 1000u);
    EXPECT_EQ(k.kp_eproc.e_ucred.cr_uid, 1001u);

    ASSERT_TRUE(table.record(4400, &k));
    EXPECT_EQ(k.kp_proc.p_stat, SZOMB);
    EXPECT_FALSE(table.record(4300, &k)); // its status has no readable Uid line
    EXPECT_FALSE(table.record(999999, &k));
    EXPECT_FALSE(table.record(0, &k));
}

TEST(BsdProcTable, SysctlSizesFillsAndFilters)
{
    ProcfsProcTable table(kRoot);
    int all[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
    size_t len = 0;
    // Without a buffer the call only reports how much room to provide. That is an upper estimate:
    // it counts at least four records although only three can be read.
    ASSERT_EQ(sysctl_proc_in(table, all, 3, nullptr, &len), 0);
    EXPECT_GE(len, 4 * sizeof(kinfo_proc));
    std::vector<kinfo_proc> buf(len / sizeof(kinfo_proc));
    ASSERT_EQ(sysctl_proc_in(table, all, 3, buf.data(), &len), 0);
    // After filling, the length is the number of bytes actually written, not the room that was
    // offered.
    EXPECT_EQ(len, 3 * sizeof(kinfo_proc)); // 4242, 4400, 4500; 4300 is unreadable

    struct Case {
        int selector, value;
        std::vector<int> pids;
    } cases[] = {
        {KERN_PROC_UID, 1001, {4242}},  {KERN_PROC_RUID, 1000, {4242, 4400}},
        {KERN_PROC_UID, 0, {4500}},     {KERN_PROC_TTY, 34816, {4242}},
        {KERN_PROC_PGRP, 4400, {4400}}, {KERN_PROC_PID, 4500, {4500}},
        {KERN_PROC_PID, 999999, {}},
    };
    // Process 4242 runs with real user 1000 and effective user 1001, so the UID and RUID selectors
    // give different lists. A pid that does not exist is a success with an empty result, not an
    // error.
    for (const Case &c : cases) {
        int mib[4] = {CTL_KERN, KERN_PROC, c.selector, c.value};
        std::vector<kinfo_proc> out(16);
        size_t n = out.size() * sizeof(kinfo_proc);
        ASSERT_EQ(sysctl_proc_in(table, mib, 4, out.data(), &n), 0);
        std::vector<int> pids;
        for (size_t i = 0; i < n / sizeof(kinfo_proc); ++i)
            pids.push_back(out[i].kp_proc.p_pid);
        // The order in which the table lists processes is not part of the check, so the pids are
        // sorted first.
        std::sort(pids.begin(), pids.end());
        EXPECT_EQ(pids, c.pids) << c.selector << " " << c.value;
    }

    // Too small a buffer: what fits, and ENOMEM.
    kinfo_proc one;
    len = sizeof one;
    // A successful call need not reset errno, so it is cleared here; otherwise an old value could
    // pass for the expected one.
    errno = 0;
    EXPECT_EQ(sysctl_proc_in(table, all, 3, &one, &len), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(len, sizeof one);

    // Unknown names.
    int bad[4] = {CTL_KERN, 99, 0, 0};
    EXPECT_EQ(sysctl_proc_in(table, bad, 4, &one, &len), -1);
    // A process query needs at least a selector after KERN_PROC, so two levels are refused.
    int wrongLevels[2] = {CTL_KERN, KERN_PROC};
    EXPECT_EQ(sysctl_proc_in(table, wrongLevels, 2, &one, &len), -1);
}

TEST(BsdProcTable, ArgumentAreaAndItsFailures)
{
    ProcfsProcTable table(kRoot);
    char buf[4096];
    int mib[3] = {CTL_KERN, KERN_PROCARGS, 4242};
    size_t len = sizeof buf;
    ASSERT_EQ(sysctl_proc_in(table, mib, 3, buf, &len), 0);
    // The area is the executable path padded with zero bytes, then the arguments, then the
    // environment. The path takes 14 bytes and its 0 byte makes 15, padded to 16. The lengths are
    // given explicitly because the strings contain 0 bytes.
    const std::string expected = std::string("/usr/bin/myapp\0\0", 16) +
                                 std::string("/usr/bin/myapp\0--flag\0file name\0", 32) +
                                 std::string("HOME=/home/u\0LANG=C\0", 20);
    EXPECT_EQ(std::string(buf, len), expected);

    struct Case {
        int pid, err;
    } failures[] = {
        {4400, ESRCH},  // a zombie has no exe
        {4500, EISDIR}, // environ cannot be read
        {999999, ESRCH},
    };
    // Unlike the process list, the argument area has no partial answer: if any of its sources
    // fails, the call fails with that error code.
    for (const Case &c : failures) {
        int m[3] = {CTL_KERN, KERN_PROCARGS, c.pid};
        len = sizeof buf;
        errno = 0;
        EXPECT_EQ(sysctl_proc_in(table, m, 3, buf, &len), -1) << c.pid;
        EXPECT_EQ(errno, c.err) << c.pid;
    }
}

// A process that is gone or hidden from us is simply not listed; a record
// that could not be read for want of descriptors or memory makes the whole
// answer an error, never a list that silently lacks processes.
TEST(BsdProcTable, UnreadableRecordsAreAnErrorNotAShorterList)
{
    struct Case {
        const char *name;
        int recordError;
        int result, err;
        size_t listed;
    } cases[] = {
        {"every record read", 0, 0, 0, 3},
        {"one ended meanwhile", ESRCH, 0, 0, 2},
        {"one hidden from this user", EACCES, 0, 0, 2},
        {"out of descriptors", EMFILE, -1, EMFILE, 0},
        {"system file table full", ENFILE, -1, ENFILE, 0},
        {"out of memory", ENOMEM, -1, ENOMEM, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto kernel = std::make_shared<FakeTaskKernel>();
        for (int pid : {10, 20, 30})
            kernel->add(pid);
        // The failing record is the middle one of three, so a loop that stopped at it would list
        // one process instead of two.
        kernel->find(20)->recordError = c.recordError;

        int all[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
        size_t len = 0;
        // Asking for the size succeeds in every row, even where reading a record will fail.
        ASSERT_EQ(sysctl_proc_in(*kernel, all, 3, nullptr, &len), 0);
        std::vector<kinfo_proc> buf(len / sizeof(kinfo_proc));
        errno = 0;
        EXPECT_EQ(sysctl_proc_in(*kernel, all, 3, buf.data(), &len), c.result);
        if (c.result < 0) {
            EXPECT_EQ(errno, c.err);
        } else {
            EXPECT_EQ(len / sizeof(kinfo_proc), c.listed);
        }

        kinfo_proc one;
        int byPid[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, 20};
        len = sizeof one;
        errno = 0;
        // Only a shortage of descriptors or memory counts as a hard error. For a single pid, ESRCH
        // and EACCES give success with length 0.
        const bool hard = c.result < 0;
        EXPECT_EQ(sysctl_proc_in(*kernel, byPid, 4, &one, &len), hard ? -1 : 0);
        if (hard) {
            EXPECT_EQ(errno, c.err);
        } else {
            EXPECT_EQ(len, c.recordError ? 0 : sizeof one);
        }

        // The same kernel is now put behind AGProcess, which has no error to return: a hard
        // failure shows up there as an empty list.
        ScopedDataSources sources(kernel);
        EXPECT_EQ(size_t(AGProcess::allProcesses().size()), c.listed);
    }

    // A table whose root cannot be listed has no processes to answer.
    ProcfsProcTable missing(kRoot + "/no-such-folder");
    int all[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
    size_t len = 0;
    errno = 0;
    EXPECT_EQ(sysctl_proc_in(missing, all, 3, nullptr, &len), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(BsdProcargs, LayoutTruncationAndRepairs)
{
    // In the second row "/bin/cat" and its 0 byte take 9 bytes, padded to 16, and "cat" with its
    // own 0 byte makes 20. In the fourth row the path fills 8 of the 10 bytes allowed, which
    // leaves room for "ls" alone.
    struct Case {
        std::string exe, cmdline, environ;
        size_t cap;
        std::string expected;
    } cases[] = {
        {"/bin/ls", std::string("ls\0-l\0", 6), std::string("A=B\0", 4), 64,
         std::string("/bin/ls\0ls\0-l\0A=B\0", 18)},
        // Exec path padded to 8 bytes; a deleted binary loses its marker.
        {"/bin/cat (deleted)", std::string("cat\0", 4), "", 64,
         std::string("/bin/cat\0\0\0\0\0\0\0\0cat\0", 20)},
        // A rewritten command line without its final 0 byte gets one.
        {"/x", "title", "", 64, std::string("/x\0\0\0\0\0\0title\0", 14)},
        // Cut to the caller's room.
        {"/bin/ls", std::string("ls\0-l\0", 6), std::string("A=B\0", 4), 10,
         std::string("/bin/ls\0ls", 10)},
        {"", "", "", 0, ""},
    };
    for (const Case &c : cases) {
        // The buffer starts full of non-zero bytes, so the padding and closing 0 bytes in the
        // result must have been written by the function.
        std::string out(c.cap, '\x7f');
        size_t n = procargs_synthesise(c.exe, c.cmdline, c.environ, out.data(), c.cap);
        EXPECT_EQ(std::string(out.data(), n), c.expected) << c.exe;
    }
}

} // namespace
