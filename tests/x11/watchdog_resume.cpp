// SPDX-License-Identifier: MIT
// Nothing stays frozen: however Marvane ends, its watchdog resumes every
// launched application. Runs under a real X server with real clients.
#include "core/Engine.h"
#include "support/MarvaneProcess.h"
#include "support/ProcessHelpers.h"
#include "workspace/ProcessLauncher.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A listing is a round of X requests: polled every millisecond for seconds
// it would flood the connection.
constexpr int kListingPollMs = 20;

bool listedByWorkspace(pid_t pid)
{
    for (const QVariantMap &app : Workspace::sharedWorkspace()->launchedApplications())
        if (app.value(NSApplicationProcessIdentifier).toInt() == pid)
            return true;
    return false;
}

class Watchdog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "needs an X server (scripts/run-under-x)";
        config_ = scratch_.path() + QStringLiteral("/config");
        ASSERT_TRUE(QDir().mkpath(config_));
        // What this process itself locks or reads stays in the scratch folder.
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.toLocal8Bit());
        // And the freeze ledger a lock holder of its own keeps.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = scratch_.path() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    void TearDown() override
    {
        for (pid_t p : clients_)
            killAndReap(p);
        // Whatever descends from this test and is still about (a detached
        // launch it never found, for one) goes too: it may hold ctest's pipe.
        for (const QByteArray &marker : markers_)
            for (pid_t p : processesCarrying(marker))
                ::kill(p, SIGKILL);
        if (savedConfig_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig_);
        if (savedRuntime_.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }
    pid_t client(const char *program)
    {
        const pid_t p = spawnProcess(QString::fromLatin1(program));
        clients_.push_back(p);
        return p;
    }
    // Starts the three clients, waits until the workspace lists them, and
    // freezes the first two. Call it under ASSERT_NO_FATAL_FAILURE.
    void startClients()
    {
        stoppedA_ = client("xlogo");
        stoppedB_ = client("xeyes");
        running_ = client("xterm");
        for (pid_t p : {stoppedA_, stoppedB_, running_})
            ASSERT_TRUE(waitFor([p] { return listedByWorkspace(p); }, 20000, kListingPollMs))
                << "client " << p << " never got a window";
        freeze(stoppedA_);
        freeze(stoppedB_);
    }
    static void freeze(pid_t p)
    {
        ASSERT_EQ(::kill(p, SIGSTOP), 0);
        ASSERT_TRUE(waitFor([p] { return processStateLetter(p) == 'T'; }, 5000)) << p;
    }
    bool bothResumed() const
    {
        return processStateLetter(stoppedA_) != 'T' && processStateLetter(stoppedB_) != 'T';
    }
    // A copy of the built bundle without its watchdog tool, for runs where
    // no watchdog may take part (the bundle is relocatable).
    QString bundleWithoutWatchdog()
    {
        const QString copy = scratch_.path() + QStringLiteral("/NoWatchdog/Marvane.app");
        if (QFileInfo::exists(copy))
            return copy;
        QDir().mkpath(QFileInfo(copy).absolutePath());
        if (QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), QStringLiteral(MARVANE_BUNDLE_DIR), copy}) !=
            0)
            return {};
        if (!QFile::remove(copy + QStringLiteral("/Contents/Resources/Revivall")))
            return {};
        return copy;
    }
    // A marker for processes this test starts itself, swept in TearDown.
    QByteArray newMarker()
    {
        markers_.push_back(uniqueTestMarker());
        return markers_.back();
    }
    ScratchDir scratch_;
    QString config_;
    QByteArray savedConfig_, savedRuntime_;
    std::vector<QByteArray> markers_;
    std::vector<pid_t> clients_;
    pid_t stoppedA_ = -1, stoppedB_ = -1, running_ = -1;
};

struct EndCase {
    const char *name;
    int sig;
    bool wholeGroup;
};

// Test names carry the case's name, not its bytes.
void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class WatchdogEnd : public Watchdog, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(WatchdogEnd, StoppedClientsRunAgainOnceMarvaneEnds)
{
    ASSERT_NO_FATAL_FAILURE(startClients());
    MarvaneProcess marvane(config_);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(20000)) << marvane.standardError().constData();
    const pid_t watchdog = marvane.waitForBlockedWatchdog(20000);
    ASSERT_GT(watchdog, 0) << "the watchdog never waited on the lock";
    // The watchdog left Marvane's session and group.
    EXPECT_NE(getsid(watchdog), getsid(marvane.pid()));
    EXPECT_NE(getpgid(watchdog), marvane.pid());
    EXPECT_EQ(processStateLetter(stoppedA_), 'T');

    marvane.signal(GetParam().sig, GetParam().wholeGroup);
    ASSERT_TRUE(marvane.waitForExit(10000));
    const auto ended = Clock::now();
    // Within moments; the bound only keeps a busy machine from failing it.
    EXPECT_TRUE(waitFor([&] { return bothResumed(); }, 5000))
        << "still frozen "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count()
        << " ms after Marvane ended";
    EXPECT_NE(processStateLetter(running_), 'T');
    EXPECT_NE(processStateLetter(running_), 0);
    // The watchdog ends once it has resumed everything.
    EXPECT_TRUE(marvane.waitForWatchdogsToEnd(10000));
}

INSTANTIATE_TEST_SUITE_P(Ends, WatchdogEnd,
                         ::testing::Values(EndCase{"QuitNormally", SIGTERM, false},
                                           EndCase{"Killed", SIGKILL, false},
                                           EndCase{"Crashed", SIGSEGV, false},
                                           EndCase{"CtrlCToTheGroup", SIGINT, true}),
                         [](const auto &row) { return std::string(row.param.name); });

// The watchdog's head start on the lock is for a Marvane that is still
// starting: one that has already ended, during it, has its clients resumed
// at once rather than when the head start would have run out.
TEST_F(Watchdog, AMarvaneEndedDuringTheWatchdogsHeadStartIsCleanedUpAtOnce)
{
    constexpr int kHeadStartMs = 5000;
    ASSERT_NO_FATAL_FAILURE(startClients());
    MarvaneProcess marvane(config_);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(waitFor([&] { return !marvane.watchdogs().empty(); }, 20000, 10))
        << marvane.standardError().constData();
    // The watchdog is at least this old.
    const auto seen = Clock::now();
    const pid_t watchdog = marvane.watchdogs().front();
    ASSERT_TRUE(marvane.waitUntilLocked(kHeadStartMs / 2)) << "Marvane too slow to start";
    // It watches Marvane's end through a pidfd; one still loading when
    // Marvane ended would find a parent that never ends, and wait it out.
    ASSERT_TRUE(waitFor(
        [watchdog] {
            for (const QFileInfo &fd :
                 QDir(QStringLiteral("/proc/%1/fd").arg(watchdog)).entryInfoList(QDir::System))
                if (fd.symLinkTarget().endsWith(QLatin1String("[pidfd]")))
                    return true;
            return false;
        },
        kHeadStartMs / 2, 10))
        << "the watchdog does not watch Marvane";
    marvane.signal(SIGKILL);
    ASSERT_TRUE(marvane.waitForExit(10000));
    ASSERT_TRUE(marvane.waitForWatchdogsToEnd(10000));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - seen).count();
    EXPECT_TRUE(bothResumed());
    // Well inside the head start: a watchdog that waited it out took longer.
    EXPECT_LT(took, kHeadStartMs - 1000) << "the watchdog ended " << took << " ms after it started";
}

TEST_F(Watchdog, ASecondMarvaneWaitsForTheFirst)
{
    MarvaneProcess first(config_), second(config_);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilLocked(20000));
    ASSERT_TRUE(second.start());
    // The second is blocked on the lock, not running beside the first.
    EXPECT_TRUE(second.waitUntilBlockedOnLock(20000));
    EXPECT_FALSE(second.waitUntilLocked(500));
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(10000));
    EXPECT_TRUE(second.waitUntilLocked(20000));
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForExit(10000));
}

// Nothing stays frozen after the Marvane that froze it has gone, whichever
// process takes the lock next: here no watchdog takes part at all, and the
// Marvane that was waiting gets the lock.
TEST_F(Watchdog, AMarvaneThatWaitedForTheLockResumesWhatTheOneBeforeItLeftFrozen)
{
    const QString bundle = bundleWithoutWatchdog();
    ASSERT_FALSE(bundle.isEmpty());
    const pid_t frozen = client("xlogo");
    ASSERT_TRUE(waitFor([frozen] { return listedByWorkspace(frozen); }, 20000, kListingPollMs));
    ASSERT_NO_FATAL_FAILURE(freeze(frozen));

    MarvaneProcess first(config_, bundle), second(config_, bundle);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilLocked(20000)) << first.standardError().constData();
    // Its window is up, so its start-up is past the lock: the first,
    // uncontended start resumed nothing.
    ASSERT_TRUE(waitFor([&] { return listedByWorkspace(first.pid()); }, 20000, kListingPollMs));
    EXPECT_EQ(processStateLetter(frozen), 'T');

    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitUntilBlockedOnLock(20000)) << second.standardError().constData();
    first.signal(SIGKILL);
    ASSERT_TRUE(first.waitForExit(10000));
    ASSERT_TRUE(second.waitUntilLocked(20000)) << second.standardError().constData();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(frozen) != 'T'; }, 10000))
        << "still frozen while the second Marvane holds the lock";
    EXPECT_NE(processStateLetter(frozen), 0);
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForExit(10000));
}

TEST_F(Watchdog, WithoutTheWatchdogToolMarvaneStillRunsAndSaysWhy)
{
    const QString copy = bundleWithoutWatchdog();
    ASSERT_FALSE(copy.isEmpty());
    MarvaneProcess marvane(config_, copy);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(20000)) << marvane.standardError().constData();
    EXPECT_TRUE(waitFor([&] { return marvane.standardError().contains("execv Revivall failed: "); },
                        10000));
    EXPECT_TRUE(
        marvane.standardError().contains("execv Revivall failed: No such file or directory\n"))
        << marvane.standardError().constData();
    EXPECT_FALSE(marvane.waitForExit(500)); // still running
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(10000));
}

struct RefusalCase {
    const char *name;
    QByteArray display; // null: not set at all
    const char *says;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class MarvaneRefusal : public Watchdog, public ::testing::WithParamInterface<RefusalCase>
{
};

// A Marvane that refuses to start leaves no watchdog behind: one would take
// the free lock and resume what the user stopped on purpose.
TEST_P(MarvaneRefusal, ARefusedStartForksNoWatchdog)
{
    MarvaneProcess marvane(config_);
    marvane.setEnvironment("DISPLAY", GetParam().display);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitForExit(20000)) << "Marvane started without a display";
    // Whatever it forked is still there now: a watchdog sleeps first.
    const std::vector<pid_t> left = marvane.descendants();
    for (pid_t p : left)
        ::kill(p, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) left behind, the first named "
                              << processName(left.front()).constData();
    EXPECT_TRUE(WIFEXITED(marvane.exitStatus()) && WEXITSTATUS(marvane.exitStatus()) == 1)
        << marvane.exitStatus();
    EXPECT_TRUE(marvane.standardError().contains(GetParam().says))
        << marvane.standardError().constData();
    EXPECT_FALSE(marvane.standardError().contains("Revivall"));
}

// A display number with neither a server socket nor a lock file.
QByteArray silentDisplay()
{
    for (int n = 700; n < 1000; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return ':' + QByteArray::number(n);
    return ":999";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MarvaneRefusal,
    ::testing::Values(RefusalCase{"NoDisplaySet", QByteArray(), "no X display"},
                      RefusalCase{"ADisplayThatDoesNotAnswer", silentDisplay(), "does not answer"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(Watchdog, AnApplicationMarvaneLaunchedDoesNotHoldTheLock)
{
    // A stand-in for Marvane: takes the lock, launches a client the way the
    // workspace starts an application that is not running, then is killed
    // while that client runs. Not through this process's own workspace
    // object: its X connection would be shared with the forked stand-in,
    // and two writers on one connection garble every later reply. The
    // client is a copy under a path of this test's own; the marker in the
    // stand-in's environment tells it from every other process.
    const QString program = scratch_.path() + QStringLiteral("/launched-client");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/xlogo"), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray marker = newMarker();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        setenv(kTestMarkerVariable, marker.constData(), 1);
        Engine e;
        e.lockOnFile();
        const bool launched = ProcessLauncher::launchDetached(program) > 0;
        char c = launched ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    clients_.push_back(holder); // killed in TearDown whatever happens here
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y') << "the workspace did not launch the client";
    const QString lock = Engine::lockFilePath();
    ASSERT_TRUE(lock.startsWith(config_));
    pid_t launched = -1;
    const bool found = waitFor(
        [&] {
            for (pid_t p : processesCarrying(marker))
                if (p != holder &&
                    QFileInfo(QStringLiteral("/proc/%1/exe").arg(p)).canonicalFilePath() ==
                        QFileInfo(program).canonicalFilePath()) {
                    launched = p;
                    return true;
                }
            return false;
        },
        20000, 10);
    ASSERT_TRUE(found) << "the launched client never appeared";
    EXPECT_NE(getsid(launched), getsid(0)) << "not started in a session of its own";
    clients_.push_back(launched);
    ::kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    std::erase(clients_, holder);
    // The lock is free at once although the launched client still runs.
    EXPECT_TRUE(waitFor([&] { return locksOnFile(lock).empty(); }, 10000));
    EXPECT_NE(processStateLetter(launched), 0);
}

TEST_F(Watchdog, TheInstalledTreeRunsFromWhereverItWasInstalled)
{
    // cmake --install into a scratch prefix, then run the bin/marvane link:
    // the bundle finds its framework and its watchdog relative to itself.
    const QString build = QFileInfo(QStringLiteral(MARVANE_BUNDLE_DIR)).absolutePath();
    const QString prefix = scratch_.path() + QStringLiteral("/prefix");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cmake"), {QStringLiteral("--install"), build,
                                                          QStringLiteral("--prefix"), prefix}),
              0);
    const QString bundle = prefix + QStringLiteral("/lib/Marvane.app");
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/bin/marvane")).canonicalFilePath(),
              QFileInfo(bundle + QStringLiteral("/Contents/bin/Marvane")).canonicalFilePath());
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/applications/marvane.desktop")));
    EXPECT_TRUE(QFileInfo::exists(
        prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/marvane.svg")));

    MarvaneProcess marvane(config_, bundle);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(20000)) << marvane.standardError().constData();
    const pid_t watchdog = marvane.waitForBlockedWatchdog(20000);
    ASSERT_GT(watchdog, 0);
    EXPECT_EQ(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(watchdog)).canonicalFilePath(),
        QFileInfo(bundle + QStringLiteral("/Contents/Resources/Revivall")).canonicalFilePath());
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(10000));
}

TEST_F(Watchdog, ABundlePathTooLongForTheBufferStartsNoWatchdogAndSaysWhy)
{
    QString deep = scratch_.path();
    while (deep.size() < 2100)
        deep += u'/' + QString(200, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString copy = deep + QStringLiteral("/Marvane.app");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                {QStringLiteral("-a"), QStringLiteral(MARVANE_BUNDLE_DIR), copy}),
              0);
    MarvaneProcess marvane(config_, copy);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(20000)) << marvane.standardError().constData();
    EXPECT_TRUE(
        waitFor([&] { return marvane.standardError().contains("Revivall not started"); }, 10000))
        << marvane.standardError().constData();
    EXPECT_FALSE(marvane.standardError().contains("execv Revivall failed"));
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(10000));
}

TEST_F(Watchdog, AWaitingSecondMarvaneEndsOnCtrlC)
{
    MarvaneProcess first(config_), second(config_);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilLocked(20000));
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitUntilBlockedOnLock(20000));
    second.signal(SIGINT, true);
    EXPECT_TRUE(second.waitForExit(10000)) << "the waiting Marvane ignored Ctrl-C";
    EXPECT_FALSE(first.waitForExit(200)) << "the first one is untouched";
    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(10000));
}
} // namespace
