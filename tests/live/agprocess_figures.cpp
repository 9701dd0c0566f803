// SPDX-License-Identifier: MIT
// AGProcess on real processes of the machine, checked against the
// kernel's own tools: spinning and idle children, resident size against
// ps, stopped, zombie and ended processes, and the family against ps.

#include "Lib/AGProcess.h"
#include "support/ProcessHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kHelpers = QStringLiteral(MARVANE_HELPERS_DIR);

// The first number `ps -o <field>= -p <pid>` prints, or -1.
long ps(const char *field, pid_t pid)
{
    char cmd[96];
    std::snprintf(cmd, sizeof cmd, "ps -o %s= -p %d", field, int(pid));
    FILE *f = ::popen(cmd, "r");
    if (!f)
        return -1;
    long v = -1;
    if (std::fscanf(f, "%ld", &v) != 1)
        v = -1;
    ::pclose(f);
    return v;
}

// A child that is cleaned up however the test ends.
struct Child {
    pid_t pid;
    explicit Child(pid_t p) : pid(p) {}
    ~Child()
    {
        if (pid > 0)
            killAndReap(pid);
    }
};

pid_t startHelper(const char *name, const QStringList &args = {})
{
    pid_t pid = spawnProcess(kHelpers + QLatin1Char('/') + QLatin1String(name), args);
    // Running the helper, not the forked copy of the test that precedes exec.
    waitFor(
        [&] {
            return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))
                .endsWith(QLatin1String(name));
        },
        2000);
    return pid;
}

// Processor seconds the kernel has counted for the process, and the clock.
struct CpuClock {
    double cpu = -1.0, wall = 0.0;
    static CpuClock read(pid_t pid)
    {
        CpuClock c;
        clockid_t id;
        timespec ts{};
        if (clock_getcpuclockid(pid, &id) == 0 && clock_gettime(id, &ts) == 0)
            c.cpu = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        c.wall = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        return c;
    }
};

// The share over about half a second, as the process list reads it, and
// the share the kernel's own accounting gives over the same half second: on
// a busy machine a spinner gets less than its processors, and the figure
// must follow what it really got.
struct Shares {
    double read, kernel;
};
Shares shareOverHalfASecond(AGProcess &p, pid_t pid)
{
    p.percentCPUUsage();
    const CpuClock before = CpuClock::read(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double read = p.percentCPUUsage();
    const CpuClock after = CpuClock::read(pid);
    return {read, (after.cpu - before.cpu) / (after.wall - before.wall)};
}

TEST(AGProcessLive, SpinningAndIdleChildren)
{
    struct Case {
        const char *helper;
        QStringList args;
        double share, tolerance;
    } cases[] = {
        {"spin_threads", {"1"}, 1.0, 0.1},
        {"spin_threads", {"2", "3"}, 2.0, 0.2},
        {"idle_sleep", {}, 0.0, 0.02},
    };
    for (const Case &c : cases) {
        Child child(startHelper(c.helper, c.args));
        auto p = AGProcess::processForProcessIdentifier(child.pid);
        ASSERT_TRUE(p);
        const Shares shares = shareOverHalfASecond(*p, child.pid);
        const double share = shares.read;
        SCOPED_TRACE(c.helper + (" " + c.args.join(' ').toStdString()));
        EXPECT_NEAR(share, shares.kernel, c.tolerance);
        // A spinner really spins, however busy the machine; a sleeper sleeps.
        if (c.share > 0.0) {
            EXPECT_GT(shares.kernel, 0.25 * c.share);
        } else {
            EXPECT_LT(shares.kernel, 0.02);
        }
        // Readings microseconds apart repeat the figure rather than divide
        // almost nothing by almost nothing.
        EXPECT_EQ(p->percentCPUUsage(), share);
        EXPECT_GE(p->totalCPUTime(), 0.0);
        // A spinner's times move between two reads: the total read between
        // two sums lies between them (the kernel keeps both times monotonic).
        const double before = p->userCPUTime() + p->systemCPUTime();
        const double total = p->totalCPUTime();
        const double after = p->userCPUTime() + p->systemCPUTime();
        EXPECT_GE(total, before - 1e-6);
        EXPECT_LE(total, after + 1e-6);
    }
}

TEST(AGProcessLive, ResidentSizeAgreesWithPs)
{
    Child child(startHelper("idle_sleep", {"64"}));
    // Wait until the memory is touched: the helper sleeps only once it is
    // done, so the two readings below cannot straddle its growth.
    ASSERT_TRUE(waitFor(
        [&] { return processStateLetter(child.pid) == 'S' && ps("rss", child.pid) > 60 * 1024; },
        3000));
    auto p = AGProcess::processForProcessIdentifier(child.pid);
    ASSERT_TRUE(p);
    const double ours = double(p->residentMemorySize());
    const double theirs = double(ps("rss", child.pid)) * 1024.0;
    EXPECT_NEAR(ours, theirs, theirs * 0.05);
    EXPECT_GE(p->virtualMemorySize(), p->residentMemorySize());
    EXPECT_GT(p->percentMemoryUsage(), 0.0);
    EXPECT_LT(p->percentMemoryUsage(), 1.0);
}

// A process that made itself non-dumpable (password managers and key
// agents do) closes its memory map even to its owner, but not its sizes:
// its resident size must still be read, not reported as the error value.
// Root reads every map, so the owner here is "nobody" when we are root;
// the check runs in a forked child that answers through its exit status.
TEST(AGProcessLive, ResidentSizeOfANonDumpableProcess)
{
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        int ready[2];
        if (::pipe(ready) != 0)
            ::_exit(11);
        const pid_t target = ::fork();
        if (target == 0) {
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            const size_t bytes = 32u << 20;
            // Touched through a volatile pointer: an optimiser may drop a
            // malloc and memset whose memory is never read again.
            volatile char *block = static_cast<char *>(std::malloc(bytes));
            for (size_t i = 0; block && i < bytes; i += 4096)
                block[i] = 1;
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char c;
        if (target < 0 || ::read(ready[0], &c, 1) != 1)
            ::_exit(12);
        int code = 0;
        auto p = AGProcess::processForProcessIdentifier(target);
        if (!p) {
            code = 13;
        } else {
            const uint64_t rss = p->residentMemorySize();
            if (rss == AGProcessErrorUnsigned || rss < (32u << 20))
                code = 14;
            else if (p->virtualMemorySize() < rss)
                code = 15;
        }
        ::kill(target, SIGKILL);
        ::waitpid(target, nullptr, 0);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12 set-up, 13 no object, 14 resident size, 15 virtual";
}

int openDescriptors()
{
    // Descriptors of directories show as links to folders: count them all.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// The finders list every process of the machine, hundreds of them; near
// the descriptor limit they must still list them all rather than lose the
// ones that found no descriptor. The limit is lowered in a forked child,
// which answers through its exit status.
TEST(AGProcessLive, FindersNeedNoDescriptorPerProcess)
{
    std::list<Child> sleepers; // never moved: each kills its own child once
    for (int i = 0; i < 24; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;)
                ::pause();
        }
        sleepers.emplace_back(pid);
    }
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        const int open = openDescriptors();
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(open + 12);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(10);
        const auto all = AGProcess::allProcesses();
        QList<int> pids;
        for (const auto &p : all)
            pids << p->processIdentifier();
        for (const Child &c : sleepers)
            if (!pids.contains(int(c.pid)))
                ::_exit(11);
        if (!pids.contains(int(::getpid())))
            ::_exit(12);
        // Holding the whole list costs no descriptors.
        if (openDescriptors() > open + 1)
            ::_exit(13);
        // Their figures can still be asked, a few at a time.
        for (const auto &p : all)
            if (p->processIdentifier() == int(sleepers.front().pid) &&
                p->state() != AGProcessStateSleeping)
                ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 set-up, 11 a child missing, 12 the checker missing, 13 descriptors held, 14 state";
}

TEST(AGProcessLive, StoppedZombieAndEndedProcesses)
{
    Child child(startHelper("idle_sleep"));
    ASSERT_TRUE(waitFor([&] { return processStateLetter(child.pid) == 'S'; }, 2000));
    auto p = AGProcess::processForProcessIdentifier(child.pid);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->state(), AGProcessStateSleeping);
    EXPECT_EQ(p->threadCount(), 1);
    ASSERT_TRUE(p->suspend());
    ASSERT_TRUE(waitFor([&] { return processStateLetter(child.pid) == 'T'; }, 2000));
    EXPECT_EQ(p->state(), AGProcessStateSuspended);
    ASSERT_TRUE(p->resume());
    ASSERT_TRUE(waitFor([&] { return processStateLetter(child.pid) == 'S'; }, 2000));
    EXPECT_EQ(p->state(), AGProcessStateSleeping);

    // A zombie: ended, not yet reaped.
    pid_t z = ::fork();
    if (z == 0)
        ::_exit(0);
    Child zombie(z);
    ASSERT_TRUE(waitFor([&] { return processStateLetter(z) == 'Z'; }, 2000));
    auto zp = AGProcess::processForProcessIdentifier(z);
    ASSERT_TRUE(zp);
    EXPECT_EQ(zp->state(), AGProcessStateZombie);

    // Ended and reaped: the object stays, its figures become error values.
    ASSERT_TRUE(p->kill(SIGKILL));
    int status;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    EXPECT_EQ(p->state(), AGProcessStateExited);
    EXPECT_EQ(p->parentProcessIdentifier(), -1);
    EXPECT_EQ(p->percentCPUUsage(), AGProcessErrorDouble);
    EXPECT_EQ(p->residentMemorySize(), AGProcessErrorUnsigned);
    EXPECT_EQ(p->threadCount(), AGProcessErrorInt);
    EXPECT_FALSE(p->kill(0));
    EXPECT_EQ(AGProcess::processForProcessIdentifier(p->processIdentifier()), nullptr);
}

TEST(AGProcessLive, FamilyAgreesWithPs)
{
    Child a(startHelper("idle_sleep")), b(startHelper("idle_sleep"));
    auto pa = AGProcess::processForProcessIdentifier(a.pid);
    ASSERT_TRUE(pa);
    EXPECT_EQ(pa->parentProcessIdentifier(), ps("ppid", a.pid));
    EXPECT_EQ(pa->processGroup(), ps("pgid", a.pid));
    ASSERT_TRUE(pa->parent());
    EXPECT_EQ(pa->parent()->processIdentifier(), int(::getpid()));

    QList<int> children, siblings;
    for (const auto &c : AGProcess::currentProcess()->children())
        children << c->processIdentifier();
    for (const auto &s : pa->siblings())
        siblings << s->processIdentifier();
    EXPECT_TRUE(children.contains(a.pid) && children.contains(b.pid));
    EXPECT_TRUE(siblings.contains(a.pid) && siblings.contains(b.pid));
    for (int pid : siblings)
        EXPECT_EQ(ps("ppid", pid), long(::getpid())) << pid;

    EXPECT_EQ(pa->command(), QStringLiteral("idle_sleep"));
    EXPECT_EQ(pa->arguments().value(0), kHelpers + QStringLiteral("/idle_sleep"));
    EXPECT_EQ(pa->userIdentifier(), int(::geteuid()));
    EXPECT_TRUE(AGProcess::processesForCommand(QStringLiteral("idle_sleep")).size() >= 2);
}

TEST(AGProcessLive, NicenessBecomesALowerPriority)
{
    Child child(startHelper("idle_sleep"));
    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(child.pid), 10), 0);
    auto p = AGProcess::processForProcessIdentifier(child.pid);
    EXPECT_EQ(p->basePriority(), 9); // 19 - nice
    EXPECT_EQ(p->priority(), 9);
    auto self = AGProcess::currentProcess();
    EXPECT_GT(self->basePriority(), p->basePriority());
}

TEST(AGProcessLive, TheCallingProcessItself)
{
    auto self = AGProcess::currentProcess();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->processIdentifier(), int(::getpid()));
    EXPECT_EQ(self->command(), QStringLiteral("live_agprocess_figures"));
    EXPECT_EQ(self->environment().value(QStringLiteral("PATH")),
              QString::fromLocal8Bit(::getenv("PATH")));
    EXPECT_GE(self->threadCount(), 1);
    EXPECT_EQ(self->state(), AGProcessStateRunnable);
}

} // namespace
