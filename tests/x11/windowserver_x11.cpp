// SPDX-License-Identifier: MIT
// Window levels, taskbar entries, workspaces, focus, the compositor
// selection and the work area against a real X server and openbox (scripts/run-under-x). What
// the window manager made of a request is read back with a connection of
// the test's own, as a pager would see it.
#include "foundation/NotificationCenter.h"
#include "foundation/ScreenGeometry.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "workspace/x11/WindowServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const QString kPanel = QStringLiteral(MARVANE_HELPERS_DIR "/xclient_panel");
const QString kClient = QStringLiteral(MARVANE_HELPERS_DIR "/xclient_wmpid");
constexpr int kDeadlineMs = 5000;

// A window that counts the presses it receives.
class TestWindow : public QRasterWindow
{
public:
    TestWindow()
    {
        setFlag(Qt::FramelessWindowHint);
        resize(120, 90);
    }
    xcb_window_t id() { return xcb_window_t(winId()); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// The test's own view of the server.
class XView
{
public:
    XView() : c_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(c_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XView() { xcb_disconnect(c_); }
    bool ok() const { return root_ != 0; }
    xcb_connection_t *connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    std::vector<uint32_t> property32(xcb_window_t w, const char *name, xcb_atom_t type) const
    {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom(name), type, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }

    bool hasState(xcb_window_t w, const char *state) const
    {
        const auto states = property32(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }

    // Client windows bottom to top.
    std::vector<uint32_t> stacking() const
    {
        return property32(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    }
    bool above(xcb_window_t upper, xcb_window_t lower) const
    {
        const auto s = stacking();
        const auto u = std::find(s.begin(), s.end(), upper);
        const auto l = std::find(s.begin(), s.end(), lower);
        return u != s.end() && l != s.end() && u > l;
    }

    bool viewable(xcb_window_t w) const
    {
        xcb_get_window_attributes_reply_t *r =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return v;
    }
    bool supported(const char *name) const
    {
        const auto s = property32(root_, "_NET_SUPPORTED", XCB_ATOM_ATOM);
        return std::find(s.begin(), s.end(), atom(name)) != s.end();
    }

    // What a pager asks of the window manager.
    void sendToRoot(const char *type, uint32_t d0, xcb_window_t w = 0) const
    {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w ? w : root_;
        ev.type = atom(type);
        ev.data.data32[0] = d0;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
        xcb_flush(c_);
    }
    std::vector<uint32_t> desktopOf(xcb_window_t w) const
    {
        return property32(w, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    }
    uint32_t currentDesktop() const
    {
        const auto v = property32(root_, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
        return v.empty() ? 0 : v.front();
    }

    xcb_window_t activeWindow() const
    {
        const auto v = property32(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return v.empty() ? 0 : v.front();
    }
    xcb_window_t inputFocus() const
    {
        xcb_get_input_focus_reply_t *r =
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t f = r ? r->focus : 0;
        std::free(r);
        return f;
    }

private:
    xcb_connection_t *c_;
    xcb_window_t root_ = 0;
};

class WindowServerX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
        ASSERT_TRUE(x_.ok());
        if (x_.property32(x_.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty())
            GTEST_SKIP() << "needs a window manager";
    }

    std::unique_ptr<TestWindow> shownWindow(int level = -1)
    {
        auto w = std::make_unique<TestWindow>();
        if (level >= 0)
            WindowServer::setWindowLevel(w.get(), level);
        w->show();
        EXPECT_TRUE(managed(w->id())) << "the window manager never took the window on";
        EXPECT_TRUE(spinUntil([&] { return w->isExposed(); }, kDeadlineMs));
        return w;
    }

    bool managed(xcb_window_t w)
    {
        return spinUntil(
            [&] {
                const auto s = x_.stacking();
                return std::find(s.begin(), s.end(), w) != s.end();
            },
            kDeadlineMs);
    }

    bool waitForState(TestWindow &w, const char *state, bool on)
    {
        return spinUntil([&] { return x_.hasState(w.id(), state) == on; }, kDeadlineMs);
    }

    // Waits until the window manager has handled everything sent before:
    // it answers a state request on a window of its own in order.
    void syncWithWindowManager()
    {
        auto marker = shownWindow();
        WindowServer::setTaskbarEntry(marker.get(), false);
        ASSERT_TRUE(waitForState(*marker, "_NET_WM_STATE_SKIP_PAGER", true));
    }

    // Clicks again while the press has not arrived: a window the window
    // manager has only just placed can still move under the first one.
    void click(TestWindow &w)
    {
        const int before = w.presses;
        QElapsedTimer t;
        t.start();
        while (w.presses == before && t.elapsed() < kDeadlineMs) {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                           QString::number(w.id()), QStringLiteral("20"), QStringLiteral("20"),
                           QStringLiteral("click"), QStringLiteral("1")});
            ASSERT_TRUE(xdotool.waitForFinished(kDeadlineMs));
            ASSERT_EQ(xdotool.exitCode(), 0);
            spinUntil([&] { return w.presses > before; }, 1000);
        }
        ASSERT_GT(w.presses, before) << "the click never reached the window";
    }

    XView x_;
};

TEST_F(WindowServerX11, StatusLevelKeepsTheWindowAboveAcrossHideAndShow)
{
    const int status = CGWindowLevelForKey(kCGStatusWindowLevelKey);
    auto w = shownWindow(status);
    EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_ABOVE", true));
    EXPECT_EQ(WindowServer::windowLevel(w.get()), status);

    // The window manager drops the state on withdrawal; the next map has it again.
    w->hide();
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto s = x_.stacking();
            return std::find(s.begin(), s.end(), w->id()) == s.end();
        },
        kDeadlineMs));
    w->show();
    ASSERT_TRUE(managed(w->id()));
    EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_ABOVE", true));

    // Back to the normal level while mapped.
    WindowServer::setWindowLevel(w.get(), CGWindowLevelForKey(kCGNormalWindowLevelKey));
    EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_ABOVE", false));
}

TEST_F(WindowServerX11, TaskbarEntryOffSetsBothSkipStatesBeforeAndAfterMap)
{
    struct Case {
        const char *name;
        bool beforeMap;
    };
    for (const Case &c : {Case{"set before map", true}, Case{"set while mapped", false}}) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<TestWindow>();
        if (c.beforeMap)
            WindowServer::setTaskbarEntry(w.get(), false);
        w->show();
        ASSERT_TRUE(managed(w->id()));
        ASSERT_TRUE(spinUntil([&] { return w->isExposed(); }, kDeadlineMs));
        if (!c.beforeMap)
            WindowServer::setTaskbarEntry(w.get(), false);
        EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_SKIP_TASKBAR", true));
        EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_SKIP_PAGER", true));

        WindowServer::setTaskbarEntry(w.get(), true);
        EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_SKIP_TASKBAR", false));
        EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_SKIP_PAGER", false));
    }
}

// Two workspaces while it lives, the user on the first; as it was after.
class TwoWorkspaces
{
public:
    explicit TwoWorkspaces(const XView &x) : x_(x)
    {
        const auto n = x_.property32(x_.root(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL);
        before_ = n.empty() ? 1 : n.front();
        x_.sendToRoot("_NET_NUMBER_OF_DESKTOPS", std::max(before_, 2u));
        ok_ = spinUntil([&] { return count() >= 2; }, kDeadlineMs) && show(0);
    }
    ~TwoWorkspaces()
    {
        show(0);
        x_.sendToRoot("_NET_NUMBER_OF_DESKTOPS", before_);
        spinUntil([&] { return count() == before_; }, kDeadlineMs);
    }
    bool ok() const { return ok_; }
    bool show(uint32_t desktop) const
    {
        x_.sendToRoot("_NET_CURRENT_DESKTOP", desktop);
        return spinUntil([&] { return x_.currentDesktop() == desktop; }, kDeadlineMs);
    }

private:
    uint32_t count() const
    {
        const auto n = x_.property32(x_.root(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL);
        return n.empty() ? 0 : n.front();
    }
    const XView &x_;
    uint32_t before_ = 1;
    bool ok_ = false;
};

TEST_F(WindowServerX11, AWindowOnAllWorkspacesStaysViewableOnTheSecond)
{
    const std::vector<uint32_t> everywhere{0xFFFFFFFF};
    TwoWorkspaces workspaces(x_);
    ASSERT_TRUE(workspaces.ok()) << "the window manager keeps one workspace";
    struct Case {
        const char *name;
        bool beforeMap;
    };
    for (const Case &c : {Case{"set before map", true}, Case{"set while mapped", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(workspaces.show(0));
        auto plain = shownWindow();
        auto w = std::make_unique<TestWindow>();
        if (c.beforeMap)
            WindowServer::setOnAllWorkspaces(w.get(), true);
        w->show();
        ASSERT_TRUE(managed(w->id()));
        ASSERT_TRUE(spinUntil([&] { return w->isExposed(); }, kDeadlineMs));
        if (!c.beforeMap)
            WindowServer::setOnAllWorkspaces(w.get(), true);
        EXPECT_TRUE(WindowServer::isOnAllWorkspaces(w.get()));
        EXPECT_TRUE(spinUntil([&] { return x_.desktopOf(w->id()) == everywhere; }, kDeadlineMs));
        if (x_.supported("_NET_WM_STATE_STICKY")) {
            EXPECT_TRUE(waitForState(*w, "_NET_WM_STATE_STICKY", true));
        }

        // The plain window going out of view says the switch is done.
        ASSERT_TRUE(workspaces.show(1));
        ASSERT_TRUE(spinUntil([&] { return !x_.viewable(plain->id()); }, kDeadlineMs));
        EXPECT_TRUE(x_.viewable(w->id()));

        // Hidden and shown again there: the window manager forgot the
        // desktop on withdrawal, the next map has it again.
        w->hide();
        ASSERT_TRUE(spinUntil([&] { return !x_.viewable(w->id()); }, kDeadlineMs));
        w->show();
        ASSERT_TRUE(managed(w->id()));
        EXPECT_TRUE(spinUntil([&] { return x_.desktopOf(w->id()) == everywhere; }, kDeadlineMs));
        ASSERT_TRUE(workspaces.show(0));
        EXPECT_TRUE(spinUntil([&] { return x_.viewable(plain->id()); }, kDeadlineMs));
        EXPECT_TRUE(spinUntil([&] { return x_.viewable(w->id()); }, kDeadlineMs));

        // Off again while mapped: it stays on the workspace in view only.
        ASSERT_TRUE(workspaces.show(1));
        WindowServer::setOnAllWorkspaces(w.get(), false);
        EXPECT_TRUE(spinUntil([&] { return x_.desktopOf(w->id()) == std::vector<uint32_t>{1}; },
                              kDeadlineMs))
            << "on " << ::testing::PrintToString(x_.desktopOf(w->id())) << ", sticky "
            << x_.hasState(w->id(), "_NET_WM_STATE_STICKY") << ", current " << x_.currentDesktop();
        // The workspace switch goes over another connection: read by the
        // window manager before the rest of the change, it would take the
        // window along.
        syncWithWindowManager();
        ASSERT_TRUE(workspaces.show(0));
        EXPECT_TRUE(spinUntil([&] { return !x_.viewable(w->id()); }, kDeadlineMs));
    }
}

// The window manager of this test's own X session: the openbox that
// names our display in its environment. 0 when there is none.
pid_t ourWindowManager()
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &p : pids) {
        bool ok = false;
        const pid_t pid = p.toInt(&ok);
        if (!ok)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox")
            continue;
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(display))
            return pid;
    }
    return 0;
}

// Hidden and at once shown again, as a hot key pressed twice quickly does:
// the window manager may see the withdrawal only after the new map request,
// and wipe the desktop written for that map.
TEST_F(WindowServerX11, AWindowShownAgainBeforeTheWindowManagerSawItHiddenStaysEverywhere)
{
    const std::vector<uint32_t> everywhere{0xFFFFFFFF};
    TwoWorkspaces workspaces(x_);
    ASSERT_TRUE(workspaces.ok()) << "the window manager keeps one workspace";
    const pid_t wm = ourWindowManager();
    if (wm <= 0)
        GTEST_SKIP() << "no openbox of this session to hold back";
    ASSERT_TRUE(workspaces.show(1));
    auto w = std::make_unique<TestWindow>();
    WindowServer::setOnAllWorkspaces(w.get(), true);
    w->show();
    ASSERT_TRUE(managed(w->id()));
    ASSERT_TRUE(spinUntil([&] { return x_.desktopOf(w->id()) == everywhere; }, kDeadlineMs));

    ASSERT_EQ(::kill(wm, SIGSTOP), 0);
    auto resumeWm = qScopeGuard([wm] { ::kill(wm, SIGCONT); });
    w->hide();
    pumpEvents();
    w->show();
    pumpEvents();
    ::kill(wm, SIGCONT);
    resumeWm.dismiss();
    ASSERT_TRUE(spinUntil([&] { return w->isExposed(); }, kDeadlineMs));
    EXPECT_TRUE(spinUntil([&] { return x_.desktopOf(w->id()) == everywhere; }, kDeadlineMs))
        << "on " << ::testing::PrintToString(x_.desktopOf(w->id()));
    ASSERT_TRUE(workspaces.show(0));
    EXPECT_TRUE(spinUntil([&] { return x_.viewable(w->id()); }, kDeadlineMs));
}

// Taken on by the window manager while this process has not yet seen the
// window exposed, as under load: a setting changed then must not wipe the
// workspace the window manager gave it, and asking for that same workspace
// again changes nothing there.
TEST_F(WindowServerX11, ASettingChangedBeforeTheExposeKeepsTheWorkspaceTheWindowManagerGave)
{
    TwoWorkspaces workspaces(x_);
    ASSERT_TRUE(workspaces.ok()) << "the window manager keeps one workspace";
    ASSERT_TRUE(workspaces.show(1));
    const std::vector<uint32_t> second{1};
    struct Case {
        const char *name;
        void (*change)(QWindow *);
    };
    for (const Case &c :
         {Case{"on all workspaces off again",
               [](QWindow *w) { WindowServer::setOnAllWorkspaces(w, false); }},
          Case{"taskbar entry", [](QWindow *w) { WindowServer::setTaskbarEntry(w, false); }}}) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<TestWindow>();
        WindowServer::setOnAllWorkspaces(w.get(), false);
        w->show();
        // Watched through our own connection only: no event of Qt's is
        // handled, so the window stays unexposed to it.
        QElapsedTimer t;
        t.start();
        while (x_.desktopOf(w->id()) != second && t.elapsed() < kDeadlineMs)
            QThread::msleep(1);
        ASSERT_EQ(x_.desktopOf(w->id()), second);
        ASSERT_FALSE(w->isExposed());
        c.change(w.get());
        EXPECT_TRUE(spinUntil([&] { return x_.desktopOf(w->id()) == second; }, kDeadlineMs))
            << "on " << ::testing::PrintToString(x_.desktopOf(w->id()));
        EXPECT_TRUE(spinUntil([&] { return w->isExposed(); }, kDeadlineMs));
        EXPECT_EQ(x_.desktopOf(w->id()), second);
    }
}

TEST_F(WindowServerX11, OrderFrontOfALowerLevelLeavesTheHigherLevelAbove)
{
    const int status = CGWindowLevelForKey(kCGStatusWindowLevelKey);
    auto higher = shownWindow(status + 1);
    auto lower = shownWindow(status);
    // Showing a lower window already puts the higher one back on top.
    ASSERT_TRUE(spinUntil([&] { return x_.above(higher->id(), lower->id()); }, kDeadlineMs));

    // Raised on its own, as a pager would raise it, the lower one ends on
    // top; orderFront of it mends that.
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = lower->id();
    ev.type = x_.atom("_NET_RESTACK_WINDOW");
    ev.data.data32[0] = 2;
    xcb_send_event(x_.connection(), 0, x_.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(x_.connection());
    ASSERT_TRUE(spinUntil([&] { return x_.above(lower->id(), higher->id()); }, kDeadlineMs));

    WindowServer::orderFront(lower.get());
    EXPECT_TRUE(spinUntil([&] { return x_.above(higher->id(), lower->id()); }, kDeadlineMs));

    // A normal window ordered front stays below both.
    auto normal = shownWindow();
    WindowServer::orderFront(normal.get());
    syncWithWindowManager();
    EXPECT_TRUE(x_.above(lower->id(), normal->id()));
    EXPECT_TRUE(x_.above(higher->id(), normal->id()));
}

TEST_F(WindowServerX11, AClickTakesFocusOnlyFromAWindowThatTakesFocus)
{
    struct Case {
        const char *name;
        bool takes;
    };
    for (const Case &c : {Case{"takes focus", true}, Case{"takes no focus", false}}) {
        SCOPED_TRACE(c.name);
        auto focused = shownWindow();
        WindowServer::activate(focused.get());
        ASSERT_TRUE(spinUntil(
            [&] {
                return x_.activeWindow() == focused->id() &&
                       QGuiApplication::focusWindow() == focused.get();
            },
            kDeadlineMs));

        // Apart from the focused window, which the activation below raises:
        // a click on an overlap would land on that one.
        auto clicked = std::make_unique<TestWindow>();
        clicked->setPosition(focused->geometry().right() + 100, focused->geometry().bottom() + 100);
        WindowServer::setTakesFocus(clicked.get(), c.takes);
        clicked->show();
        ASSERT_TRUE(managed(clicked->id()));
        // Mapping alone may or may not focus it; the click is what is tested.
        WindowServer::activate(focused.get());
        ASSERT_TRUE(spinUntil([&] { return x_.activeWindow() == focused->id(); }, kDeadlineMs));

        click(*clicked);
        if (c.takes) {
            EXPECT_TRUE(spinUntil([&] { return x_.activeWindow() == clicked->id(); }, kDeadlineMs));
        } else {
            syncWithWindowManager();
            syncWithWindowManager();
            EXPECT_NE(x_.activeWindow(), clicked->id());
            EXPECT_NE(x_.inputFocus(), clicked->id());
            EXPECT_NE(QGuiApplication::focusWindow(), clicked.get());
        }
    }
}

TEST_F(WindowServerX11, ActivateTakesFocusBackFromAnotherApplicationTheUserClicked)
{
    auto ours = shownWindow();
    const pid_t other = spawnProcess(kClient, {QStringLiteral("self")});
    ASSERT_GT(other, 0);
    xcb_window_t theirs = 0;
    const bool listed = spinUntil(
        [&] {
            for (uint32_t w : x_.stacking()) {
                const auto pid = x_.property32(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
                if (!pid.empty() && pid_t(pid.front()) == other)
                    theirs = w;
            }
            return theirs != 0;
        },
        kDeadlineMs);
    // The user's click gives the other application a fresh user time, which
    // a request of ours made without one does not beat.
    // Raised first: where openbox placed our window over theirs, the click
    // would land on ours.
    if (listed) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowraise"), QString::number(theirs)});
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                           QString::number(theirs), QStringLiteral("20"), QStringLiteral("20"),
                           QStringLiteral("click"), QStringLiteral("1")});
    }
    const bool theirsActive =
        listed && spinUntil([&] { return x_.activeWindow() == theirs; }, kDeadlineMs);

    WindowServer::activate(ours.get());
    const bool oursActive = spinUntil(
        [&] {
            return x_.activeWindow() == ours->id() && QGuiApplication::focusWindow() == ours.get();
        },
        kDeadlineMs);
    killAndReap(other);
    ASSERT_TRUE(listed);
    ASSERT_TRUE(theirsActive);
    EXPECT_TRUE(oursActive);
}

TEST_F(WindowServerX11, CompositorRunningWhileTheSelectionHasAnOwner)
{
    EXPECT_FALSE(WindowServer::compositorRunning());

    xcb_connection_t *c = x_.connection();
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, x_.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, owner, x_.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    // The owner is set once the server has answered a later request.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_TRUE(WindowServer::compositorRunning());

    xcb_destroy_window(c, owner);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_FALSE(WindowServer::compositorRunning());
}

TEST_F(WindowServerX11, APanelShrinksTheWorkAreaAndPostsAScreenChange)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect full = screen->geometry();
    ASSERT_EQ(screen->availableGeometry(), full) << "a panel is already running";

    NotificationCenter center;
    int posted = 0;
    QObject observer;
    center.addObserver(&observer, NSApplicationDidChangeScreenParametersNotification,
                       [&](const Notification &) { ++posted; });
    WindowServer::postScreenChanges(&center);

    const pid_t panel = spawnProcess(kPanel, {QStringLiteral("40")});
    ASSERT_GT(panel, 0);
    const QRect shrunk(full.x(), full.y(), full.width(), full.height() - 40);
    const bool followed =
        spinUntil([&] { return screen->availableGeometry() == shrunk; }, kDeadlineMs);
    EXPECT_TRUE(spinUntil([&] { return posted > 0; }, kDeadlineMs));
    // In y-up coordinates the work area starts above the panel.
    const QRectF frame = ScreenGeometry::mainScreenFrame();
    killAndReap(panel);
    ASSERT_TRUE(followed) << "work area height " << screen->availableGeometry().height();
    EXPECT_EQ(frame, QRectF(full.x(), 40, full.width(), full.height() - 40));

    const int beforeRemoval = posted;
    EXPECT_TRUE(spinUntil([&] { return screen->availableGeometry() == full; }, kDeadlineMs));
    EXPECT_TRUE(spinUntil([&] { return posted > beforeRemoval; }, kDeadlineMs));
}

} // namespace
