// SPDX-License-Identifier: MIT
// Nothing stays frozen: however Marvane ends, its watchdog resumes every
// launched application. Runs under a real X server with real clients.
#include "Engine.h"
#include "MarvaneProcess.h"
#include "ProcessHelpers.h"
#include "Workspace.h"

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

// Reads the workspace's list anew on each call, so it can be polled.
bool listedByWorkspace(pid_t pid)
{
    for (const QVariantMap &app : Workspace::sharedWorkspace()->launchedApplications())
        if (app.value(NSApplicationProcessIdentifier).toInt() == pid)
            return true;
    return false;
}

// Tests record the clients they start and the watchdogs they find, and TearDown clears up both.
// Marvanes given the same config_ compete for one lock, which is what the tests with two of them
// rely on.
class Watchdog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "needs an X server (scripts/run-under-x)";
        config_ = scratch_.path() + QStringLiteral("/config");
    }
    void TearDown() override
    {
        for (pid_t p : clients_)
            killAndReap(p);
        // Let the watchdogs of this test finish before the next one starts.
        for (pid_t w : watchdogs_)
            waitFor([w] { return processStateLetter(w) == 0; }, 8000);
    }
    pid_t client(const char *program)
    {
        const pid_t p = spawnProcess(QString::fromLatin1(program));
        clients_.push_back(p);
        return p;
    }
    // Starts the three clients, waits until the workspace lists them, and
    // freezes the first two.
    void startClients()
    {
        stoppedA_ = client("xlogo");
        stoppedB_ = client("xeyes");
        running_ = client("xterm");
        // The clients must be listed before they are frozen, because a stopped client can no
        // longer open its window.
        for (pid_t p : {stoppedA_, stoppedB_, running_})
            ASSERT_TRUE(waitFor([p] { return listedByWorkspace(p); }, 5000)) << p;
        ::kill(stoppedA_, SIGSTOP);
        ::kill(stoppedB_, SIGSTOP);
        // SIGSTOP takes effect some time after kill() returns, so the state is awaited.
        ASSERT_TRUE(waitFor([&] { return processStateLetter(stoppedA_) == 'T'; }, 1000));
        ASSERT_TRUE(waitFor([&] { return processStateLetter(stoppedB_) == 'T'; }, 1000));
    }
    bool bothResumed() const
    {
        return processStateLetter(stoppedA_) != 'T' && processStateLetter(stoppedB_) != 'T';
    }
    ScratchDir scratch_;
    QString config_;
    std::vector<pid_t> clients_, watchdogs_;
    pid_t stoppedA_ = -1, stoppedB_ = -1, running_ = -1;
};

// One way for Marvane to end: the signal, and whether its whole process group gets it. The name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct EndCase {
    const char *name;
    int sig;
    bool wholeGroup;
};

class WatchdogEnd : public Watchdog, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(WatchdogEnd, StoppedClientsRunAgainWithinASecondOfMarvanesEnd)
{
    // The test itself freezes the clients, before Marvane starts, so the watchdog has to resume
    // applications that Marvane did not stop.
    startClients();
    MarvaneProcess marvane(config_);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(10000)) << marvane.standardError().constData();
    // Marvane may be signalled only after its watchdog waits on the lock; that wait is how the
    // watchdog learns of the end.
    const pid_t watchdog = marvane.waitForBlockedWatchdog(10000);
    ASSERT_GT(watchdog, 0) << "the watchdog never waited on the lock";
    watchdogs_.push_back(watchdog);
    // The watchdog left Marvane's session and group.
    EXPECT_NE(getsid(watchdog), getsid(marvane.pid()));
    // Marvane's pid is also the number of its process group. A watchdog still in that group would
    // be hit by the Ctrl-C case along with Marvane.
    EXPECT_NE(getpgid(watchdog), marvane.pid());
    // Still frozen with Marvane and its watchdog both up, so a later resume is owed to Marvane's
    // end.
    EXPECT_EQ(processStateLetter(stoppedA_), 'T');

    marvane.signal(GetParam().sig, GetParam().wholeGroup);
    ASSERT_TRUE(marvane.waitForExit(5000));
    // Used for the failure message only; the one-second limit is in waitFor.
    const auto ended = Clock::now();
    EXPECT_TRUE(waitFor([&] { return bothResumed(); }, 1000))
        << "still frozen " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count()
        << " ms after Marvane ended";
    // The third client was never frozen and must come through unharmed: neither stopped nor gone.
    EXPECT_NE(processStateLetter(running_), 'T');
    EXPECT_NE(processStateLetter(running_), 0);
    // The watchdog ends once it has resumed everything.
    EXPECT_TRUE(waitFor([&] { return processStateLetter(watchdog) == 0; }, 3000));
}

// SIGKILL leaves Marvane no chance to clean up, so that case rests on the watchdog alone. The
// lambda names the cases, for example
// Ends/WatchdogEnd.StoppedClientsRunAgainWithinASecondOfMarvanesEnd/Killed.
INSTANTIATE_TEST_SUITE_P(Ends, WatchdogEnd,
                         ::testing::Values(EndCase{"QuitNormally", SIGTERM, false},
                                           EndCase{"Killed", SIGKILL, false},
                                           EndCase{"Crashed", SIGSEGV, false},
                                           EndCase{"CtrlCToTheGroup", SIGINT, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Watchdog, ASecondMarvaneWaitsForTheFirst)
{
    // The shared config_ gives both the same lock file.
    MarvaneProcess first(config_), second(config_);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilLocked(10000));
    ASSERT_TRUE(second.start());
    // The second is blocked on the lock, not running beside the first.
    EXPECT_TRUE(second.waitUntilBlockedOnLock(10000));
    // Here the timeout is the expected result: for half a second more the second must not get the
    // lock.
    EXPECT_FALSE(second.waitUntilLocked(500));
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(5000));
    EXPECT_TRUE(second.waitUntilLocked(2000));
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForExit(5000));
    // The watchdogs' pids were not asked for in this test, so they are found by name for TearDown
    // to wait on.
    for (pid_t w : processesNamed("Revivall"))
        watchdogs_.push_back(w);
}

TEST_F(Watchdog, WithoutTheWatchdogToolMarvaneStillRunsAndSaysWhy)
{
    // The bundle is relocatable: run a copy of it without Revivall.
    const QString copy = scratch_.path() + QStringLiteral("/Marvane.app");
    // -a keeps the links and file modes, which the copy needs to run.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                {QStringLiteral("-a"), QStringLiteral(MARVANE_BUNDLE_DIR), copy}),
              0);
    // Asserted, because a failed removal would leave the watchdog in place and the test without
    // its subject.
    ASSERT_TRUE(QFile::remove(copy + QStringLiteral("/Contents/Resources/Revivall")));
    MarvaneProcess marvane(config_, copy);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(10000)) << marvane.standardError().constData();
    // Waits for the start of the message first, as the error output arrives some time after the
    // lock is taken. The check below then compares it with its reason.
    EXPECT_TRUE(waitFor(
        [&] { return marvane.standardError().contains("execv Revivall failed: "); }, 3000));
    EXPECT_TRUE(marvane.standardError().contains(
        "execv Revivall failed: No such file or directory\n"))
        << marvane.standardError().constData();
    EXPECT_FALSE(marvane.waitForExit(500)); // still running
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(5000));
}

TEST_F(Watchdog, AnApplicationMarvaneLaunchedDoesNotHoldTheLock)
{
    // A stand-in for Marvane: takes the lock, launches a client through the
    // workspace, then is killed while that client runs.
    qputenv("XDG_CONFIG_HOME", config_.toLocal8Bit());
    // The pipe tells the parent when the child has the lock and has asked for the launch. The
    // environment is set before the fork, so both processes work out the same lock path.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    // The child must not return into GoogleTest, or it would run the remaining tests a second
    // time. It pauses until it is killed, and _exit would skip the exit handlers it shares with
    // the parent.
    if (holder == 0) {
        Engine e;
        e.lockOnFile();
        Workspace::sharedWorkspace()->launchApplication(QStringLiteral("/usr/bin/xlogo"));
        char c = 'x';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    clients_.push_back(holder); // killed in TearDown whatever happens here
    char c;
    // Blocks until the child's byte arrives, so the lock was taken before the search below begins.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const QString lock = Engine::lockFilePath();
    pid_t launched = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            // The launched client is not the test's own child, so it is looked up by name. The
            // session sets it apart from an xlogo the test started directly.
            for (pid_t p : processesNamed("xlogo"))
                if (getsid(p) != getsid(0)) { // started in a session of its own
                    launched = p;
                    return true;
                }
            return false;
        },
        5000));
    clients_.push_back(launched);
    ::kill(holder, SIGKILL);
    // Once reaped, the pid may be reused, so it is also taken off the list TearDown kills from.
    waitpid(holder, nullptr, 0);
    std::erase(clients_, holder);
    // The lock is free at once although the launched client still runs.
    EXPECT_TRUE(waitFor([&] { return locksOnFile(lock).empty(); }, 1000));
    // The free lock proves something only while the client is alive; a client that had ended could
    // not hold it.
    EXPECT_NE(processStateLetter(launched), 0);
    // Later tests run in the same process and must not inherit this directory.
    qunsetenv("XDG_CONFIG_HOME");
}


TEST_F(Watchdog, TheInstalledTreeRunsFromWhereverItWasInstalled)
{
    // cmake --install into a scratch prefix, then run the bin/marvane link:
    // the bundle finds its framework and its watchdog relative to itself.
    const QString build = QFileInfo(QStringLiteral(MARVANE_BUNDLE_DIR)).absolutePath();
    const QString prefix = scratch_.path() + QStringLiteral("/prefix");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cmake"),
                                {QStringLiteral("--install"), build, QStringLiteral("--prefix"),
                                 prefix}),
              0);
    const QString bundle = prefix + QStringLiteral("/lib/Marvane.app");
    // canonicalFilePath() follows links, so the link and the program it points to compare equal.
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/bin/marvane")).canonicalFilePath(),
              QFileInfo(bundle + QStringLiteral("/Contents/bin/Marvane")).canonicalFilePath());
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/applications/marvane.desktop")));
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/marvane.svg")));

    MarvaneProcess marvane(config_, bundle);
    ASSERT_TRUE(marvane.start());
    ASSERT_TRUE(marvane.waitUntilLocked(10000)) << marvane.standardError().constData();
    const pid_t watchdog = marvane.waitForBlockedWatchdog(10000);
    ASSERT_GT(watchdog, 0);
    watchdogs_.push_back(watchdog);
    // /proc/<pid>/exe names the program actually running, which shows that the watchdog came from
    // the installed bundle and not from the build tree.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(watchdog)).canonicalFilePath(),
              QFileInfo(bundle + QStringLiteral("/Contents/Resources/Revivall")).canonicalFilePath());
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(5000));
}

TEST_F(Watchdog, ABundlePathTooLongForTheBufferStartsNoWatchdogAndSaysWhy)
{
    // Each round adds 201 characters, so the path ends up between 2100 and 2300 long. From 20
    // characters, ten rounds give 2030 and the eleventh 2231. Directory names of 200 stay below
    // the usual limit of 255, and the whole path below Linux's 4096, so the directories can still
    // be created.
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
    ASSERT_TRUE(marvane.waitUntilLocked(10000)) << marvane.standardError().constData();
    EXPECT_TRUE(waitFor(
        [&] { return marvane.standardError().contains("Revivall not started"); }, 3000))
        << marvane.standardError().constData();
    // The attempt has to stop before execv; a failed execv would leave this other message.
    EXPECT_FALSE(marvane.standardError().contains("execv Revivall failed"));
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(5000));
}

TEST_F(Watchdog, AWaitingSecondMarvaneEndsOnCtrlC)
{
    // The second Marvane is interrupted while it is blocked on the lock, before it has ever held
    // it.
    MarvaneProcess first(config_), second(config_);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilLocked(10000));
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitUntilBlockedOnLock(10000));
    // Sent to the whole group, as a terminal does for Ctrl-C. The first Marvane must not be
    // reached by it, which the check after next confirms by waiting 200 ms for an exit that must
    // not come.
    second.signal(SIGINT, true);
    EXPECT_TRUE(second.waitForExit(1000)) << "the waiting Marvane ignored Ctrl-C";
    EXPECT_FALSE(first.waitForExit(200)) << "the first one is untouched";
    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(5000));
    for (pid_t w : processesNamed("Revivall"))
        watchdogs_.push_back(w);
}
} // namespace
