// SPDX-License-Identifier: MIT
// The pidfds the workspace keeps for its latest listing: of the very process
// that was listed, one per process however often it is listed, and closed
// when the process leaves the list.
#include "foundation/NotificationCenter.h"
#include "process/ProcRoot.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "workspace/LaunchTracker.h"
#include "workspace/procfs/ListedPidfds.h"
#include "workspace/procfs/ProcfsReader.h"
#include "workspace/procfs/ProcfsWorkspace.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kSleeper = QStringLiteral(MARVANE_HELPERS_DIR "/idle_sleep");

// The pid a pidfd refers to, as the kernel reports it (-1 once it ended).
int pidOfPidfd(int fd)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("Pid:"))
            return line.mid(4).trimmed().toInt();
    }
    return 0;
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

quint64 startTimeOf(pid_t pid)
{
    return ProcRoot::system().startTime(int32_t(pid)).value_or(0);
}

WorkspaceApplication app(pid_t pid, quint64 startTime)
{
    WorkspaceApplication a;
    a.pid = pid;
    a.startTime = startTime;
    return a;
}

class ListedPidfdsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef SYS_pidfd_open
        GTEST_SKIP() << "no pidfd_open on this system";
#endif
        child_ = spawnProcess(kSleeper);
        ASSERT_GT(child_, 0);
        start_ = startTimeOf(child_);
        ASSERT_GT(start_, 0u);
    }
    void TearDown() override
    {
        killAndReap(child_);
    }
    pid_t child_ = -1;
    quint64 start_ = 0;
};

TEST_F(ListedPidfdsTest, APidfdIsOfTheListedProcessOrThereIsNone)
{
    struct Case {
        const char *name;
        quint64 listedStart; // 0: the child's real start time
        bool pidfd;
    };
    const Case cases[] = {
        {"the process the listing read", 0, true},
        // The listing read another process that had the pid before.
        {"the pid now names a newer process", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListedPidfds fds;
        fds.update({app(child_, c.listedStart ? c.listedStart : start_)});
        const int fd = fds.pidfdFor(child_);
        EXPECT_EQ(fd >= 0, c.pidfd);
        if (fd >= 0) {
            EXPECT_EQ(pidOfPidfd(fd), child_);
        }
        EXPECT_EQ(fds.pidfdFor(getpid()), -1) << "not listed";
    }
}

TEST_F(ListedPidfdsTest, OnePidfdPerProcessAcrossListingsClosedWhenItLeaves)
{
    ListedPidfds fds;
    fds.update({app(child_, start_)});
    const int fd = fds.pidfdFor(child_);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i)
        fds.update({app(getpid(), startTimeOf(getpid())), app(child_, start_)});
    EXPECT_EQ(fds.pidfdFor(child_), fd) << "kept, not opened anew";
    const int own = fds.pidfdFor(getpid());
    EXPECT_GE(own, 0);

    fds.update({app(getpid(), startTimeOf(getpid()))});
    EXPECT_EQ(fds.pidfdFor(child_), -1);
    EXPECT_FALSE(isOpen(fd));
    EXPECT_EQ(fds.pidfdFor(getpid()), own);
    fds.clear();
    EXPECT_FALSE(isOpen(own));
}

TEST_F(ListedPidfdsTest, ProcfsWorkspaceHoldsPidfdsWithoutBeingWatched)
{
    // The child runs in a graphical session as far as /proc tells.
    killAndReap(child_);
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":999");
    child_ = spawnProcess(kSleeper);
    qputenv("DISPLAY", saved);
    ASSERT_GT(child_, 0);

    ProcfsWorkspace ws;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QVariantMap &a : ws.launchedApplications()) {
                if (a.value(NSApplicationProcessIdentifier).toInt() == child_)
                    return true;
            }
            return false;
        },
        5000));
    const int fd = ws.pidfdForApplication(child_);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pidOfPidfd(fd), child_);
    killAndReap(child_);
    ws.launchedApplications();
    EXPECT_EQ(ws.pidfdForApplication(child_), -1);
    EXPECT_FALSE(isOpen(fd));
    child_ = -1;
}

TEST_F(ListedPidfdsTest, ATrackedProcessThatEndsIsReportedOnceAndAtOnce)
{
    ensureQtApplication();
    const pid_t other = spawnProcess(kSleeper);
    ASSERT_GT(other, 0);
    NotificationCenter center;
    LaunchTracker tracker(&center, nullptr);
    QList<int> ended;
    QObject::connect(&tracker, &LaunchTracker::processEnded, [&](int pid) { ended << pid; });
    tracker.reset({app(child_, start_), app(other, startTimeOf(other))});

    struct Case {
        const char *name;
        pid_t pid;
    };
    const Case cases[] = {{"the first of two", child_}, {"the one left", other}};
    QList<int> expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ended, not reaped: the end is the exit, not the wait.
        ::kill(c.pid, SIGKILL);
        expected << c.pid;
        ASSERT_TRUE(spinUntil([&] { return ended.size() >= expected.size(); }, 5000));
        EXPECT_EQ(ended, expected);
        // An ended process's descriptor stays readable: it must not be
        // reported again at every turn of the loop.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(ended, expected);
    }

    int terminated = 0;
    center.addObserver(&tracker, NSWorkspaceDidTerminateApplicationNotification,
                       [&](const Notification &) { ++terminated; });
    tracker.update({});
    EXPECT_EQ(terminated, 2);
    EXPECT_EQ(tracker.watchedCount(), 0);
    killAndReap(other);
}

} // namespace
