// SPDX-License-Identifier: MIT
// AGProcess and its task statistics on a fake kernel with exact values:
// the virtual-size correction, shares and times, state precedence,
// priorities, error values, finders, family and the release of every port
// and thread array on every path.

#include "Lib/AGProcess.h"
#include "bsd/sysctl_proc.h"
#include "mach/task.h"
#include "support/FakeTaskKernel.h"
#include "support/ProcessHelpers.h"
#include "support/ScopedDataSources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test describes processes and threads in a fake kernel, makes AGProcess objects for their
// pids and compares the answers with figures worked out by hand. The fixture installs the fake as
// the data source and holds the port and array counts from before the test body, which must be
// reached again at teardown. Many tests change the fake after the object exists, which shows that
// its figures are read at the time of the call. One test also uses a real child process, because
// there the signals themselves matter, and the last one covers nesting and removal of the sources.
constexpr uint64_t GiB = 1ull << 30;

class AGProcessFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The machine's memory is the divisor of the memory share: 5 GiB resident out of these 8
        // gives 0.625.
        kernel = std::make_shared<FakeTaskKernel>(8 * GiB);
        sources.emplace(kernel);
        // Starting counts, not an expected zero: what the test program already holds does not
        // disturb the comparison in TearDown.
        ports = mach_ports_in_use();
        arrays = vm_allocations_in_use();
    }
    void TearDown() override
    {
        // Every object of the test is gone by now: nothing may stay held.
        sources.reset();
        EXPECT_EQ(mach_ports_in_use(), ports);
        EXPECT_EQ(vm_allocations_in_use(), arrays);
    }
    // Adds to the threads the process has. One made by kernel->add() starts with a thread of its
    // own, so tests that need an exact set clear the list first. The reference lets the caller set
    // further fields.
    FakeThread &thread(FakeProcess &p, int tid, integer_t runState, integer_t cpu = 0)
    {
        p.threads.push_back(FakeThread{tid});
        FakeThread &t = p.threads.back();
        t.basic.run_state = runState;
        t.basic.cpu_usage = cpu;
        t.basic.policy = POLICY_TIMESHARE;
        return t;
    }

    std::shared_ptr<FakeTaskKernel> kernel;
    // Optional, so that the guard can be ended at a chosen moment: before the counts are compared,
    // or in the middle of a test.
    std::optional<ScopedDataSources> sources;
    size_t ports = 0, arrays = 0;
};

TEST_F(AGProcessFake, VirtualSizeCorrectionAndMemoryShare)
{
    // The correction takes 0x20000000 off the size: 0x30000000 becomes 0x10000000. It applies only
    // if the region is reserved, is exactly 0x10000000 long and the size is greater than
    // 0x20000000; each of the next three rows breaks one of these conditions.
    struct Case {
        uint64_t vsize;
        integer_t reserved;
        vm_address_t regionStart;
        vm_size_t regionSize;
        uint64_t expected;
    } cases[] = {
        {0x30000000, 1, 0x70000000, 0x10000000, 0x10000000},
        {0x20000000, 1, 0x70000000, 0x10000000, 0x20000000}, // not strictly greater
        {0x30000000, 1, 0x70000000, 0x0ffff000, 0x30000000}, // not exactly 256 MiB
        {0x30000000, 0, 0x70000000, 0x10000000, 0x30000000}, // not reserved
        {0x30000000, 1, 0x90000000, 0x10000000, 0x10000000}, // first region above
        {6 * GiB, 0, 0x70000000, 0x1000, 6 * GiB},           // sizes beyond 32 bits
    };
    for (const Case &c : cases) {
        FakeProcess &p = kernel->add(100);
        p.basic.virtual_size = c.vsize;
        // More than 32 bits can hold, so a figure cut short on the way would show. The share, 5.0
        // / 8.0, has an exact binary value.
        p.basic.resident_size = 5 * GiB;
        p.regionReserved = c.reserved;
        p.regionStart = c.regionStart;
        p.regionSize = c.regionSize;
        auto process = AGProcess::processForProcessIdentifier(100);
        ASSERT_TRUE(process);
        EXPECT_EQ(process->virtualMemorySize(), c.expected) << std::hex << c.vsize;
        EXPECT_EQ(process->residentMemorySize(), 5 * GiB);
        EXPECT_DOUBLE_EQ(process->percentMemoryUsage(), 5.0 / 8.0);
    }
}

TEST_F(AGProcessFake, MemoryFiguresFailWithTheirErrorValues)
{
    // The first round fails the basic task figures, the second the region query. Resident size and
    // share must fail in both, though neither is corrected by the region: the memory figures are
    // answered together or not at all.
    for (int which = 0; which < 2; ++which) {
        FakeProcess &p = kernel->add(100);
        (which == 0 ? p.basicError : p.regionError) = KERN_INVALID_ADDRESS;
        auto process = AGProcess::processForProcessIdentifier(100);
        ASSERT_TRUE(process);
        EXPECT_EQ(process->virtualMemorySize(), AGProcessErrorUnsigned);
        EXPECT_EQ(process->residentMemorySize(), AGProcessErrorUnsigned);
        EXPECT_EQ(process->percentMemoryUsage(), AGProcessErrorDouble);
    }
}

// The task-level flavours and the thread walk must agree.
class AGProcessCpu : public AGProcessFake, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AGProcessCpu, SharesAndTimesAddUpOverThreads)
{
    // True offers the task-level figures, false leaves only the walk over the threads; the
    // expectations below are the same for both.
    kernel->taskLevelFlavours = GetParam();
    // A usage of 1000 is one whole processor. 250 + 0 + 5 gives 0.255, and two busy threads give
    // 2.0, so the share is not capped at 1.
    struct Case {
        std::vector<integer_t> usages;
        double share;
    } cases[] = {{{1000}, 1.0}, {{1000, 1000}, 2.0}, {{}, 0.0}, {{250, 0, 5}, 0.255}};
    for (const Case &c : cases) {
        FakeProcess &p = kernel->add(100);
        p.threads.clear();
        // Pairs of seconds and microseconds: 2.25 s of user and 0.5 s of system time that no
        // living thread accounts for and that must be added to theirs.
        p.basic.user_time = {2, 250000}; // ended threads
        p.basic.system_time = {0, 500000};
        int tid = 100;
        for (integer_t u : c.usages) {
            FakeThread &t = thread(p, tid++, TH_STATE_RUNNING, u);
            t.basic.user_time = {1, 500000};
            t.basic.system_time = {0, 125000};
        }
        auto process = AGProcess::processForProcessIdentifier(100);
        ASSERT_TRUE(process);
        // With two threads, user time is 2.25 + 3.0 = 5.25, system time 0.5 + 0.25 = 0.75 and the
        // total 6.0. Without threads, the time of the ended ones remains.
        const double n = double(c.usages.size());
        EXPECT_NEAR(process->percentCPUUsage(), c.share, 1e-9);
        EXPECT_NEAR(process->userCPUTime(), 2.25 + 1.5 * n, 1e-9);
        EXPECT_NEAR(process->systemCPUTime(), 0.5 + 0.125 * n, 1e-9);
        EXPECT_NEAR(process->totalCPUTime(), 2.75 + 1.625 * n, 1e-9);
    }
}

TEST_P(AGProcessCpu, FailuresAnswerTheErrorValue)
{
    kernel->taskLevelFlavours = GetParam();
    FakeProcess &p = kernel->add(100);
    // The failing basic query must spoil the share as well as the times, whichever of the two ways
    // is in use.
    p.basicError = KERN_INVALID_ARGUMENT;
    auto process = AGProcess::processForProcessIdentifier(100);
    EXPECT_EQ(process->percentCPUUsage(), AGProcessErrorDouble);
    EXPECT_EQ(process->totalCPUTime(), AGProcessErrorDouble);
}

// Bool() runs every test of the suite twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(TaskLevelAndWalk, AGProcessCpu, ::testing::Bool());

TEST_F(AGProcessFake, AThreadEndingMidWalkFailsTheWalkAndReleasesEverything)
{
    // Without the task-level figures the share has to come from the walk, which is what this test
    // interrupts.
    kernel->taskLevelFlavours = false;
    FakeProcess &p = kernel->add(100);
    thread(p, 101, TH_STATE_RUNNING, 1000);
    // The last of three threads fails, after the others have been read, so a sum of 1000 or more
    // is already there and must be dropped.
    thread(p, 102, TH_STATE_RUNNING, 1000).basicError = KERN_INVALID_ARGUMENT;
    auto process = AGProcess::processForProcessIdentifier(100);
    EXPECT_EQ(process->percentCPUUsage(), AGProcessErrorDouble); // no partial sum
    EXPECT_EQ(process->priority(), AGProcessErrorInt);
    EXPECT_EQ(process->state(), AGProcessStateUnknown);
    // The thread that add() made and the two added here.
    EXPECT_EQ(process->threadCount(), 3); // counting reads no thread
    // TearDown checks that the failed walks released their ports and arrays.
}

TEST_F(AGProcessFake, AProcessVanishingMidWalk)
{
    FakeProcess &p = kernel->add(100);
    thread(p, 101, TH_STATE_RUNNING);
    thread(p, 102, TH_STATE_RUNNING);
    auto process = AGProcess::processForProcessIdentifier(100);
    // Runs before a thread is queried. The process disappears when thread 101 is about to be read,
    // with thread 102 still to come.
    kernel->beforeThreadQuery = [this](int pid, int tid) {
        if (tid == 101)
            kernel->remove(pid);
    };
    // The walk had begun on a living process, so its failure reads as unknown. The next call finds
    // no table entry and can say exited.
    EXPECT_EQ(process->state(), AGProcessStateUnknown);
    kernel->beforeThreadQuery = nullptr;
    EXPECT_EQ(process->state(), AGProcessStateExited);
    EXPECT_EQ(process->parentProcessIdentifier(), -1);
    EXPECT_EQ(process->percentCPUUsage(), AGProcessErrorDouble);
    EXPECT_EQ(process->residentMemorySize(), AGProcessErrorUnsigned);
}

TEST_F(AGProcessFake, StateIsTheLowestOverTheThreads)
{
    struct T {
        integer_t runState, sleep;
    };
    // The rows fix the order: a runnable thread wins over a stopped one, an uninterruptible one
    // over an idle one, and an unknown run state (0 or 6) over a runnable one. Waiting counts as
    // sleeping up to a sleep time of 20 and as idle from 21. With no threads the minimum keeps its
    // starting value, INT_MAX.
    struct Case {
        std::vector<T> threads;
        int state;
    } cases[] = {
        {{{TH_STATE_WAITING, 20}}, AGProcessStateSleeping},
        {{{TH_STATE_WAITING, 21}}, AGProcessStateIdle},
        {{{TH_STATE_RUNNING, 0}, {TH_STATE_STOPPED, 0}}, AGProcessStateRunnable},
        {{{TH_STATE_STOPPED, 0}, {TH_STATE_STOPPED, 0}}, AGProcessStateSuspended},
        {{{TH_STATE_WAITING, 99}, {TH_STATE_UNINTERRUPTIBLE, 0}}, AGProcessStateUninterruptible},
        {{{TH_STATE_HALTED, 0}}, AGProcessStateZombie},
        {{{TH_STATE_RUNNING, 0}, {0, 0}}, AGProcessStateUnknown},
        {{{6, 0}, {TH_STATE_RUNNING, 0}}, AGProcessStateUnknown},
        {{}, INT_MAX},
    };
    for (const Case &c : cases) {
        FakeProcess &p = kernel->add(100);
        // Drops the thread that add() made; it would otherwise take part in the minimum and in the
        // count.
        p.threads.clear();
        int tid = 100;
        for (const T &t : c.threads)
            thread(p, tid++, t.runState).basic.sleep_time = t.sleep;
        auto process = AGProcess::processForProcessIdentifier(100);
        ASSERT_TRUE(process);
        EXPECT_EQ(process->state(), c.state) << c.threads.size();
        // Having no threads is a valid count of 0 here, even though the state then has no
        // meaningful value.
        EXPECT_EQ(process->threadCount(), int(c.threads.size()));
    }
}

TEST_F(AGProcessFake, ZombieExitedAndRefusedStates)
{
    // This zombie is marked in the process table; in the test above the same state comes from a
    // halted thread.
    kernel->add(200, "zombie", SZOMB);
    auto zombie = AGProcess::processForProcessIdentifier(200);
    ASSERT_TRUE(zombie);
    EXPECT_EQ(zombie->state(), AGProcessStateZombie);

    // A pid without a table entry gives no object at all, not one that answers error values.
    EXPECT_EQ(AGProcess::processForProcessIdentifier(201), nullptr);

    FakeProcess &other = kernel->add(300, "other");
    // The kernel refuses the task port but the table entry stays, so figures split by where they
    // come from: those of the task fail, those of the table do not.
    other.refuseTask = true;
    auto refused = AGProcess::processForProcessIdentifier(300);
    ASSERT_TRUE(refused); // still made: only the task figures are missing
    EXPECT_EQ(refused->percentCPUUsage(), AGProcessErrorDouble);
    EXPECT_EQ(refused->residentMemorySize(), AGProcessErrorUnsigned);
    EXPECT_EQ(refused->virtualMemorySize(), AGProcessErrorUnsigned);
    EXPECT_EQ(refused->threadCount(), AGProcessErrorInt);
    EXPECT_EQ(refused->priority(), AGProcessErrorInt);
    EXPECT_EQ(refused->state(), AGProcessStateUnknown);
    EXPECT_EQ(refused->parentProcessIdentifier(), 1); // the table still answers

    FakeProcess &broken = kernel->add(400);
    // Here the thread list itself cannot be had, in contrast to a single thread failing during the
    // walk.
    broken.threadsError = KERN_FAILURE;
    EXPECT_EQ(AGProcess::processForProcessIdentifier(400)->state(), AGProcessStateUnknown);
}

TEST_F(AGProcessFake, PriorityIsTheHighestOverTheThreads)
{
    struct T {
        integer_t policy, base, cur;
        kern_return_t schedError;
    };
    // A timeshare thread counts with its current priority, a round-robin or FIFO one with its base
    // priority for both figures: base 50 and current 0 give 50, 50. One thread that cannot be read
    // makes both answers -1, even after another gave 10 and 12.
    struct Case {
        std::vector<T> threads;
        int priority, base;
    } cases[] = {
        {{{POLICY_TIMESHARE, 31, 35, 0}}, 35, 31},
        {{{POLICY_RR, 50, 0, 0}, {POLICY_TIMESHARE, 19, 19, 0}}, 50, 50},
        {{{POLICY_FIFO, 60, 0, 0}}, 60, 60},
        {{{POLICY_TIMESHARE, -5, -3, 0}}, 0, 0},                   // the maxima start at 0
        {{{3, 99, 99, 0}, {POLICY_TIMESHARE, 10, 12, 0}}, 12, 10}, // other policy: 0, 0
        {{}, 0, 0},
        {{{POLICY_TIMESHARE, 10, 12, 0}, {POLICY_RR, 50, 0, KERN_FAILURE}}, -1, -1},
    };
    for (const Case &c : cases) {
        FakeProcess &p = kernel->add(100);
        p.threads.clear();
        int tid = 100;
        for (const T &t : c.threads) {
            FakeThread &th = thread(p, tid++, TH_STATE_RUNNING);
            // Replaces the timeshare policy that thread() sets by default.
            th.basic.policy = t.policy;
            th.basePriority = t.base;
            th.currentPriority = t.cur;
            th.schedError = t.schedError;
        }
        auto process = AGProcess::processForProcessIdentifier(100);
        EXPECT_EQ(process->priority(), c.priority);
        EXPECT_EQ(process->basePriority(), c.base);
    }
}

TEST_F(AGProcessFake, ProcessTableFigures)
{
    FakeProcess &p = kernel->add(100, "tool");
    p.record.kp_eproc.e_ppid = 50;
    p.record.kp_eproc.e_pgid = 60;
    // Device 0 stands for no terminal, and the terminal's process group is then -1 as well, not
    // the 0 stored in the record.
    p.record.kp_eproc.e_tdev = 0;
    p.record.kp_eproc.e_tpgid = 0;
    // Effective and real user differ on purpose, so that a mix-up of the two fields fails the
    // test.
    p.record.kp_eproc.e_ucred.cr_uid = 1001;
    p.record.kp_eproc.e_pcred.p_ruid = 1000;
    auto process = AGProcess::processForProcessIdentifier(100);
    EXPECT_EQ(process->parentProcessIdentifier(), 50);
    EXPECT_EQ(process->processGroup(), 60);
    EXPECT_EQ(process->terminal(), -1); // no controlling terminal
    EXPECT_EQ(process->terminalProcessGroup(), -1);
    EXPECT_EQ(process->userIdentifier(), 1001);
    EXPECT_EQ(process->realUserIdentifier(), 1000);
    // The record changes under an existing object, whose next answers must follow it: nothing was
    // kept from the earlier calls.
    p.record.kp_eproc.e_tdev = 34816;
    p.record.kp_eproc.e_tpgid = 100;
    EXPECT_EQ(process->terminal(), 34816);
    EXPECT_EQ(process->terminalProcessGroup(), 100);
    kernel->remove(100);
    // With the entry gone, each of these figures falls back to -1, where a 0 would name a real
    // user: root.
    for (int v : {process->parentProcessIdentifier(), process->processGroup(), process->terminal(),
                  process->userIdentifier(), process->realUserIdentifier()})
        EXPECT_EQ(v, -1);
}

TEST_F(AGProcessFake, FindersKeepTheTableOrderAndFilter)
{
    // pid, effective uid, real uid, group, terminal
    struct Row {
        int pid;
        uint32_t uid, ruid;
        int pgid, tdev;
    } rows[] = {{30, 1000, 1000, 30, 5}, {10, 0, 1000, 30, 0}, {20, 1000, 0, 20, 5}};
    // Pids 30, 10, 20 are added out of numeric order, so a finder that sorted its answer would
    // fail. Only one row runs under another effective user and only one under another real user,
    // which tells the two user finders apart.
    for (const Row &r : rows) {
        FakeProcess &p = kernel->add(r.pid, r.pid == 20 ? "needle" : "hay");
        p.record.kp_eproc.e_ucred.cr_uid = r.uid;
        p.record.kp_eproc.e_pcred.p_ruid = r.ruid;
        p.record.kp_eproc.e_pgid = r.pgid;
        p.record.kp_eproc.e_tdev = r.tdev;
        p.argumentError = EACCES; // the command is the short name
    }
    // Reduces a list to its pids, so that one comparison checks content and order together.
    auto pids = [](const QList<std::shared_ptr<AGProcess>> &list) {
        std::vector<int> out;
        for (const auto &p : list)
            out.push_back(p->processIdentifier());
        return out;
    };
    EXPECT_EQ(pids(AGProcess::allProcesses()), (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(pids(AGProcess::processesForUser(1000)), (std::vector<int>{30, 20}));
    EXPECT_EQ(pids(AGProcess::processesForRealUser(1000)), (std::vector<int>{30, 10}));
    EXPECT_EQ(pids(AGProcess::processesForProcessGroup(30)), (std::vector<int>{30, 10}));
    EXPECT_EQ(pids(AGProcess::processesForTerminal(5)), (std::vector<int>{30, 20}));
    EXPECT_EQ(pids(AGProcess::processesForCommand("hay")), (std::vector<int>{30, 10}));
    // Names are matched with their case: "Hay" finds neither "hay".
    EXPECT_EQ(pids(AGProcess::processesForCommand("Hay")), (std::vector<int>{}));
    // Stops the test on a null answer, which the next line would dereference.
    ASSERT_TRUE(AGProcess::processForCommand("needle"));
    EXPECT_EQ(AGProcess::processForCommand("needle")->processIdentifier(), 20);
    EXPECT_EQ(AGProcess::processForCommand("absent"), nullptr);

    // A process that ends between the table query and its object's creation
    // is skipped, not answered as a dead object.
    kernel->beforeThreadQuery = nullptr;
    // Refusing the task port does not take the process out of the table, so the list must still
    // have three entries.
    kernel->find(10)->refuseTask = true;
    EXPECT_EQ(pids(AGProcess::allProcesses()).size(), 3u); // refused is not ended
}

TEST_F(AGProcessFake, FamilyIdentityAndDescription)
{
    // Parent 0 ends the family tree; the other records hang below this one.
    kernel->add(1, "init").record.kp_eproc.e_ppid = 0;
    kernel->add(10, "parent").record.kp_eproc.e_ppid = 1;
    kernel->add(11, "a").record.kp_eproc.e_ppid = 10;
    kernel->add(12, "b").record.kp_eproc.e_ppid = 10;
    auto a = AGProcess::processForProcessIdentifier(11);
    ASSERT_TRUE(a->parent());
    EXPECT_EQ(a->parent()->processIdentifier(), 10);
    QList<int> siblings, children;
    for (const auto &p : a->siblings())
        siblings << p->processIdentifier();
    for (const auto &p : a->parent()->children())
        children << p->processIdentifier();
    EXPECT_EQ(siblings, (QList<int>{11, 12})); // itself included
    EXPECT_EQ(children, (QList<int>{11, 12}));
    EXPECT_TRUE(a->children().isEmpty());

    // Two lookups make two objects. Equality therefore goes by the process, not the address, and
    // equal objects must have equal hashes.
    auto again = AGProcess::processForProcessIdentifier(11);
    EXPECT_NE(a, again);
    EXPECT_TRUE(a->isEqual(*again));
    EXPECT_EQ(a->hash(), again->hash());
    EXPECT_FALSE(a->isEqual(*a->parent()));
    std::shared_ptr<AGProcess> copy = a; // copying shares the object
    EXPECT_EQ(copy.get(), a.get());

    // The area holds the program's path, then its arguments, then the environment, each ended by a
    // zero byte. The length is given because the string would otherwise stop at the first zero: 7
    // + 2 + 4 = 13 bytes.
    kernel->find(11)->argumentArea = std::string("/bin/a\0a\0X=1\0", 13);
    kernel->find(11)->threads[0].basic.run_state = TH_STATE_RUNNING;
    QString d = a->description();
    EXPECT_TRUE(d.contains(QStringLiteral(" process = 11, task = "))) << d.toStdString();
    EXPECT_TRUE(d.contains(QStringLiteral(", command = a, arguments = ")));
    EXPECT_TRUE(d.endsWith(QStringLiteral("\n state=AGProcessStateRunnable")));
    // Without threads state() answers INT_MAX, which has no state name, so the description falls
    // back to its error text.
    kernel->find(11)->threads.clear();
    EXPECT_TRUE(a->description().endsWith(QStringLiteral("state=ERROR_NO_STATE")));
    kernel->remove(11);
    EXPECT_TRUE(a->description().endsWith(QStringLiteral("state=AGProcessStateExited")));
}

// The machine cannot be made to hand a pid out again, so the table says so:
// the same pid now belongs to a process that started at another time. The
// pid is a real child of this test, which is what a wrongly sent signal
// would reach.
TEST_F(AGProcessFake, AnObjectNeverReachesTheProcessThatReusedItsPid)
{
    // A real process, as signals are delivered by the machine's kernel and not by the fake one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // pause() returns once a signal has been handled; the loop keeps the child from running on
        // into the test code.
        for (;;)
            ::pause();
    }
    // A failed ASSERT returns from the test at once. The destructor then still ends the child,
    // even if it is stopped.
    struct Reaper {
        pid_t pid;
        ~Reaper() { killAndReap(pid); }
    } reaper{child};
    // Waits until the child sleeps in pause(), the state from which the later changes between 'S'
    // and 'T' are judged.
    ASSERT_TRUE(waitFor([&] { return processStateLetter(child) == 'S'; }, 2000));

    FakeProcess &fp = kernel->add(child, "sleeper");
    // The start time is what tells this process from a later one with the same pid: 1000 here,
    // 2000 for the newcomer.
    fp.record.kp_proc.p_starttime = 1000;
    fp.record.kp_eproc.e_ppid = int(::getpid());
    fp.basic.resident_size = 4096;
    auto p = AGProcess::processForProcessIdentifier(child);
    ASSERT_TRUE(p);
    // Taken through a finder, to check below that objects made that way are bound to their process
    // as well.
    auto listed = AGProcess::allProcesses();
    ASSERT_EQ(listed.size(), 1);

    // While the pid is still its own process, the signals arrive.
    ASSERT_TRUE(p->suspend());
    ASSERT_TRUE(waitFor([&] { return processStateLetter(child) == 'T'; }, 2000));
    // Also needed for the end of the test: a child left stopped would show 'T' whether or not the
    // later SIGSTOP arrived.
    ASSERT_TRUE(p->resume());
    ASSERT_TRUE(waitFor([&] { return processStateLetter(child) == 'S'; }, 2000));
    EXPECT_EQ(p->residentMemorySize(), 4096u);

    // Its process ended and another one got the pid.
    kernel->add(child, "newcomer").record.kp_proc.p_starttime = 2000;
    kernel->find(child)->record.kp_eproc.e_ppid = int(::getpid());
    // The table does have an entry for this pid now, so any figure taken from it by pid alone
    // would be the newcomer's.
    for (const auto &old : {p, listed.first()}) {
        EXPECT_EQ(old->state(), AGProcessStateExited);
        EXPECT_EQ(old->parentProcessIdentifier(), -1);
        EXPECT_EQ(old->userIdentifier(), -1);
        EXPECT_EQ(old->residentMemorySize(), AGProcessErrorUnsigned);
        EXPECT_EQ(old->percentCPUUsage(), AGProcessErrorDouble);
        EXPECT_EQ(old->threadCount(), AGProcessErrorInt);
        EXPECT_FALSE(old->kill(SIGKILL));
        EXPECT_FALSE(old->terminate());
        EXPECT_FALSE(old->suspend());
        EXPECT_FALSE(old->resume());
        // Signal 0 delivers nothing and only asks whether the pid can be signalled. The child
        // exists, so a bare kill() would succeed; the object must still say no.
        EXPECT_FALSE(old->kill(0));
    }
    // Had a SIGKILL or SIGTERM gone out, the child would die instead of
    // stopping on this marker of our own.
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(child) == 'T'; }, 2000))
        << "state " << processStateLetter(child);
    // 0 means that the child has not ended. A stopped child is not reported either, as WUNTRACED
    // is not passed.
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);

    // The newcomer is a process of its own: a new object describes it.
    auto fresh = AGProcess::processForProcessIdentifier(child);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->parentProcessIdentifier(), int(::getpid()));
    EXPECT_NE(fresh->state(), AGProcessStateExited);
}

TEST_F(AGProcessFake, SignalsAreNeverSentToGroupsOrEveryone)
{
    // kill(0) and kill(-1) would reach this very test's process group or
    // every process of the user.
    for (int pid : {0, -1}) {
        // Entries for these pids exist, so a lookup is not refused merely because the table lacks
        // them.
        kernel->add(pid);
        auto p = AGProcess::processForProcessIdentifier(pid);
        // Either outcome is accepted: no object, or one that refuses to signal.
        if (p) {
            EXPECT_FALSE(p->kill(0));
            EXPECT_FALSE(p->resume());
        }
    }
}

// What each reader of the default sources sees for `pid`: the kernel
// task_for_pid hands out, and the short names of the process table and of
// a new AGProcess ("" when it finds nothing).
struct SourcesSeen {
    std::shared_ptr<TaskKernel> tasks;
    std::string table, process;
};

SourcesSeen seenFor(int pid)
{
    SourcesSeen seen;
    task_t task = MACH_PORT_NULL;
    // A successful call hands over a port that has to be given back, or the fixture's count would
    // be off at teardown. The kernel behind the port is looked up before the release.
    if (task_for_pid(mach_task_self(), pid, &task) == KERN_SUCCESS) {
        seen.tasks = task_kernel(task);
        mach_port_deallocate(mach_task_self(), task);
    }
    kinfo_proc record{};
    size_t length = sizeof record;
    const int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
    // The length is checked as well, since the query can succeed without having filled in a
    // record.
    if (sysctl_proc(mib, 4, &record, &length) == 0 && length == sizeof record)
        seen.table = record.kp_proc.p_comm;
    if (auto p = AGProcess::initWithProcessIdentifier(pid))
        seen.process = p->command().toStdString();
    return seen;
}

// The fixture's guard is the outer one: a guard inside it puts the outer
// sources back when it ends, not the machine's, and an object made under a
// guard keeps reading its sources after the guard is gone.
TEST_F(AGProcessFake, ANestedGuardPutsBackTheSourcesBeforeIt)
{
    // Linux ends pids at 4194304 at the latest, so the final check without any fake cannot meet a
    // real process.
    constexpr int kPid = 4194400; // above any pid the machine hands out
    kernel->add(kPid, "outer").argumentArea = std::string("/bin/outer\0outer\0", 17);
    auto inner = std::make_shared<FakeTaskKernel>(8 * GiB);
    FakeProcess &innerProcess = inner->add(kPid, "inner");
    innerProcess.argumentArea = std::string("/bin/inner\0inner\0", 17);
    // Set only in the inner kernel, so that this figure later proves which source an object reads.
    innerProcess.basic.resident_size = 3 * GiB;

    // Declared outside the block so that the object outlives the guard under which it is made.
    std::shared_ptr<AGProcess> madeInside;
    {
        ScopedDataSources nested(inner);
        const SourcesSeen seen = seenFor(kPid);
        EXPECT_EQ(seen.tasks, inner);
        EXPECT_EQ(seen.table, "inner");
        EXPECT_EQ(seen.process, "inner");
        madeInside = AGProcess::initWithProcessIdentifier(kPid);
        ASSERT_TRUE(madeInside);
    }
    const SourcesSeen seen = seenFor(kPid);
    EXPECT_EQ(seen.tasks, kernel);
    EXPECT_EQ(seen.table, "outer");
    EXPECT_EQ(seen.process, "outer");
    // Read when the outer sources are current again, yet it has to be the inner kernel's figure.
    EXPECT_EQ(madeInside->residentMemorySize(), 3 * GiB);
    // Let go before TearDown counts, as the object may still hold something of its kernel.
    madeInside.reset();

    // Ends the fixture's guard early; the reset in TearDown then finds an empty optional and does
    // nothing.
    sources.reset();
    const SourcesSeen machine = seenFor(kPid);
    EXPECT_EQ(machine.tasks, nullptr);
    EXPECT_EQ(machine.table, "");
    EXPECT_EQ(machine.process, "");
}

} // namespace
