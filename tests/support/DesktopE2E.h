// SPDX-License-Identifier: MIT
#pragma once

// The end-to-end cases every real desktop runs (tests/gnome, tests/kde):
// the built Marvane inside a desktop of the test's own, with the desktop's
// own native applications and X11 ones beside it. A tier's file defines
// kDesktop, includes this header and adds the cases only its desktop has.

#include "support/DesktopSession.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>

extern const DesktopSession::Desktop kDesktop;

class DesktopE2E : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        QString why;
        if (!DesktopSession::available(kDesktop, &why))
            GTEST_SKIP() << qPrintable(why);
        // The test's own Qt application never opens a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ensureQtApplication();
        desktop.setMonitors(monitors());
        ASSERT_TRUE(desktop.start()) << qPrintable(desktop.failure());
        // Clients get the desktop, and a scratch home for their settings.
        desktop.exportToEnvironment();
        saveAndSet("HOME", clientHome.path());
        saveAndSet("XDG_CONFIG_HOME", clientHome.path() + QStringLiteral("/.config"));
        saveAndSet("XDG_DATA_HOME", clientHome.path() + QStringLiteral("/.local/share"));
        saveAndSet("XDG_CACHE_HOME", clientHome.path() + QStringLiteral("/.cache"));
        saveAndSet("XDG_STATE_HOME", clientHome.path() + QStringLiteral("/.local/state"));
        saveAndSet("XDG_RUNTIME_DIR", desktop.runtimeDir());
        session.bus().adopt(desktop.bus().address());
        for (const auto &pair : desktop.environment())
            session.environment.push_back(pair);
        // Marvane picks its own platform (XWayland), as when a user starts it.
        session.environment.emplace_back("QT_QPA_PLATFORM", QByteArray());
    }
    void TearDown() override
    {
        // What the desktop did, for a failure that may be its own.
        if (HasFailure())
            std::cerr << "desktop start-up: " << qPrintable(desktop.startTimes())
                      << "\ncompositor log (end):\n"
                      << qPrintable(desktop.log()) << std::endl;
        MarvaneSessionTest::TearDown();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
        desktop.restore();
        desktop.stop();
    }
    virtual int monitors() const { return 1; }
    void saveAndSet(const char *name, const QString &value)
    {
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, QFile::encodeName(value));
    }

    // The desktop's own editor, as a native Wayland client.
    pid_t nativeEditor()
    {
        if (kDesktop == DesktopSession::Desktop::Gnome)
            return client(QStringLiteral("/usr/bin/env"),
                          {QStringLiteral("GDK_BACKEND=wayland"),
                           QStringLiteral("gnome-text-editor"), QStringLiteral("--standalone")});
        return client(QStringLiteral("/usr/bin/env"),
                      {QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("kwrite")});
    }
    static QString nativeEditorName()
    {
        return kDesktop == DesktopSession::Desktop::Gnome ? QStringLiteral("Text Editor")
                                                          : QStringLiteral("KWrite");
    }

    // pid -> the fields of `marvane list` naming it.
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

    // A program run against the desktop's XWayland.
    ProgramRun x11(const QString &program, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_PRELOAD"));
        return runProgram(program, args, 10000, env);
    }
    // The X11 windows of `pid` with WM_NAME `name` (xdotool's search).
    QStringList windowsOf(pid_t pid, const QString &name)
    {
        const ProgramRun r =
            x11(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                 QString::number(pid), QStringLiteral("--name"), name});
        return QString::fromLatin1(r.out).split(u'\n', Qt::SkipEmptyParts);
    }
    // A CARDINAL or WINDOW list of the root or a window, by xprop.
    QList<qulonglong> property(const QString &name, const QString &window = {})
    {
        QStringList args = window.isEmpty() ? QStringList{QStringLiteral("-root")}
                                            : QStringList{QStringLiteral("-id"), window};
        args << QStringLiteral("-notype") << name;
        const QString text = QString::fromLatin1(x11(QStringLiteral("xprop"), args).out);
        QList<qulonglong> out;
        const qsizetype at = text.indexOf(u'=') >= 0 ? text.indexOf(u'=') : text.indexOf(u'#');
        if (at < 0)
            return out;
        for (QString v : text.mid(at + 1).split(u',', Qt::SkipEmptyParts)) {
            v = v.trimmed();
            bool ok = false;
            const qulonglong n = v.startsWith(QLatin1String("0x")) ? v.mid(2).toULongLong(&ok, 16)
                                                                   : v.toULongLong(&ok);
            if (ok)
                out << n;
        }
        return out;
    }
    // _NET_WORKAREA of the current workspace: the screen less the panels.
    QRect workArea()
    {
        const QList<qulonglong> a = property(QStringLiteral("_NET_WORKAREA"));
        // One rectangle a workspace, or one for all of them.
        int current = std::max(0, desktop.currentWorkspace());
        if (a.size() < 4 * (current + 1))
            current = 0;
        if (a.size() < 4)
            return {};
        return QRect(int(a[4 * current]), int(a[4 * current + 1]), int(a[4 * current + 2]),
                     int(a[4 * current + 3]));
    }
    // Saves a screenshot into $MARVANE_DESKTOP_SCREENSHOTS, when set, so a
    // developer can look at what the desktop showed.
    void keepScreenshot(const QString &what)
    {
        const QString dir = qEnvironmentVariable("MARVANE_DESKTOP_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        const QString name = (kDesktop == DesktopSession::Desktop::Gnome ? QStringLiteral("gnome-")
                                                                         : QStringLiteral("kde-")) +
                             what + QStringLiteral(".png");
        EXPECT_TRUE(desktop.screenshot(dir + u'/' + name)) << qPrintable(name);
    }

    DesktopSession desktop{kDesktop};
    ScratchDir clientHome;
    std::vector<std::pair<QByteArray, QByteArray>> saved;
};

TEST_F(DesktopE2E, NativeAndX11ApplicationsAreListedByNameAndTheDesktopIsNot)
{
    const pid_t editor = nativeEditor();
    const pid_t term = client(QStringLiteral("xterm"));
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({editor, term, logo});

    struct Case {
        const char *name;
        pid_t pid;
        QString shownAs; // empty: any name
    };
    const Case cases[] = {
        {"the desktop's native editor", editor, nativeEditorName()},
        {"an X11 application with a desktop entry", term, QStringLiteral("XTerm")},
        {"an X11 application without one", logo, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QStringList> rows = listed(c.pid);
        ASSERT_EQ(rows.size(), 1);
        if (!c.shownAs.isEmpty()) {
            EXPECT_EQ(rows.first().value(2), c.shownAs);
        }
        EXPECT_FALSE(rows.first().value(2).isEmpty());
    }
    EXPECT_TRUE(listed(desktop.pid()).isEmpty()) << "the compositor";
    EXPECT_TRUE(listed(desktop.xwaylandPid()).isEmpty()) << "XWayland";
    keepScreenshot(QStringLiteral("listed"));
}

TEST_F(DesktopE2E, AStoppedApplicationStopsWithItsChildrenAndResumesWithThem)
{
    const pid_t editor = nativeEditor();
    // xterm's shell and what it runs are its children.
    const pid_t term = client(QStringLiteral("xterm"),
                              {QStringLiteral("-e"), QStringLiteral("sleep 600 & sleep 600")});
    startWith({editor, term});
    std::vector<pid_t> family;
    ASSERT_TRUE(waitFor(
        [&] {
            family.clear();
            for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile f(QStringLiteral("/proc/%1/stat").arg(e));
                if (e.toInt() > 0 && f.open(QIODevice::ReadOnly)) {
                    const QByteArray s = f.readAll();
                    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
                    if (fields.size() > 1 && fields[1].toInt() == term)
                        family.push_back(e.toInt());
                }
            }
            return !family.empty();
        },
        5000))
        << "xterm started no child";

    struct Case {
        const char *name;
        pid_t pid;
        std::vector<pid_t> children;
    };
    for (const Case &c : {Case{"native", editor, {}}, Case{"X11 with children", term, family}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(session.command({QStringLiteral("stop"), QString::number(c.pid)}).exitCode, 0);
        EXPECT_TRUE(waitFor([&] { return processStateLetter(c.pid) == 'T'; }, 2000));
        for (pid_t child : c.children)
            EXPECT_TRUE(waitFor([&] { return processStateLetter(child) == 'T'; }, 2000)) << child;
        EXPECT_EQ(listed(c.pid).value(0).value(1), QStringLiteral("stopped"));
        ASSERT_EQ(session.command({QStringLiteral("resume"), QString::number(c.pid)}).exitCode, 0);
        EXPECT_TRUE(waitFor([&] { return processStateLetter(c.pid) != 'T'; }, 2000));
        for (pid_t child : c.children)
            EXPECT_TRUE(waitFor([&] { return processStateLetter(child) != 'T'; }, 2000)) << child;
    }
    for (pid_t child : family)
        ::kill(child, SIGKILL); // started by the test's xterm
}

TEST_F(DesktopE2E, TheWatchdogResumesWhatAKilledMarvaneLeftStopped)
{
    const pid_t editor = nativeEditor();
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({editor, logo});
    ASSERT_GT(session.process()->waitForBlockedWatchdog(20000), 0);
    ASSERT_EQ(
        session.command({QStringLiteral("stop"), QString::number(editor), QString::number(logo)})
            .exitCode,
        0);
    ASSERT_TRUE(waitFor(
        [&] { return processStateLetter(editor) == 'T' && processStateLetter(logo) == 'T'; },
        2000));
    session.process()->signal(SIGKILL);
    ASSERT_TRUE(session.process()->waitForExit(10000));
    EXPECT_TRUE(waitFor(
        [&] { return processStateLetter(editor) != 'T' && processStateLetter(logo) != 'T'; }, 5000))
        << "still frozen after Marvane ended";
    EXPECT_TRUE(session.process()->waitForWatchdogsToEnd(10000));
}

TEST_F(DesktopE2E, ShownTheWindowIsAboveTheOthersInsideTheWorkArea)
{
    session.showWindowAtStart = false;
    // KWin alone has no panel: an X11 dock along the bottom stands for
    // Plasma's. KWin publishes _NET_WORKAREA on XWayland's root only once
    // the work area changes after XWayland is up, as a panel makes it do;
    // without one the area is the whole screen, as Qt then takes it.
    constexpr int kPanel = 48;
    if (kDesktop == DesktopSession::Desktop::Kde)
        client(QStringLiteral(MARVANE_HELPERS_DIR "/xclient_panel"), {QString::number(kPanel)});
    const pid_t logo = client(QStringLiteral("xlogo"),
                              {QStringLiteral("-geometry"), QStringLiteral("1280x800+0+0")});
    nativeEditor();
    startWith({logo});
    QRect area;
    waitFor(
        [&] {
            area = workArea();
            return kDesktop == DesktopSession::Desktop::Gnome
                       ? area.top() > 0
                       : area.isValid() && area.bottom() < 800 - kPanel;
        },
        5000, 50);
    ASSERT_TRUE(area.isValid()) << "no _NET_WORKAREA";
    if (kDesktop == DesktopSession::Desktop::Gnome) {
        EXPECT_GT(area.top(), 0) << "GNOME's top bar is outside the work area";
    } else {
        EXPECT_EQ(area.bottom(), 800 - kPanel - 1) << "the panel is inside the work area";
    }

    ASSERT_EQ(session.command({QStringLiteral("show")}).exitCode, 0);
    ASSERT_TRUE(session.waitForWindow(true)) << session.standardError().constData();
    const QRect frame = session.window()->frame;
    EXPECT_TRUE(area.contains(frame))
        << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " area " << area.x() << "," << area.y() << " " << area.width() << "x"
        << area.height();
    // Above xlogo, which covers the screen, in the desktop's stacking order.
    qsizetype logoAt = -1, oursAt = -1;
    waitFor(
        [&] {
            // xlogo sets no _NET_WM_PID: found by its class.
            const QStringList logoWindows =
                QString::fromLatin1(x11(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--classname"),
                                         QStringLiteral("^xlogo$")})
                                        .out)
                    .split(u'\n', Qt::SkipEmptyParts);
            const QStringList ours = windowsOf(session.pid(), QStringLiteral("."));
            const QList<qulonglong> stacking =
                property(QStringLiteral("_NET_CLIENT_LIST_STACKING"));
            logoAt = oursAt = -1;
            for (qsizetype i = 0; i < stacking.size(); ++i) {
                for (const QString &w : logoWindows)
                    if (w.toULongLong() == stacking[i])
                        logoAt = i;
                for (const QString &w : ours)
                    if (w.toULongLong() == stacking[i])
                        oursAt = std::max(oursAt, i);
            }
            return logoAt >= 0 && oursAt > logoAt;
        },
        5000, 100);
    ASSERT_GE(logoAt, 0) << "xlogo is not managed";
    EXPECT_GT(oursAt, logoAt) << "Marvane's window is below xlogo";
    keepScreenshot(QStringLiteral("shown"));

    ASSERT_EQ(session.command({QStringLiteral("hide")}).exitCode, 0);
    EXPECT_TRUE(session.waitForWindow(false));
}

// KWin keeps a transient window on its group's workspace: the corner is none.
TEST_F(DesktopE2E, TheCornerAndTheShownWindowStayOnASecondWorkspace)
{
    startWith({});
    ASSERT_TRUE(waitFor([&] { return session.corner() && session.corner()->shown; }, 5000));
    // GNOME keeps an empty workspace after the last one; KWin is given two.
    x11(QStringLiteral("xdotool"), {QStringLiteral("set_num_desktops"), QStringLiteral("2")});
    ASSERT_TRUE(desktop.switchToWorkspace(1)) << "no second workspace";
    const auto onCurrent = [&](const QString &title) {
        const QStringList windows = windowsOf(session.pid(), QStringLiteral("^%1$").arg(title));
        for (const QString &w : windows) {
            const QList<qulonglong> d = property(QStringLiteral("_NET_WM_DESKTOP"), w);
            if (!d.isEmpty() && (d.first() == 0xFFFFFFFFu || int(d.first()) == 1))
                return true;
        }
        return false;
    };
    const bool cornerHere =
        waitFor([&] { return onCurrent(QStringLiteral("Marvane corner")); }, 3000, 100);
    QString cornerFacts;
    for (const QString &w : windowsOf(session.pid(), QStringLiteral("^Marvane corner$")))
        cornerFacts += QStringLiteral("\n") + w + u' ' +
                       QString::fromLatin1(
                           x11(QStringLiteral("xprop"),
                               {QStringLiteral("-id"), w, QStringLiteral("-notype"),
                                QStringLiteral("_NET_WM_DESKTOP"), QStringLiteral("_NET_WM_STATE"),
                                QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("WM_STATE"),
                                QStringLiteral("WM_TRANSIENT_FOR")})
                               .out);
    EXPECT_TRUE(cornerHere) << "the corner image is not on the second workspace; its windows:"
                            << qPrintable(cornerFacts);
    EXPECT_TRUE(session.window() && session.window()->shown);
    const QStringList corners = windowsOf(session.pid(), QStringLiteral("^Marvane corner$"));
    bool windowHere = false;
    // Only managed windows carry _NET_WM_DESKTOP; Qt's hidden ones do not.
    for (const QString &w : windowsOf(session.pid(), QStringLiteral("."))) {
        const QList<qulonglong> d = property(QStringLiteral("_NET_WM_DESKTOP"), w);
        if (!corners.contains(w) && !d.isEmpty() &&
            (d.first() == 0xFFFFFFFFu || int(d.first()) == 1))
            windowHere = true;
    }
    EXPECT_TRUE(windowHere) << "the shown process window is not on the second workspace";
    keepScreenshot(QStringLiteral("second-workspace"));
}

// Two monitors side by side, as the compositor lays them out.
class TwoMonitorDesktopE2E : public DesktopE2E
{
protected:
    int monitors() const override { return 2; }

    struct Monitor {
        QRect geometry;
        bool primary = false;
    };
    // The monitors XWayland's clients see (xrandr --listmonitors: a line
    // " 0: +*NAME 1280/338x800/211+0+0  NAME" each, KWin
    // giving -1 for the size in millimetres, '*' on the primary).
    QList<Monitor> xMonitors()
    {
        QList<Monitor> out;
        const QRegularExpression line(QStringLiteral(
            "^\\s*\\d+: \\+?(\\*?)\\S+ (\\d+)/-?\\d+x(\\d+)/-?\\d+\\+(-?\\d+)\\+(-?\\d+)"));
        for (const QString &l :
             QString::fromLatin1(
                 x11(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")}).out)
                 .split(u'\n')) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch())
                out << Monitor{QRect(m.captured(4).toInt(), m.captured(5).toInt(),
                                     m.captured(2).toInt(), m.captured(3).toInt()),
                               !m.captured(1).isEmpty()};
        }
        return out;
    }
};

// The corner and the shown window are placed on the primary screen, the one
// Marvane calls its main screen, whole, never across the seam between the two.
TEST_F(TwoMonitorDesktopE2E, TheCornerAndTheShownWindowAreOnThePrimaryMonitor)
{
    QList<Monitor> monitors;
    // What xrandr said, its exit and errors included: no monitor at all
    // means XWayland did not answer.
    const auto xrandrSaid = [&] {
        const ProgramRun r = x11(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
        return QStringLiteral("exit %1\n%2%3")
            .arg(r.exitCode)
            .arg(QString::fromLocal8Bit(r.out), QString::fromLocal8Bit(r.err))
            .toStdString();
    };
    ASSERT_TRUE(waitFor([&] { return (monitors = xMonitors()).size() == 2; }, 5000, 100))
        << "XWayland shows " << monitors.size() << " monitors: " << xrandrSaid();
    // Without a primary output Qt takes the first one listed.
    const auto primary =
        std::find_if(monitors.begin(), monitors.end(), [](const Monitor &m) { return m.primary; });
    const QRect main = primary == monitors.end() ? monitors.first().geometry : primary->geometry;
    ASSERT_FALSE(monitors[0].geometry.intersects(monitors[1].geometry)) << "mirrored monitors";

    startWith({});
    std::optional<MarvaneSession::WindowState> corner, window;
    waitFor(
        [&] {
            corner = session.corner();
            window = session.window();
            return corner && corner->shown && window && window->shown && !window->sliding &&
                   main.contains(corner->frame) && main.contains(window->frame);
        },
        5000, 100);
    const auto where = [](const std::optional<MarvaneSession::WindowState> &w) {
        return w ? QStringLiteral("%1,%2 %3x%4")
                       .arg(w->frame.x())
                       .arg(w->frame.y())
                       .arg(w->frame.width())
                       .arg(w->frame.height())
                 : QStringLiteral("none");
    };
    const QString screens = QStringLiteral("main screen %1,%2 %3x%4")
                                .arg(main.x())
                                .arg(main.y())
                                .arg(main.width())
                                .arg(main.height());
    ASSERT_TRUE(corner && corner->shown);
    ASSERT_TRUE(window && window->shown);
    EXPECT_TRUE(main.contains(corner->frame))
        << "corner " << qPrintable(where(corner)) << ", " << qPrintable(screens);
    EXPECT_TRUE(main.contains(window->frame))
        << "window " << qPrintable(where(window)) << ", " << qPrintable(screens);
    keepScreenshot(QStringLiteral("two-monitors"));
}
