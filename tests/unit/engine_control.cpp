// SPDX-License-Identifier: MIT
#include "core/Engine.h"
#include "foundation/UserDefaults.h"
#include "support/FakeWorkspace.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int countLines(const QByteArray &text, const QByteArray &needle)
{
    int n = 0;
    for (const QByteArray &line : text.split('\n'))
        if (line.contains(needle))
            ++n;
    return n;
}

TEST(EngineIntValue, ReadsNumbersAndStringsLikeIntValue)
{
    const struct {
        QVariant element;
        int expected;
    } cases[] = {
        {QVariant(42), 42},
        {QVariant(-7), -7},
        {QVariant(0), 0},
        {QVariant(QStringLiteral("123")), 123},
        {QVariant(QStringLiteral("  88 apples")), 88},
        {QVariant(QStringLiteral("-5")), -5},
        {QVariant(QStringLiteral("+9")), 9},
        {QVariant(QStringLiteral("abc")), 0},
        {QVariant(QStringLiteral("")), 0},
        {QVariant(3.9), 3},
        {QVariant(-3.9), -3},
        {QVariant(1e20), 2147483647},
        {QVariant(-1e20), -2147483647 - 1},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 0},
        {QVariant(std::numeric_limits<double>::infinity()), 2147483647},
        {QVariant(), 0},
        {QVariant(QStringLiteral("99999999999")), 2147483647},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Engine::intValue(c.element), c.expected) << c.element.toString().toStdString();
}

class EngineSignals : public ::testing::Test
{
protected:
    // The engine asks the shared workspace for pidfds: never the real one here.
    void SetUp() override { workspace_.install(); }
    void TearDown() override
    {
        for (pid_t p : children_)
            killAndReap(p);
    }
    pid_t sleeper() { return track(spawnProcess(QStringLiteral("sleep"), {QStringLiteral("30")})); }
    // The pid of a child that has ended and been reaped. Its number may be
    // handed to anybody's new process at any time, so the workspace answers
    // the ended child's pidfd for it: the engine's signals reach nothing.
    pid_t deadPid()
    {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        const int pidfd = openPidfd(pid);
        waitpid(pid, nullptr, 0);
        EXPECT_GE(pidfd, 0) << "pidfd_open: " << strerror(errno);
        workspace_.setPidfd(pid, pidfd);
        return pid;
    }
    // As launched applications run: a session of its own, an orphaned group.
    pid_t detachedSleeper()
    {
        return track(spawnDetachedProcess(QStringLiteral("sleep"), {QStringLiteral("30")}));
    }
    pid_t track(pid_t p)
    {
        children_.push_back(p);
        // Wait until it is really `sleep` and asleep.
        waitFor([p] { return processStateLetter(p) == 'S'; }, 2000);
        return p;
    }
    FakeWorkspace workspace_;
    std::vector<pid_t> children_;
    Engine engine;
};

TEST_F(EngineSignals, StopAndPlayReachEveryValidElement)
{
    const pid_t a = sleeper(), b = sleeper();
    CapturedOutput out;
    engine.stopTheseApps({a, QString::number(b)});
    EXPECT_TRUE(out.err().isEmpty()) << out.err().constData();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 2000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(b) == 'T'; }, 2000));

    engine.playTheseApps({a, b});
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'S'; }, 2000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(b) == 'S'; }, 2000));
}

// Launched applications run in sessions of their own, where the terminal's
// stop signal is discarded by the kernel: only the real SIGSTOP freezes them.
TEST_F(EngineSignals, ADetachedApplicationIsFrozenAndResumed)
{
    const pid_t detached = detachedSleeper();
    ASSERT_NE(getsid(detached), getsid(0));
    CapturedOutput out;
    engine.stopTheseApps({detached});
    EXPECT_TRUE(waitFor([&] { return processStateLetter(detached) == 'T'; }, 2000));
    engine.playTheseApps({detached});
    EXPECT_TRUE(waitFor([&] { return processStateLetter(detached) == 'S'; }, 2000));
    EXPECT_TRUE(out.err().isEmpty()) << out.err().constData();
}

// Killing a selection that holds our own row: every other application is
// killed before we are, whatever the order of the selection.
TEST_F(EngineSignals, KillingASelectionWithOurOwnRowKillsOurselvesLast)
{
    const pid_t before = sleeper(), after = sleeper(), last = sleeper();
    const pid_t marvane = fork();
    if (marvane == 0) {
        const int self = int(getpid());
        Engine().killTheseApps({before, self, QString::number(self), after, last});
        _exit(3); // not reached: we are on the list
    }
    ASSERT_GT(marvane, 0);
    int status = 0;
    ASSERT_EQ(waitpid(marvane, &status, 0), marvane);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (pid_t p : {before, after, last})
        EXPECT_TRUE(waitFor([p] { return processGone(p); }, 2000)) << p;
}

TEST_F(EngineSignals, EmptyListAndInvalidElementsSendNothing)
{
    const pid_t a = sleeper();
    CapturedOutput out;
    engine.stopTheseApps({});
    // 0 would reach our own process group and -1 every process we may
    // signal: both must be skipped, and the element after them handled.
    engine.stopTheseApps({0, -1, -42, QStringLiteral("abc"), QString(), a});
    const QByteArray err = out.err();
    EXPECT_TRUE(err.isEmpty()) << err.constData();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 2000));
}

TEST_F(EngineSignals, DeadProcessReportsOnceAndTheRestIsStillSignalled)
{
    const pid_t gone = deadPid();
    const pid_t a = sleeper();
    const struct {
        Engine::Command command;
        const char *perrorLine;
        const char *logLine;
    } cases[] = {
        {&Engine::stopProcessWithPid, "stopProcessWithPid : No such process",
         "] stopProcessWithPid"},
        {&Engine::playProcessWithPid, "continueProcessWithPid : No such process",
         "] continueProcessWithPid"},
        {&Engine::killProcessWithPid, "killProcessWithPid : No such process",
         "] killProcessWithPid"},
    };
    for (const auto &c : cases) {
        CapturedOutput out;
        engine.applyTo({gone, a}, c.command);
        const QByteArray err = out.err();
        EXPECT_EQ(countLines(err, c.perrorLine), 1) << err.constData();
        EXPECT_EQ(countLines(err, c.logLine), 1) << err.constData();
        EXPECT_EQ(err.count('\n'), 2) << err.constData();
    }
    // The kill case ran last: the live element got it.
    EXPECT_TRUE(waitFor([&] { return processGone(a); }, 2000));
}

TEST_F(EngineSignals, TheSameIdentifierTwiceIsSignalledTwice)
{
    const pid_t gone = deadPid();
    CapturedOutput out;
    engine.playTheseApps({gone, gone});
    EXPECT_EQ(countLines(out.err(), "continueProcessWithPid : No such process"), 2);
}

// What the watchdog relies on: every application the workspace lists gets
// SIGCONT, frozen or not, in one call; a Classic entry (-1) gets nothing.
TEST_F(EngineSignals, PlayAllProcessResumesEveryListedApplication)
{
    const pid_t a = sleeper(), b = sleeper(), running = sleeper();
    ASSERT_EQ(::kill(a, SIGSTOP), 0);
    ASSERT_EQ(::kill(b, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 2000));
    ASSERT_TRUE(waitFor([&] { return processStateLetter(b) == 'T'; }, 2000));

    FakeWorkspace workspace;
    workspace.install();
    workspace.addApplication(a, QStringLiteral("/usr/bin/a"), QStringLiteral("A"));
    workspace.addApplication(-1, QStringLiteral("/Classic/App"), QStringLiteral("Classic"));
    workspace.addApplication(running, QStringLiteral("/usr/bin/r"), QStringLiteral("R"));
    workspace.addApplication(b, QStringLiteral("/usr/bin/b"), QStringLiteral("B"));
    CapturedOutput out;
    engine.playAllProcess();
    EXPECT_TRUE(out.err().isEmpty()) << out.err().constData();
    EXPECT_EQ(workspace.launchedApplicationsCalls(), 1);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'S'; }, 2000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(b) == 'S'; }, 2000));
    EXPECT_EQ(processStateLetter(running), 'S');

    // Nothing launched: nothing to send, nothing reported.
    workspace.setApplications({});
    CapturedOutput none;
    engine.playAllProcess();
    EXPECT_TRUE(none.err().isEmpty()) << none.err().constData();
}

// A list from /proc is every process of the user that names a display, a job
// stopped with Ctrl-Z in a terminal among them; the watchdog must not wake it.
TEST_F(EngineSignals, PlayAllProcessSendsNothingWithoutAWindowList)
{
    const pid_t job = sleeper();
    ASSERT_EQ(::kill(job, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return processStateLetter(job) == 'T'; }, 2000));
    FakeWorkspace workspace;
    workspace.install();
    workspace.addApplication(job, QStringLiteral("/usr/bin/job"), QStringLiteral("Job"));
    workspace.setListsWindowSystemClients(false);
    CapturedOutput out;
    engine.playAllProcess();
    EXPECT_EQ(countLines(out.err(), "resumed only what Marvane froze"), 1) << out.err().constData();
    // A SIGCONT would have been handled by now; the stop would be gone.
    QThread::msleep(100);
    EXPECT_EQ(processStateLetter(job), 'T');
    ::kill(job, SIGCONT);
}

TEST_F(EngineSignals, SingleOperationsAnswerWhetherTheSignalWasDelivered)
{
    const pid_t a = sleeper();
    EXPECT_TRUE(engine.stopProcessWithPid(uint32_t(a)));
    EXPECT_TRUE(engine.playProcessWithPid(uint32_t(a)));
    EXPECT_TRUE(engine.killProcessWithPid(uint32_t(a)));
    CapturedOutput out;
    EXPECT_FALSE(engine.killProcessWithPid(uint32_t(deadPid())));
    EXPECT_FALSE(engine.stopProcessWithPid(0));
    EXPECT_FALSE(engine.stopProcessWithPid(4294967295u));
}

// Stop, resume and kill go through the pidfd the workspace holds for the
// listed application: a pid number reused by another process since the
// listing never reaches that process.
TEST_F(EngineSignals, ASignalThroughAStalePidfdReachesNoOtherProcess)
{
    const struct {
        const char *name;
        Engine::Command command;
        void (Engine::*listCommand)(const QVariantList &);
        const char *perrorLine;
        const char *logLine;
    } cases[] = {
        {"stop", &Engine::stopProcessWithPid, &Engine::stopTheseApps,
         "stopProcessWithPid : No such process", "] stopProcessWithPid"},
        {"play", &Engine::playProcessWithPid, &Engine::playTheseApps,
         "continueProcessWithPid : No such process", "] continueProcessWithPid"},
        {"kill", &Engine::killProcessWithPid, &Engine::killTheseApps,
         "killProcessWithPid : No such process", "] killProcessWithPid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The listed application has ended; its number now names another
        // process, stopped so that a stray SIGCONT would show as well.
        const pid_t other = sleeper();
        ASSERT_EQ(::kill(other, SIGSTOP), 0);
        ASSERT_TRUE(waitFor([&] { return processStateLetter(other) == 'T'; }, 2000));
        const int stale = pidfdOfEndedChild();
        ASSERT_GE(stale, 0) << "pidfd_open: " << strerror(errno);
        workspace_.setPidfd(other, stale);

        CapturedOutput single;
        EXPECT_FALSE((engine.*c.command)(uint32_t(other)));
        const QByteArray err = single.err();
        EXPECT_EQ(countLines(err, c.perrorLine), 1) << err.constData();
        EXPECT_EQ(countLines(err, c.logLine), 1) << err.constData();
        EXPECT_EQ(err.count('\n'), 2) << err.constData();

        CapturedOutput list;
        (engine.*c.listCommand)({other});
        EXPECT_EQ(countLines(list.err(), c.perrorLine), 1) << list.err().constData();

        EXPECT_EQ(processStateLetter(other), 'T');
        killAndReap(other);
    }
}

TEST_F(EngineSignals, ASignalThroughTheApplicationsOwnPidfdIsDelivered)
{
    const pid_t listed = sleeper();
    const int pidfd = openPidfd(listed);
    ASSERT_GE(pidfd, 0) << "pidfd_open: " << strerror(errno);
    workspace_.setPidfd(listed, pidfd);
    CapturedOutput out;
    EXPECT_TRUE(engine.stopProcessWithPid(uint32_t(listed)));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(listed) == 'T'; }, 2000));
    EXPECT_TRUE(engine.playProcessWithPid(uint32_t(listed)));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(listed) == 'S'; }, 2000));
    EXPECT_TRUE(engine.killProcessWithPid(uint32_t(listed)));
    EXPECT_TRUE(waitFor([&] { return processGone(listed); }, 2000));
    EXPECT_TRUE(out.err().isEmpty()) << out.err().constData();
}

class EngineLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        configHome_ = scratch_.path() + QStringLiteral("/fresh/config");
        qputenv("XDG_CONFIG_HOME", configHome_.toLocal8Bit());
        // Holding the lock keeps the freeze ledger on file: a scratch one,
        // never the user's.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = scratch_.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    void TearDown() override
    {
        for (pid_t p : children_)
            killAndReap(p);
        if (saved_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved_);
        if (savedRuntime_.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }
    // A child that takes the lock and then waits for `hold` seconds;
    // answers its pid. `writeFd` gets one byte once the lock is held.
    pid_t lockingChild(int hold, int writeFd)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            Engine e;
            // 'W' when it had to wait for another holder, 'L' when it did not.
            const bool waited = e.lockOnFile();
            if (writeFd >= 0) {
                char c = waited ? 'W' : 'L';
                (void)!write(writeFd, &c, 1);
            }
            sleep(unsigned(hold));
            _exit(0);
        }
        children_.push_back(pid);
        return pid;
    }
    ScratchDir scratch_;
    QString configHome_;
    QByteArray saved_, savedRuntime_;
    std::vector<pid_t> children_;
};

// The next byte from `fd`, or 0 when none came within `timeoutMs`.
char readChar(int fd, int timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0)
        return 0;
    char c;
    return read(fd, &c, 1) == 1 ? c : 0;
}

bool readByte(int fd, int timeoutMs)
{
    return readChar(fd, timeoutMs) != 0;
}

TEST_F(EngineLock, CreatesTheFileEmptyWithOwnerOnlyPermissions)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    lockingChild(30, fds[1]);
    ASSERT_TRUE(readByte(fds[0], 3000));
    const QString path = configHome_ + QStringLiteral("/.com.brindlemoor.marvane.mutex");
    EXPECT_EQ(Engine::lockFilePath(), path);
    struct stat st {
    };
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EngineLock, SecondHolderWaitsUntilTheFirstIsKilled)
{
    int first[2], second[2];
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
    const pid_t holder = lockingChild(30, first[1]);
    // The first found the lock free and says so.
    ASSERT_EQ(readChar(first[0], 3000), 'L');
    lockingChild(30, second[1]);
    // Blocked while the first holds the lock ...
    EXPECT_FALSE(readByte(second[0], 400));
    // ... and granted at once when the kernel drops the holder's lock; it
    // answers that it had to wait.
    ::kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(readChar(second[0], 1000), 'W');
    for (int fd : {first[0], first[1], second[0], second[1]})
        close(fd);
}

TEST_F(EngineLock, TheDescriptorIsNotInheritedAcrossExec)
{
    // Take the lock in a child, then exec a program that lists its own
    // descriptors: the lock file must not be among them.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        Engine e;
        e.lockOnFile();
        dup2(fds[1], STDOUT_FILENO);
        execlp("ls", "ls", "-l", "/proc/self/fd", nullptr);
        _exit(127);
    }
    close(fds[1]);
    QByteArray listing;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        listing.append(buf, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(listing.contains("/proc/")) << listing.constData(); // ls listed something
    EXPECT_FALSE(listing.contains(".com.brindlemoor.marvane.mutex")) << listing.constData();
}

TEST_F(EngineLock, AnUnopenableLockFileIsReportedAndTheCallerGoesOn)
{
    // A plain file where the configuration folder should be.
    const QString blocker = scratch_.path() + QStringLiteral("/not-a-folder");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());
    CapturedOutput out;
    EXPECT_FALSE(Engine().lockOnFile());
    EXPECT_TRUE(out.err().startsWith("Error open: Not a directory")) << out.err().constData();
    EXPECT_EQ(out.out(),
              (blocker + QStringLiteral("/.com.brindlemoor.marvane.mutex")).toLocal8Bit());
}

// The switch is read at every processor sample and kept between changes of
// the store: every way the store's value can change must show at the next
// read.
TEST(EngineFreezeChildProcesses, FollowsEveryChangeOfTheStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Marvane.conf"));
    const QString other = dir.filePath(QStringLiteral("Other.conf"));
    UserDefaults::resetStandardUserDefaults(file);
    UserDefaults &store = UserDefaults::standardUserDefaults();
    const auto writeOnDisk = [](const QString &path, const char *value) {
        // As another process (or a hand edit) leaves the file.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[General]\nFreezeChildProcesses=") + value + "\n");
    };
    struct Case {
        const char *name;
        std::function<void()> change;
        bool expected;
    };
    const Case cases[] = {
        {"nothing stored", [] {}, true},
        {"written", [&] { store.setBool(false, key_FreezeChildProcesses); }, false},
        {"written back", [&] { store.setBool(true, key_FreezeChildProcesses); }, true},
        {"written again", [&] { store.setBool(false, key_FreezeChildProcesses); }, false},
        {"removed", [&] { store.removeObjectForKey(key_FreezeChildProcesses); }, true},
        {"written through a second store on the file",
         [&] { UserDefaults(file).setBool(false, key_FreezeChildProcesses); }, false},
        {"changed on disk, then synchronized",
         [&] {
             store.synchronize();
             writeOnDisk(file, "true");
             store.synchronize();
         },
         true},
        {"the store pointed at another file",
         [&] {
             writeOnDisk(other, "false");
             UserDefaults::resetStandardUserDefaults(other);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine::freezeChildProcesses(); // the value before, as a sample reads it
        c.change();
        EXPECT_EQ(Engine::freezeChildProcesses(), c.expected);
        EXPECT_EQ(Engine::freezeChildProcesses(), c.expected);
    }
    UserDefaults::resetStandardUserDefaults();
}

} // namespace
