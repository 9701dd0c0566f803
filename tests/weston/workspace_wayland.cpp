// SPDX-License-Identifier: MIT
// Wayland-native applications under a headless Weston with XWayland: the
// workspace lists them beside the X11 ones, one row a process, and never the
// compositor, XWayland, the compositor's helpers or a session service; the
// real Marvane lists, stops, resumes and kills them.
#include "foundation/NotificationCenter.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/WestonSession.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/Workspace.h"
#include "workspace/wayland/WaylandApplications.h"
#include "workspace/wayland/WaylandClients.h"
#include "workspace/x11/X11Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

const QString kConnect = QStringLiteral(MARVANE_HELPERS_DIR "/wayland_connect");

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(text);
}

// Polls with the event loop running (pidfds, timers and inotify of the
// workspace under test are served by it).
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A Weston session, the test's desktop entries, and the clients the test
// starts on it (all ended afterwards).
class WaylandSessionTest : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        QString why;
        if (!WestonSession::available(&why))
            GTEST_SKIP() << qPrintable(why);
        ensureQtApplication();
        ASSERT_TRUE(weston.start()) << qPrintable(weston.failure());
        weston.exportToEnvironment();
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // The native application, named by the entry whose Exec runs it; a
        // session service with an entry that is not shown in menus; and an
        // entry a launcher handed over by path, from outside the folders.
        writeFile(data.path() + QStringLiteral("/applications/test-canvas.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Test Canvas\n"
                  "Exec=weston-simple-shm\n");
        writeFile(data.path() + QStringLiteral("/applications/test-portal.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Test Portal\nExec=" +
                      kConnect.toLocal8Bit() + "\nNoDisplay=true\n");
        launchedEntry = data.path() + QStringLiteral("/elsewhere/launched-canvas.desktop");
        writeFile(launchedEntry, "[Desktop Entry]\nType=Application\nName=Launched Canvas\n"
                                 "Exec=weston-simple-shm\n");
    }
    void TearDown() override
    {
        // A compositor that went down mid-test fails what follows in ways
        // that point elsewhere (no window, X connection lost): say so first.
        if (!IsSkipped() && !weston.running() && !weston.ending().isEmpty())
            ADD_FAILURE() << qPrintable(WestonSession::version()) << " ended during the test ("
                          << qPrintable(weston.ending()) << "); its log:\n"
                          << qPrintable(weston.log());
        MarvaneSessionTest::TearDown();
        qputenv("XDG_DATA_HOME", savedDataHome);
        weston.restore();
        weston.stop();
    }

    pid_t nativeClient() { return client(QStringLiteral("weston-simple-shm")); }
    // weston-simple-shm as GIO starts a desktop entry: the variables name
    // the entry and the very process it was started as.
    pid_t launchedClient()
    {
        return client(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("export GIO_LAUNCHED_DESKTOP_FILE='%1' "
                                      "GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec weston-simple-shm")
                           .arg(launchedEntry)});
    }
    // Waits until `pids` hold a connection to the compositor.
    void waitConnected(std::initializer_list<pid_t> pids)
    {
        WaylandClients connected(weston.socketPath());
        for (pid_t p : pids)
            ASSERT_TRUE(waitFor(
                [&] {
                    const auto scan = connected.scan();
                    return scan && scan->pids.contains(p);
                },
                10000, 20))
                << p << " never connected; " << qPrintable(connected.failure());
    }
    pid_t xwayland() const
    {
        for (pid_t p : weston.children())
            if (processName(p) == "Xwayland")
                return p;
        return -1;
    }
    // pid -> lines of `marvane list` naming it.
    QList<QStringList> listed(pid_t pid)
    {
        QList<QStringList> out;
        const CommandResult r = session.command({QStringLiteral("list")});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        for (const QString &line : QString::fromLocal8Bit(r.out).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            if (f.size() >= 3 && f[0].toInt() == pid)
                out << f;
        }
        return out;
    }

    WestonSession weston;
    ScratchDir data;
    QString launchedEntry;
    QByteArray savedDataHome;
};

TEST_F(WaylandSessionTest, TheWorkspaceListsApplicationsAndNeverTheSession)
{
    const pid_t canvas = nativeClient();
    const pid_t launched = launchedClient();
    const pid_t portal = client(kConnect);
    const pid_t both = client(kConnect, {QStringLiteral("x11")});
    const pid_t logo = client(QStringLiteral("xlogo"));
    waitConnected({canvas, launched, portal, both});

    DesktopEntryIndex index({data.path() + QStringLiteral("/applications")});
    X11Workspace ws(weston.xDisplay());
    ASSERT_TRUE(ws.usingX11());
    ws.addWaylandApplications(std::make_unique<WaylandApplications>(weston.socketPath(), &index));
    NotificationCenter *center = ws.notificationCenter();
    QList<int> ended;
    QObject observer;
    center->addObserver(&observer, NSWorkspaceDidTerminateApplicationNotification,
                        [&](const Notification &n) {
                            ended << n.userInfo.value(NSApplicationProcessIdentifier).toInt();
                        });

    auto rowsOf = [&](pid_t pid) {
        QList<QVariantMap> out;
        for (const QVariantMap &a : ws.launchedApplications())
            if (a.value(NSApplicationProcessIdentifier).toInt() == pid)
                out << a;
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return rowsOf(logo).size() == 1; }, 10000, 50)) << "xlogo";
    EXPECT_EQ(ws.waylandApplications()->compositorPid(), weston.pid());

    struct Case {
        const char *name;
        pid_t pid;
        int rows;
        QString shownAs; // empty: any
    };
    const Case cases[] = {
        {"a native client named by the entry that runs it", canvas, 1, "Test Canvas"},
        {"a native client named by the entry it was launched from", launched, 1, "Launched Canvas"},
        {"a process on both sides", both, 1, {}},
        {"an X11 client", logo, 1, {}},
        {"a session service (its entry is not shown)", portal, 0, {}},
        {"the compositor", weston.pid(), 0, {}},
        {"XWayland", xwayland(), 0, {}},
    };
    EXPECT_GT(xwayland(), 0) << "XWayland runs once an X client came";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QVariantMap> rows = rowsOf(c.pid);
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows && !c.shownAs.isEmpty()) {
            EXPECT_EQ(rows.first().value(NSApplicationName).toString(), c.shownAs);
        }
    }
    for (pid_t helper : weston.children())
        EXPECT_TRUE(rowsOf(helper).isEmpty()) << "Weston's own " << processName(helper).data();

    // Its end is noticed through its pidfd, not at the next scan.
    QElapsedTimer t;
    t.start();
    ::kill(canvas, SIGTERM);
    EXPECT_TRUE(spinUntil([&] { return ended.contains(canvas); }, 1000))
        << "no termination within 1 s";
    EXPECT_TRUE(rowsOf(canvas).isEmpty());
}

TEST_F(WaylandSessionTest, WhatWaylandForbidsIsSaidOnceAndNothingPretendsToHaveWorked)
{
    const pid_t canvas = nativeClient();
    const pid_t logo = client(QStringLiteral("xlogo"));
    waitConnected({canvas});
    DesktopEntryIndex index({data.path() + QStringLiteral("/applications")});
    X11Workspace ws(weston.xDisplay());
    ws.addWaylandApplications(std::make_unique<WaylandApplications>(weston.socketPath(), &index));
    auto listed = [&](pid_t pid) {
        for (const QVariantMap &a : ws.launchedApplications())
            if (a.value(NSApplicationProcessIdentifier).toInt() == pid)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return listed(canvas) && listed(logo); }, 10000, 50));

    // Hiding: the X11 windows are iconified, the native ones cannot be.
    CapturedOutput hiding;
    ws.hideOtherApplications();
    ws.hideOtherApplications();
    ws.unhideAllApplications();
    EXPECT_EQ(hiding.err().count("hide or show another"), 1) << hiding.err().constData();
    EXPECT_NE(processStateLetter(canvas), 'T');

    // Raising: its desktop entry is started again, which a single-instance
    // application answers by raising its window; weston-simple-shm is not
    // one, so a second one comes.
    WaylandClients connected(weston.socketPath());
    std::vector<pid_t> started;
    auto others = [&] {
        started.clear();
        if (const auto scan = connected.scan())
            for (int p : scan->pids)
                if (p != canvas && processName(p) == "weston-simple-s")
                    started.push_back(p);
        return started.size();
    };
    CapturedOutput raising;
    QString path;
    for (const QVariantMap &a : ws.launchedApplications())
        if (a.value(NSApplicationProcessIdentifier).toInt() == canvas)
            path = a.value(NSApplicationPath).toString();
    EXPECT_TRUE(ws.launchApplication(path));
    EXPECT_TRUE(ws.launchApplication(path));
    EXPECT_EQ(raising.err().count("bring another one's window to the front"), 1)
        << raising.err().constData();
    EXPECT_TRUE(waitFor([&] { return others() == 2; }, 10000, 50));
    // Started through the workspace by this test: ours to end.
    for (pid_t p : started)
        ::kill(p, SIGKILL);
}

// Where the desktop makes a scope for what it launches, the new scope is the
// news: the application is listed well before the next poll.
TEST_F(WaylandSessionTest, ANewApplicationScopeBringsALookAtOnce)
{
    DesktopEntryIndex index({data.path() + QStringLiteral("/applications")});
    WaylandApplications apps(weston.socketPath(), &index);
    ScratchDir slice;
    apps.watchSlice(slice.path());
    apps.startWatching();
    ASSERT_EQ(apps.watchedSlice(), slice.path());
    ASSERT_EQ(apps.pollInterval(), WaylandApplications::kHiddenPollMs);
    int changes = 0;
    QObject::connect(&apps, &WaylandApplications::changed, [&] { ++changes; });

    QElapsedTimer t;
    t.start();
    const pid_t canvas = nativeClient();
    ASSERT_TRUE(QDir(slice.path()).mkdir(QStringLiteral("app-test-canvas-1.scope")));
    ASSERT_TRUE(spinUntil([&] { return changes > 0; }, WaylandApplications::kHiddenPollMs));
    EXPECT_LT(t.elapsed(), 2000) << "found by the poll, not by the scope";
    bool listed = false;
    for (const WorkspaceApplication &a : apps.applications())
        listed = listed || a.pid == canvas;
    EXPECT_TRUE(listed);
}

TEST_F(WaylandSessionTest, MarvaneListsStopsResumesAndKillsNativeAndX11Applications)
{
    const pid_t canvas = nativeClient();
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t portal = client(kConnect);
    waitConnected({canvas, portal});
    startWith({canvas, logo});

    EXPECT_EQ(listed(canvas).value(0).value(2), QStringLiteral("Test Canvas"));
    EXPECT_EQ(listed(logo).size(), 1);
    for (pid_t p : {weston.pid(), xwayland(), portal})
        EXPECT_TRUE(listed(p).isEmpty()) << p << " " << processName(p).data();

    struct Case {
        const char *name;
        pid_t pid;
    };
    for (const Case &c : {Case{"native", canvas}, Case{"X11", logo}}) {
        SCOPED_TRACE(c.name);
        const QString pid = QString::number(c.pid);
        EXPECT_EQ(session.command({QStringLiteral("stop"), pid}).exitCode, 0);
        EXPECT_TRUE(waitFor([&] { return processStateLetter(c.pid) == 'T'; }, 1000));
        EXPECT_TRUE(waitFor(
            [&] { return session.row(c.pid) && session.row(c.pid)->image == "stop"; }, 2000))
            << "the window shows it stopped";
        EXPECT_EQ(listed(c.pid).value(0).value(1), QStringLiteral("stopped"));
        EXPECT_EQ(session.command({QStringLiteral("resume"), pid}).exitCode, 0);
        EXPECT_TRUE(waitFor([&] { return processStateLetter(c.pid) != 'T'; }, 1000));

        EXPECT_EQ(session.command({QStringLiteral("kill"), pid}).exitCode, 0);
        EXPECT_TRUE(waitFor([&] { return processGone(c.pid); }, 1000));
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(waitFor([&] { return !session.row(c.pid); }, 1000))
            << "the row stayed " << t.elapsed() << " ms";
    }
    EXPECT_FALSE(processGone(portal));
}

// Nothing stays frozen: the watchdog's own listing has the native ones too.
TEST_F(WaylandSessionTest, TheWatchdogResumesAFrozenNativeApplication)
{
    const pid_t canvas = nativeClient();
    waitConnected({canvas});
    startWith({canvas});
    ASSERT_GT(session.process()->waitForBlockedWatchdog(20000), 0);
    ASSERT_EQ(session.command({QStringLiteral("stop"), QString::number(canvas)}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return processStateLetter(canvas) == 'T'; }, 1000));
    session.process()->signal(SIGKILL);
    ASSERT_TRUE(session.process()->waitForExit(10000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(canvas) != 'T'; }, 5000))
        << "still frozen after Marvane ended";
    EXPECT_TRUE(session.process()->waitForWatchdogsToEnd(10000));
}

TEST_F(WaylandSessionTest, ANativeApplicationStartedLaterJoinsTheList)
{
    startWith({});
    const pid_t canvas = nativeClient();
    // Found by the scan of a hidden window's rate at the latest.
    EXPECT_TRUE(waitFor([&] { return session.row(canvas).has_value(); },
                        WaylandApplications::kHiddenPollMs + 2000, 50));
}

} // namespace
