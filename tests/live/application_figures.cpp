// SPDX-License-Identifier: MIT
// An application's figures over the family a stop freezes, on families the
// tests start, checked against what /proc says of the same processes.

#include "core/ApplicationFigures.h"
#include "support/OwnAppScope.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double bootSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double ticksToSeconds(unsigned long long ticks)
{
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

unsigned long long cpuTicks(const std::vector<FamilyMember> &members)
{
    unsigned long long sum = 0;
    for (const FamilyMember &m : members)
        sum += m.cpu;
    return sum;
}

uint64_t pssOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toULongLong() * 1024;
    return 0;
}

std::set<int32_t> pidsOf(const std::vector<FamilyMember> &members)
{
    std::set<int32_t> out;
    for (const FamilyMember &m : members)
        out.insert(int32_t(m.pid));
    return out;
}

class ApplicationFiguresTest : public ::testing::Test
{
protected:
    FamilyReaper reaper;
};

// A parent that idles and busy children and grandchildren: the family's
// share is the sum /proc shows for all of them, the first process alone
// shares nothing, and the memory is the sum of their proportional sizes.
TEST_F(ApplicationFiguresTest, TheFamilyOrTheFirstProcessAloneAgreeWithProc)
{
    const pid_t root = startBusyFamily(
        {QStringLiteral("--no-window"), QStringLiteral("2"), QStringLiteral("1")}, 2);
    ASSERT_GT(root, 0);
    struct Case {
        const char *name;
        bool wholeFamily;
    };
    for (const Case c : {Case{"the whole family", true}, Case{"the first process alone", false}}) {
        SCOPED_TRACE(c.name);
        ApplicationFigures figures;
        const auto expected = [&] {
            return c.wholeFamily ? familyOf(root) : std::vector<FamilyMember>{familyOf(root)[0]};
        };
        // /proc read just outside and just inside the figures' interval: on
        // a loaded machine the reads lie apart, and the figure lies between
        // the least the family can have used over its interval (the inner
        // ticks over the outer time) and the most (the other way round).
        const unsigned long long outerBefore = cpuTicks(expected());
        const double outerFrom = bootSeconds();
        ASSERT_TRUE(figures.sampleShare(int32_t(root), c.wholeFamily));
        const unsigned long long before = cpuTicks(expected());
        const double from = bootSeconds();
        QThread::msleep(1200);
        const unsigned long long after = cpuTicks(expected());
        const double to = bootSeconds();
        const std::optional<double> share = figures.sampleShare(int32_t(root), c.wholeFamily);
        const unsigned long long outerAfter = cpuTicks(expected());
        const double outerTo = bootSeconds();
        ASSERT_TRUE(share);
        const double least = ticksToSeconds(after - before) / (outerTo - outerFrom);
        const double most = ticksToSeconds(outerAfter - outerBefore) / (to - from);
        // A clock tick per process either side.
        const double tick = ticksToSeconds(2 * expected().size()) / (to - from);
        EXPECT_GE(*share, least - tick) << "against /proc's " << least << " to " << most;
        EXPECT_LE(*share, most + tick) << "against /proc's " << least << " to " << most;
        if (c.wholeFamily) {
            EXPECT_GT(*share, 1.0) << "five busy processes: more than one can use";
        }

        std::set<int32_t> listed;
        for (const FamilyProcess &p : figures.processes(int32_t(root), c.wholeFamily)) {
            listed.insert(p.pid);
            EXPECT_FALSE(p.name.empty());
            EXPECT_TRUE(p.state == 'R' || p.state == 'S') << p.state;
            EXPECT_GE(p.processorShare, 0.0);
        }
        EXPECT_EQ(listed, pidsOf(expected()));

        const std::optional<uint64_t> memory = figures.sampleMemory(int32_t(root), c.wholeFamily);
        ASSERT_TRUE(memory);
        uint64_t pss = 0;
        for (const FamilyMember &m : expected())
            pss += pssOf(m.pid);
        EXPECT_NEAR(double(*memory), double(pss), double(pss) * 0.05);
        uint64_t perProcess = 0;
        for (const FamilyProcess &p : figures.processes(int32_t(root), c.wholeFamily))
            perProcess += p.memoryBytes;
        EXPECT_EQ(perProcess, *memory) << "the rows' processes add up to the row";
    }
    EXPECT_FALSE(ApplicationFigures().sampleShare(-5, true)) << "no such process";
}

// Each process's own share over a sample, against /proc over the same
// interval: a threaded process, a child that was busy before the first
// sample and idles since, an idle one, and one that starts between samples.
TEST_F(ApplicationFiguresTest, EachProcessesShareIsItsOwnGrowthSinceThePreviousSample)
{
    const QString spin = QStringLiteral(MARVANE_HELPERS_DIR "/spin_threads");
    const pid_t root = spawnProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("'%1' 2 3 & "
                        "sh -c 'end=$(($(date +%s) + 1)); while [ $(date +%s) -lt $end ]; do :; "
                        "done; exec sleep 100000' & "
                        "sleep 100000 & sleep 2; '%1' 1 & wait")
             .arg(spin)});
    ASSERT_GT(root, 0);
    ASSERT_TRUE(waitFor([&] { return descendantsOf(root).size() >= 4; }, 5000));
    // The busy-then-idle child has gone to sleep by now.
    QThread::msleep(1300);
    ApplicationFigures figures;
    const auto ticksNow = [&] {
        std::map<int32_t, unsigned long long> out;
        for (const FamilyMember &m : familyOf(root))
            out[int32_t(m.pid)] = m.cpu;
        return out;
    };
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true)); // the first: over each life
    std::map<int32_t, unsigned long long> before = ticksNow();
    double from = bootSeconds();
    bool sawLateMember = false;
    for (int sample = 1; sample <= 3; ++sample) {
        SCOPED_TRACE(sample);
        QThread::msleep(1100);
        const std::optional<double> share = figures.sampleShare(int32_t(root), true);
        const std::map<int32_t, unsigned long long> after = ticksNow();
        const double to = bootSeconds();
        ASSERT_TRUE(share);
        double sum = 0.0;
        for (const FamilyProcess &p : figures.processes(int32_t(root), true)) {
            SCOPED_TRACE(p.pid);
            if (!after.count(p.pid))
                continue;
            const bool late = !before.count(p.pid);
            sawLateMember = sawLateMember || late;
            const double proc =
                ticksToSeconds(after.at(p.pid) - (late ? 0 : before.at(p.pid))) / (to - from);
            EXPECT_NEAR(p.processorShare, proc, 0.06 + proc * 0.06)
                << p.name << (late ? ", started since the previous sample" : "");
            sum += p.processorShare;
        }
        EXPECT_NEAR(*share, sum, 0.06) << "the row is its processes' sum";
        EXPECT_GT(*share, 1.5) << "two busy threads at least";
        before = after;
        from = to;
    }
    EXPECT_TRUE(sawLateMember) << "a process started between two samples was listed";
}

// A member that forks once the family is known: the child joins at the
// next look. The fork gives out a pid, as the machine's other processes do
// all the time, so the table may be kept and the members' children files
// read instead: the new child must still be found.
TEST_F(ApplicationFiguresTest, AChildForkedAfterTheFirstLookJoinsAtTheNextOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString go = dir.filePath(QStringLiteral("go"));
    // Builtins only until the file appears: no process comes or goes.
    const pid_t root = spawnProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while [ ! -e \"$0\" ]; do :; done; sleep 100000 & wait"), go});
    ASSERT_GT(root, 0);
    ApplicationFigures figures;
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true));
    ASSERT_EQ(figures.processes(int32_t(root), true).size(), 1u);
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return descendantsOf(root).size() == 1; }, 5000));
    const int32_t child = int32_t(descendantsOf(root).front().pid);
    EXPECT_TRUE(waitFor(
        [&] {
            figures.sampleShare(int32_t(root), true);
            const std::vector<FamilyProcess> now = figures.processes(int32_t(root), true);
            return std::any_of(now.begin(), now.end(),
                               [&](const FamilyProcess &p) { return p.pid == child; });
        },
        3000, 100))
        << "the child " << child << " never joined";
}

// A member that idles through several looks, then forks a busy child and
// waits for it: the child joins the family, and the time it spent reaches
// the application (through the parent once it has ended, which for the
// first process alone is all of it), although the parent's own figures
// stood still at the looks before.
TEST_F(ApplicationFiguresTest, AMemberIdleAtEarlierLooksStillBringsItsChildAndItsTime)
{
    struct Case {
        const char *name;
        bool wholeFamily;
    };
    for (const Case c : {Case{"the whole family", true}, Case{"the first process alone", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        const QString stop = dir.filePath(QStringLiteral("stop"));
        // Asleep on the fifo until the test writes to it; then a child spins
        // until the stop file appears, and the parent waits for it.
        const pid_t root = spawnProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("read x <\"$0\"; sh -c 'while [ ! -e \"$0\" ]; do :; done' \"$1\" & "
                            "wait; read x <\"$0\""),
             QFile::decodeName(fifo), stop});
        ASSERT_GT(root, 0);
        ApplicationFigures figures;
        ASSERT_TRUE(figures.sampleShare(int32_t(root), c.wholeFamily));
        // The family's running time and the time of the children it waited for.
        const auto total = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(root));
            stat.open(QIODevice::ReadOnly);
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            const std::vector<FamilyMember> f = familyOf(root);
            return fields.value(13).toULongLong() + fields.value(14).toULongLong() +
                   (c.wholeFamily ? cpuTicks(f) : cpuTicks({f.front()}));
        };
        double counted = 0.0, last = bootSeconds();
        const auto sample = [&] {
            const std::optional<double> share = figures.sampleShare(int32_t(root), c.wholeFamily);
            const double now = bootSeconds();
            if (share)
                counted += *share * (now - last);
            last = now;
            return share.has_value();
        };
        // Past two refresh intervals of looks at an idle family.
        for (int i = 0; i < 12; ++i) {
            QThread::msleep(200);
            ASSERT_TRUE(sample());
        }
        ASSERT_EQ(figures.processes(int32_t(root), c.wholeFamily).size(), 1u);
        unsigned long long before = total();
        counted = 0.0;
        {
            QFile writer(QFile::decodeName(fifo));
            ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
            writer.write("go\n");
        }
        ASSERT_TRUE(waitFor([&] { return descendantsOf(root).size() == 1; }, 5000));
        if (c.wholeFamily) {
            const int32_t child = int32_t(descendantsOf(root).front().pid);
            EXPECT_TRUE(waitFor(
                [&] {
                    sample();
                    const std::vector<FamilyProcess> now = figures.processes(int32_t(root), true);
                    return std::any_of(now.begin(), now.end(),
                                       [&](const FamilyProcess &p) { return p.pid == child; });
                },
                3000, 200))
                << "the child " << child << " never joined";
            // Until its joining the child's time is not the application's.
            before = total();
            counted = 0.0;
        }
        QThread::msleep(500);
        ASSERT_TRUE(sample());
        QFile(stop).open(QIODevice::WriteOnly);
        ASSERT_TRUE(waitFor([&] { return descendantsOf(root).empty(); }, 5000));
        // The looks after the parent waited for the child.
        for (int i = 0; i < 12; ++i) {
            QThread::msleep(200);
            ASSERT_TRUE(sample());
        }
        const double proc = ticksToSeconds(total() - before);
        EXPECT_GT(proc, 0.3) << "the child spun for half a second at least";
        EXPECT_NEAR(counted, proc, 0.15 * proc + 0.1)
            << "processor seconds, against /proc's " << proc;
    }
}

// Children that fork, run for less than the family's lookup interval and
// exit: every share stays at or above zero, and their time still reaches
// the application through the parent that waits for them.
TEST_F(ApplicationFiguresTest, ProcessesThatComeAndGoBetweenSamplesKeepTheShareRight)
{
    const pid_t root =
        spawnProcess(QStringLiteral(MARVANE_HELPERS_DIR "/churn_family"), {QStringLiteral("70")});
    ASSERT_GT(root, 0);
    ASSERT_TRUE(waitFor([&] { return !descendantsOf(root).empty(); }, 5000));
    ApplicationFigures figures;
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true));
    const auto total = [&] {
        const std::vector<FamilyMember> f = familyOf(root);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(root));
        stat.open(QIODevice::ReadOnly);
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // The children it waited for (cutime + cstime) and those still running.
        return fields.value(13).toULongLong() + fields.value(14).toULongLong() + cpuTicks(f);
    };
    const unsigned long long before = total();
    const double from = bootSeconds();
    double counted = 0.0, last = from;
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(200);
        const std::optional<double> share = figures.sampleShare(int32_t(root), true);
        const double now = bootSeconds();
        ASSERT_TRUE(share);
        EXPECT_TRUE(std::isfinite(*share) && *share >= 0.0) << "sample " << i << ": " << *share;
        counted += *share * (now - last);
        last = now;
    }
    const double proc = ticksToSeconds(total() - before);
    // The last second's ended children may be counted at the next look.
    EXPECT_NEAR(counted, proc, 0.15 * proc + 1.0) << "processor seconds, against /proc's " << proc;
    EXPECT_GT(counted, 0.5 * (last - from)) << "one child always busy";
}

// The stat files held open for the members are closed once their processes
// have ended: a member that was waited for at the next look, the whole
// family once its first process has gone.
TEST_F(ApplicationFiguresTest, HeldFilesGoWithTheirProcesses)
{
    const pid_t root =
        spawnProcess(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("sleep 100000 & sleep 100000 & wait")});
    ASSERT_GT(root, 0);
    ASSERT_TRUE(waitFor([&] { return descendantsOf(root).size() == 2; }, 5000));
    const std::vector<FamilyMember> children = descendantsOf(root);
    // The pids whose stat files this process holds open now.
    const auto held = [] {
        std::set<int32_t> out;
        QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            const QStringList parts = target.split(QLatin1Char('/'));
            if (parts.size() == 4 && parts[1] == QLatin1String("proc") &&
                parts[3] == QLatin1String("stat"))
                out.insert(parts[2].toInt());
        }
        return out;
    };
    ApplicationFigures figures;
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true));
    for (const FamilyMember &m : familyOf(root))
        EXPECT_TRUE(held().count(int32_t(m.pid))) << m.pid << " is read through a held file";

    ::kill(children[0].pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return descendantsOf(root).size() == 1; }, 5000));
    figures.refreshSoon();
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true));
    EXPECT_FALSE(held().count(int32_t(children[0].pid))) << "an ended member's file";
    EXPECT_TRUE(held().count(int32_t(children[1].pid)));

    ::kill(children[1].pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return descendantsOf(root).empty(); }, 5000));
    killAndReap(root);
    figures.refreshSoon();
    EXPECT_FALSE(figures.sampleShare(int32_t(root), true));
    const std::set<int32_t> left = held();
    for (const FamilyMember &m : children)
        EXPECT_FALSE(left.count(int32_t(m.pid))) << m.pid;
    EXPECT_FALSE(left.count(int32_t(root))) << "the first process's file";
}

// The first process's state through its held file, as a stop or a resume
// from outside leaves it; nothing for an application never sampled or gone.
TEST_F(ApplicationFiguresTest, TheFirstProcesssStateIsReadThroughItsHeldFile)
{
    const pid_t root = spawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("100000")});
    ASSERT_GT(root, 0);
    ApplicationFigures figures;
    EXPECT_FALSE(figures.rootState(int32_t(root), true)) << "never sampled";
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true));
    ASSERT_TRUE(waitFor([&] { return figures.rootState(int32_t(root), true) == 'S'; }, 5000));
    EXPECT_FALSE(figures.rootState(int32_t(root), false)) << "the single process was not sampled";

    ::kill(root, SIGSTOP);
    EXPECT_TRUE(waitFor([&] { return figures.rootState(int32_t(root), true) == 'T'; }, 5000));
    ::kill(root, SIGCONT);
    EXPECT_TRUE(waitFor([&] { return figures.rootState(int32_t(root), true) == 'S'; }, 5000));

    killAndReap(root);
    EXPECT_FALSE(figures.rootState(int32_t(root), true)) << "gone";
}

// An application in a scope of its own: the share is the scope's processor
// time, which keeps the time of processes gone between samples.
TEST_F(ApplicationFiguresTest, AnApplicationInItsOwnScopeIsCountedThroughTheScope)
{
    if (CgroupFreezer::root().isEmpty())
        GTEST_SKIP() << "no cgroup v2 hierarchy is mounted";
    OwnAppScope own;
    if (own.scope.isEmpty())
        GTEST_SKIP() << "this user can make no cgroup v2 group here";
    const pid_t root = own.startFamily();
    ASSERT_TRUE(waitFor([&] { return descendantsOf(root).size() >= 5; }, 5000));
    ApplicationFigures figures;
    const auto usage = [&] {
        QFile f(own.scope + QStringLiteral("/cpu.stat"));
        f.open(QIODevice::ReadOnly);
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("usage_usec "))
                return line.mid(11).toULongLong();
        return 0ull;
    };
    ASSERT_TRUE(figures.sampleShare(int32_t(root), true));
    const unsigned long long before = usage();
    const double from = bootSeconds();
    QThread::msleep(1000);
    const unsigned long long after = usage();
    const double to = bootSeconds();
    const std::optional<double> share = figures.sampleShare(int32_t(root), true);
    ASSERT_TRUE(share);
    EXPECT_TRUE(figures.sharesFromScope(int32_t(root), true));
    const double scope = double(after - before) / 1e6 / (to - from);
    EXPECT_NEAR(*share, scope, 0.05 * scope + 0.05);
    EXPECT_FALSE(figures.sharesFromScope(int32_t(root), false));
}

} // namespace
