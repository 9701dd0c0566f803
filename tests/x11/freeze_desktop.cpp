// SPDX-License-Identifier: MIT
// Whole applications frozen in a real session (private X server, openbox,
// a private bus): the desktop's own processes refused over D-Bus and the
// command line with their reason, a frozen family that survives Marvane's
// SIGKILL unfrozen, a ledger left by a dead Marvane resumed by the next one
// (but never a process that got a reused pid), and a terminal's busy job.
#include "Scripting/MarvaneScriptingTypes.h"
#include "core/FreezeLedger.h"
#include "support/MarvaneSession.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "workspace/x11/X11Session.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True also for an empty family, so a root whose processes are all gone counts as not stopped.
// Compare `allStopped`, which answers false there.
bool noneStopped(pid_t root)
{
    for (const FamilyMember &m : familyOf(root))
        if (m.state == 'T')
            return false;
    return true;
}

// Every member must be in state T. An empty family gives false, so a root that has vanished can't
// pass for a frozen one.
bool allStopped(pid_t root)
{
    // One reading serves both the loop and the empty check, so the two can't see different
    // families.
    const auto family = familyOf(root);
    for (const FamilyMember &m : family)
        if (m.state != 'T')
            return false;
    return !family.empty();
}

// A pid alone can be handed out again, but a pid with its start time names one process. 0 means
// the start could not be read, which lets callers wait for a process to appear.
uint64_t startTicks(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The name in brackets may itself hold spaces and brackets, so splitting the whole line would
    // shift the fields. Everything up to the last bracket is dropped first.
    const QByteArray s = f.readAll();
    // Field 22, the start time, counted after the name's closing bracket.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // The list begins at field 3, the state, so field 22 is at index 22 - 3 = 19. A shorter line
    // gives 0.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

class FreezeDesktop : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        MarvaneSessionTest::SetUp();
        // A skip in the base class returns only from its own `SetUp`, so it has to be asked about
        // here.
        if (!IsSkipped())
            registerMarvaneScriptingTypes();
    }
    // Blocks for up to five seconds and returns the raw reply. A refusal is an error message in
    // it, for the test to judge.
    QDBusMessage stop(pid_t pid)
    {
        return session.bus().connection().call(
            marvaneCall(QStringLiteral("Stop"), {QVariant::fromValue(QList<int>{int(pid)})}),
            QDBus::Block, 5000);
    }
    // Holds only when the session has its runtime folder; the case without one works out its own
    // path.
    QString ledgerPath() const
    {
        return session.home() + QStringLiteral("/runtime/marvane-freeze-ledger");
    }
    FamilyReaper reaper;
};

TEST_F(FreezeDesktop, TheDesktopsProcessesAreRefusedWithTheirReason)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    X11Session x;
    ASSERT_TRUE(x.alive());
    const pid_t server = x.serverPid();
    const pid_t wm = x.windowManagerPid();
    // Asked who owns its own name, the bus answers with the daemon's pid.
    const QDBusReply<uint> daemon =
        session.bus().connection().interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
    ASSERT_TRUE(daemon.isValid());
    const pid_t watchdog = session.process()->waitForBlockedWatchdog(20000);
    // Needs root. It is the last row below, so without root the other rows have already been
    // checked when the test ends.
    const pid_t otherUser = startSleeperAsUser(65534);

    const struct Case {
        const char *name;
        pid_t pid;
        // A fragment looked for both in the D-Bus error and in what the command prints to stderr.
        const char *reason;
    } cases[] = {
        {"Marvane", session.pid(), "Marvane itself"},
        {"its watchdog", watchdog, "Revivall"},
        {"the X server", server, "the X server"},
        {"the window manager", wm, "the window manager"},
        {"the bus daemon", pid_t(daemon.value()), "D-Bus daemon"},
        {"another user's process", otherUser, "another user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 0 or less names no single process, so a failed lookup stops the test here under the
        // case's name.
        ASSERT_GT(c.pid, 0) << "not found (another user needs root)";
        const QDBusMessage reply = stop(c.pid);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QLatin1String(kMarvaneErrorRefused));
        EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.reason)) &&
                    reply.errorMessage().contains(QString::number(c.pid)))
            << qPrintable(reply.errorMessage());

        const CommandResult r = session.command({QStringLiteral("stop"), QString::number(c.pid)});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.constData();
        // Signals take effect a little later; the pause lets a stop sent despite the refusal show
        // up as state T.
        QThread::msleep(50);
        EXPECT_NE(processStateLetter(c.pid), 'T');
    }
    if (otherUser > 0)
        killAndReap(otherUser);
    // An ordinary application is still stopped as before.
    EXPECT_EQ(stop(logo).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) == 'T'; }, 2000));
    ::kill(logo, SIGCONT);
}

// Where the ledger is kept in each environment Marvane may start in: the
// watchdog must find it whether or not the session has a runtime folder
// (over ssh, from startx or cron, in a container it often has none).
struct RuntimeCase {
    // Also ends the test's name, where GoogleTest wants plain letters and digits.
    const char *name;
    bool runtimeDir; // XDG_RUNTIME_DIR set to a private folder
};

// GoogleTest finds this by argument lookup; without it a row would be printed as raw bytes,
// pointer included.
void PrintTo(const RuntimeCase &c, std::ostream *os)
{
    *os << c.name;
}

class FreezeDesktopEnd : public FreezeDesktop, public ::testing::WithParamInterface<RuntimeCase>
{
};

TEST_P(FreezeDesktopEnd, AFamilyFrozenWhenMarvaneIsKilledRunsAgain)
{
    // The fallback folder goes under a temporary folder of the test's own,
    // never the user's /tmp.
    const QString tmp = session.home() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    session.environment.emplace_back("TMPDIR", tmp.toLocal8Bit());
    if (!GetParam().runtimeDir)
        session.environment.emplace_back("XDG_RUNTIME_DIR", QByteArray());
    // Without a runtime folder the path carries the effective user id: for uid 1000 the folder is
    // marvane-runtime-1000.
    const QString ledger =
        GetParam().runtimeDir
            ? ledgerPath()
            : tmp + QStringLiteral("/marvane-runtime-%1/marvane-freeze-ledger").arg(geteuid());

    const pid_t family = client(QStringLiteral(MARVANE_HELPERS_DIR "/busy_family"),
                                {QStringLiteral("4"), QStringLiteral("10")});
    startWith({family});
    // Freezing waits until the family has grown, so the stop meets a whole tree and not a lone
    // root.
    ASSERT_TRUE(waitFor([&] { return descendantsOf(family).size() >= 7; }, 5000));
    // The watchdog has to be in place before the kill, since it alone is left to resume the
    // family.
    ASSERT_GT(session.process()->waitForBlockedWatchdog(20000), 0);
    ASSERT_EQ(stop(family).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitFor([&] { return allStopped(family); }, 2000));
    // Seen to exist now, so that its absence at the end proves a removal.
    EXPECT_TRUE(QFile::exists(ledger)) << session.standardError().constData();

    ::kill(session.pid(), SIGKILL);
    // SIGKILL can't be caught, so Marvane gets no chance to resume anything itself.
    EXPECT_TRUE(waitFor([&] { return noneStopped(family); }, 10000))
        << "still frozen after Marvane's end";
    // Waiting for the watchdogs to end comes first, so the ledger is looked for only once their
    // work is over.
    EXPECT_TRUE(session.process()->waitForWatchdogsToEnd(10000));
    EXPECT_FALSE(QFile::exists(ledger)) << "the watchdog left nothing to resume";
}

INSTANTIATE_TEST_SUITE_P(Environments, FreezeDesktopEnd,
                         ::testing::Values(RuntimeCase{"WithARuntimeFolder", true},
                                           RuntimeCase{"WithoutXdgRuntimeDir", false}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(FreezeDesktop, TheNextMarvaneResumesALedgerLeftByADeadOneButNotAReusedPid)
{
    const pid_t ours = client(QStringLiteral("sleep"), {QStringLiteral("60")});
    const pid_t stranger = client(QStringLiteral("sleep"), {QStringLiteral("60")});
    for (pid_t p : {ours, stranger}) {
        ASSERT_TRUE(waitFor([&] { return startTicks(p) != 0; }, 2000));
        ::kill(p, SIGSTOP);
        ASSERT_TRUE(waitFor([&] { return processStateLetter(p) == 'T'; }, 2000));
    }
    // A child that exits at once supplies the pid of a dead Marvane. `_exit` keeps it from running
    // the test program's exit handlers or flushing its copied buffers.
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    // Until it is reaped the child stays a zombie and its pid still exists.
    waitpid(dead, nullptr, 0);
    // `stranger` holds a pid the dead Marvane froze under an earlier start.
    FreezeEntry a, b;
    // Each entry is a family of one, its root being the process itself.
    a.root = a.pid = int32_t(ours);
    a.rootStart = a.start = startTicks(ours);
    b.root = b.pid = int32_t(stranger);
    // One tick off is enough: if `stranger` started at tick 5000, the ledger says 4999, so the pid
    // matches but the process doesn't.
    b.rootStart = b.start = startTicks(stranger) - 1;
    QDir().mkpath(session.home() + QStringLiteral("/runtime"));
    QFile f(ledgerPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The junk line at the end must be skipped without losing the good entries before it.
    f.write(FreezeLedger::serialize(int32_t(dead), 5, {a, b}) + "signal 1 1 junk 1\n");
    // Closing flushes the ledger to disk before Marvane starts and reads it.
    f.close();

    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    // S is the sleeping state, to which `sleep` returns once continued.
    EXPECT_TRUE(waitFor([&] { return processStateLetter(ours) == 'S'; }, 5000));
    EXPECT_EQ(processStateLetter(stranger), 'T') << "a reused pid is never touched";
    EXPECT_TRUE(session.standardError().contains("skipping malformed line"));
    ::kill(stranger, SIGCONT);
}

TEST_F(FreezeDesktop, StoppingATerminalStopsTheBusyJobInIt)
{
    // The loop never waits for anything, so its processor time grows whenever it isn't stopped.
    const pid_t term = client(QStringLiteral("xterm"),
                              {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("while :; do :; done")});
    startWith({term});
    ASSERT_TRUE(waitFor([&] { return !descendantsOf(term).empty(); }, 5000));
    const CommandResult r = session.command({QStringLiteral("stop"), QString::number(term)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_TRUE(waitFor([&] { return allStopped(term); }, 2000));
    // Taken only after the whole family has stopped, so any later growth in processor time
    // happened while frozen.
    const std::vector<FamilyMember> before = descendantsOf(term);
    QThread::msleep(1000);
    const std::vector<FamilyMember> after = descendantsOf(term);
    // The members are compared index by index below, which needs lists of equal length.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].cpu, before[i].cpu) << "the job used the processor while frozen";
    ASSERT_EQ(session.command({QStringLiteral("resume"), QString::number(term)}).exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return noneStopped(term); }, 2000));
}

} // namespace
