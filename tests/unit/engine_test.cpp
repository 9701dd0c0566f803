// SPDX-License-Identifier: MIT
#include "Engine.h"
#include "FakeWorkspace.h"
#include "ProcessHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pid that surely belongs to no process: a child that has ended and been reaped.
pid_t deadPid()
{
    const pid_t pid = fork();
    // _exit, not exit: the child is a copy of the test runner and must not run its exit handlers
    // or flush its buffered output.
    if (pid == 0)
        _exit(0);
    // An ended child stays a zombie until it is waited for, and signalling a zombie succeeds;
    // reaping is what makes later signals fail with "No such process".
    waitpid(pid, nullptr, 0);
    return pid;
}

// Counts lines, not occurrences: a line that holds the needle twice adds one.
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
    // Strings are read up to the first character that does not fit: "  88 apples" gives 88, "abc"
    // gives 0. Doubles lose their fraction towards zero (-3.9 gives -3) and stop at the limits of
    // int, so 1e20 gives 2147483647; NaN gives 0.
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

// Sends real signals to real `sleep` children and reads the effect from their state letter: S is
// asleep, T is stopped.
class EngineSignals : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so no sleeper outlives its test.
    void TearDown() override
    {
        for (pid_t p : children_)
            killAndReap(p);
    }
    pid_t sleeper()
    {
        const pid_t p = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("30")});
        // Recorded before the wait, so that TearDown knows the child whatever the wait finds.
        children_.push_back(p);
        // Wait until it is really `sleep` and asleep.
        waitFor([p] { return processStateLetter(p) == 'S'; }, 2000);
        return p;
    }
    // Only sleepers go in here; a pid from deadPid() must not, since TearDown kills what it finds.
    std::vector<pid_t> children_;
    Engine engine;
};

TEST_F(EngineSignals, StopAndPlayReachEveryValidElement)
{
    const pid_t a = sleeper(), b = sleeper();
    CapturedOutput out;
    // One element is a number, the other a string of digits: both forms must name a process.
    engine.stopTheseApps({a, QString::number(b)});
    EXPECT_TRUE(out.err().isEmpty()) << out.err().constData();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 2000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(b) == 'T'; }, 2000));

    // An untouched sleeper is in state S as well, so the S checks below mean something only
    // because T was seen first.
    engine.playTheseApps({a, b});
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'S'; }, 2000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(b) == 'S'; }, 2000));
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
    // Invalid elements are passed over in silence, unlike a well-formed pid whose process is gone,
    // which is reported.
    EXPECT_TRUE(err.isEmpty()) << err.constData();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 2000));
}

TEST_F(EngineSignals, DeadProcessReportsOnceAndTheRestIsStillSignalled)
{
    const pid_t gone = deadPid();
    const pid_t a = sleeper();
    // The "] " in logLine keeps it from matching the perror line, which has the same method name.
    // Playing reports itself as continueProcessWithPid.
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
    // The order of the cases matters: `a` has to live through stop and play, so kill comes last.
    for (const auto &c : cases) {
        CapturedOutput out;
        engine.applyTo({gone, a}, c.command);
        const QByteArray err = out.err();
        EXPECT_EQ(countLines(err, c.perrorLine), 1) << err.constData();
        EXPECT_EQ(countLines(err, c.logLine), 1) << err.constData();
        // Both lines belong to `gone`; a third would mean that signalling `a` had failed too.
        EXPECT_EQ(err.count('\n'), 2) << err.constData();
    }
    // The kill case ran last: the live element got it.
    EXPECT_TRUE(waitFor([&] { return processGone(a); }, 2000));
}

TEST_F(EngineSignals, TheSameIdentifierTwiceIsSignalledTwice)
{
    const pid_t gone = deadPid();
    CapturedOutput out;
    // A dead pid makes the signals countable, one report for each attempt; two SIGCONTs to a live
    // process would look like one.
    engine.playTheseApps({gone, gone});
    EXPECT_EQ(countLines(out.err(), "continueProcessWithPid : No such process"), 2);
}

// What the watchdog relies on: every application the workspace lists gets
// SIGCONT, frozen or not, in one call; a Classic entry (-1) gets nothing.
TEST_F(EngineSignals, PlayAllProcessResumesEveryListedApplication)
{
    const pid_t a = sleeper(), b = sleeper(), running = sleeper();
    // Stopped directly, not through the engine: the resume has to come from the workspace's list
    // alone.
    ASSERT_EQ(::kill(a, SIGSTOP), 0);
    ASSERT_EQ(::kill(b, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 2000));
    ASSERT_TRUE(waitFor([&] { return processStateLetter(b) == 'T'; }, 2000));

    FakeWorkspace workspace;
    workspace.install();
    workspace.addApplication(a, QStringLiteral("/usr/bin/a"), QStringLiteral("A"));
    // Placed before `running` and `b`, so that `b` waking shows the entry was skipped and did not
    // end the loop.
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

TEST_F(EngineSignals, SingleOperationsAnswerWhetherTheSignalWasDelivered)
{
    const pid_t a = sleeper();
    EXPECT_TRUE(engine.stopProcessWithPid(uint32_t(a)));
    EXPECT_TRUE(engine.playProcessWithPid(uint32_t(a)));
    EXPECT_TRUE(engine.killProcessWithPid(uint32_t(a)));
    // The calls below are meant to fail; capturing keeps their reports out of the test output.
    CapturedOutput out;
    EXPECT_FALSE(engine.killProcessWithPid(uint32_t(deadPid())));
    EXPECT_FALSE(engine.stopProcessWithPid(0));
    // 4294967295 is -1 once taken as a signed 32-bit pid, which kill() reads as every process we
    // may signal.
    EXPECT_FALSE(engine.stopProcessWithPid(4294967295u));
}

// Points XDG_CONFIG_HOME at a scratch folder and takes the lock in forked children, which inherit
// that setting, so that holders are separate processes which can be killed.
class EngineLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        // Nothing in the fixture creates these two folders; taking the lock has to.
        configHome_ = scratch_.path() + QStringLiteral("/fresh/config");
        qputenv("XDG_CONFIG_HOME", configHome_.toLocal8Bit());
    }
    void TearDown() override
    {
        for (pid_t p : children_)
            killAndReap(p);
        // Null means the variable was not set at all; putting back an empty value would leave it
        // set.
        if (saved_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved_);
    }
    // A child that takes the lock and then waits for `hold` seconds;
    // answers its pid. `writeFd` gets one byte once the lock is held.
    pid_t lockingChild(int hold, int writeFd)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            Engine e;
            e.lockOnFile();
            if (writeFd >= 0) {
                char c = 'L';
                (void)!write(writeFd, &c, 1);
            }
            // The lock lasts as long as this process, so sleeping is what holds it.
            sleep(unsigned(hold));
            _exit(0);
        }
        children_.push_back(pid);
        return pid;
    }
    ScratchDir scratch_;
    QString configHome_;
    QByteArray saved_;
    std::vector<pid_t> children_;
};

// False when the time runs out and also when the pipe is at its end. The timeout is split for
// select: 400 ms becomes 0 s and 400000 µs.
bool readByte(int fd, int timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0)
        return false;
    char c;
    return read(fd, &c, 1) == 1;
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
    // The mask drops the file type bits and leaves the permissions.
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
    // The second child may start only once the first surely has the lock; otherwise either could
    // win.
    ASSERT_TRUE(readByte(first[0], 3000));
    lockingChild(30, second[1]);
    // Blocked while the first holds the lock ...
    EXPECT_FALSE(readByte(second[0], 400));
    // ... and granted at once when the kernel drops the holder's lock.
    ::kill(holder, SIGKILL);
    // Returns once the holder has really ended, so the time allowed below is spent only on the
    // second child.
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(readByte(second[0], 1000));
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
        // exec keeps each descriptor not marked close-on-exec, and `ls -l` prints the path behind
        // each, so a leaked lock file would show by name.
        execlp("ls", "ls", "-l", "/proc/self/fd", nullptr);
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read loop would never see the end of the
    // pipe.
    close(fds[1]);
    QByteArray listing;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        listing.append(buf, n);
    close(fds[0]);
    // Waited for only after reading: a child blocked on a full pipe would never end.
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
    // Replaces the fixture's value; TearDown still restores the one saved in SetUp.
    qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());
    CapturedOutput out;
    Engine().lockOnFile();
    EXPECT_TRUE(out.err().startsWith("Error open: Not a directory")) << out.err().constData();
    // Standard output must be exactly the path, with no newline after it.
    EXPECT_EQ(out.out(),
              (blocker + QStringLiteral("/.com.brindlemoor.marvane.mutex")).toLocal8Bit());
}

} // namespace
