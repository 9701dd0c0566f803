// SPDX-License-Identifier: MIT
#include "workspace/x11/WindowServer.h"

#include "foundation/NotificationCenter.h"
#include "workspace/WorkspaceLogging.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

const QString NSApplicationDidChangeScreenParametersNotification =
    QStringLiteral("NSApplicationDidChangeScreenParametersNotification");

int CGWindowLevelForKey(CGWindowLevelKey key)
{
    switch (key) {
    case kCGNormalWindowLevelKey:
        return 0;
    case kCGFloatingWindowLevelKey:
        return 3;
    case kCGStatusWindowLevelKey:
        return 25;
    case kCGPopUpMenuWindowLevelKey:
        return 101;
    }
    return 0;
}

namespace {

// The settings live as dynamic properties on the window, so they go with
// it and nothing here can outlive it.
const char kLevelProperty[] = "_marvane_windowLevel";
const char kSkipTaskbarProperty[] = "_marvane_skipTaskbar";
const char kActivatePendingProperty[] = "_marvane_activatePending";
const char kRaisePendingProperty[] = "_marvane_raisePending";
const char kStatesPendingProperty[] = "_marvane_statesPending";
const char kHookedProperty[] = "_marvane_windowServerHooks";
const char kWatchedScreenProperty[] = "_marvane_screenWatched";
const char kAllWorkspacesProperty[] = "_marvane_allWorkspaces";

// EWMH values.
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;
constexpr uint32_t kSourcePager = 2;
constexpr uint32_t kStackAbove = 0;
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
// The xcb "none" values are enumerators; typed ones keep conditionals plain.
constexpr xcb_window_t kNoWindow = XCB_WINDOW_NONE;
constexpr xcb_atom_t kNoAtom = XCB_ATOM_NONE;

xcb_connection_t *connection()
{
    // Other platforms may offer the X11 interface too (offscreen does, for
    // GL, and may reach the $DISPLAY of the desktop it runs on); their
    // windows are no X11 windows.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen number of $DISPLAY (":1.2" is screen 2), which is the one Qt
// opened; 0 when it names none.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int n = display.mid(dot + 1).toInt(&ok);
    return ok && n >= 0 ? n : 0;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    const xcb_window_t first = it.rem ? it.data->root : kNoWindow;
    for (int i = screenNumber(); it.rem; xcb_screen_next(&it), --i) {
        if (i == 0)
            return it.data->root;
    }
    return first;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    // One connection per process; a new one (a test's second application)
    // starts the cache afresh.
    static xcb_connection_t *cachedFor = nullptr;
    static QHash<QByteArray, xcb_atom_t> cache;
    if (cachedFor != c) {
        cache.clear();
        cachedFor = c;
    }
    if (auto found = cache.constFind(name); found != cache.constEnd())
        return *found;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : kNoAtom;
    std::free(reply);
    if (a != kNoAtom)
        cache.insert(name, a);
    return a;
}

xcb_window_t nativeWindow(const QWindow *window)
{
    return window->handle() ? xcb_window_t(window->winId()) : kNoWindow;
}

void sendToRoot(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type,
                const std::array<uint32_t, 5> &data)
{
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    std::copy(data.begin(), data.end(), ev.data.data32);
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
}

struct StateChange {
    xcb_atom_t atom;
    bool on;
};

// The states this layer manages for `window`, as they should be now; the
// ones never asked for are left to Qt and the window manager.
std::vector<StateChange> wantedStates(xcb_connection_t *c, const QWindow *window)
{
    std::vector<StateChange> states;
    const QVariant level = window->property(kLevelProperty);
    if (level.isValid()) {
        states.push_back({atom(c, "_NET_WM_STATE_ABOVE"),
                          level.toInt() >= CGWindowLevelForKey(kCGStatusWindowLevelKey)});
    }
    const QVariant skip = window->property(kSkipTaskbarProperty);
    if (skip.isValid()) {
        states.push_back({atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), skip.toBool()});
        states.push_back({atom(c, "_NET_WM_STATE_SKIP_PAGER"), skip.toBool()});
    }
    // Where the workspaces are viewports of one large desktop (compiz), the
    // desktop number says nothing; this state keeps the window in view.
    const QVariant everywhere = window->property(kAllWorkspacesProperty);
    if (everywhere.isValid())
        states.push_back({atom(c, "_NET_WM_STATE_STICKY"), everywhere.toBool()});
    return states;
}

// Before map the client writes _NET_WM_STATE itself; the window manager
// reads it when it takes the window on.
void writeStateProperty(xcb_connection_t *c, xcb_window_t w, const std::vector<StateChange> &states)
{
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto *begin = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        atoms.assign(begin, begin + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    for (const StateChange &s : states) {
        const auto at = std::find(atoms.begin(), atoms.end(), s.atom);
        if (s.on && at == atoms.end())
            atoms.push_back(s.atom);
        else if (!s.on && at != atoms.end())
            atoms.erase(at);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
}

// Once mapped, only the window manager changes the property; it is asked.
void requestStates(xcb_connection_t *c, xcb_window_t w, const std::vector<StateChange> &states)
{
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    for (const StateChange &s : states)
        sendToRoot(c, w, netWmState,
                   {s.on ? kStateAdd : kStateRemove, s.atom, 0, kSourceApplication, 0});
}

uint32_t currentDesktop(xcb_connection_t *c)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, rootWindow(c), atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0,
                         1),
        nullptr);
    uint32_t desktop = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        desktop = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return desktop;
}

// The workspace of the window: 0xFFFFFFFF is every one. Written before
// map, asked for once mapped, as with the states. `managedMaybe`: the map
// is requested and the window manager may have taken the window on
// already; the property is then its own, and gone it would stay gone when
// the request that follows asks for the workspace the window is on.
void writeDesktopProperty(xcb_connection_t *c, xcb_window_t w, bool everywhere, bool managedMaybe)
{
    const xcb_atom_t netWmDesktop = atom(c, "_NET_WM_DESKTOP");
    if (everywhere || managedMaybe) {
        const uint32_t desktop = everywhere ? kAllDesktops : currentDesktop(c);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                            &desktop);
    } else {
        // Without the property the window manager puts it on the current one.
        xcb_delete_property(c, w, netWmDesktop);
    }
}

void requestDesktop(xcb_connection_t *c, xcb_window_t w, bool everywhere)
{
    sendToRoot(c, w, atom(c, "_NET_WM_DESKTOP"),
               {everywhere ? kAllDesktops : currentDesktop(c), kSourceApplication, 0, 0, 0});
}

enum class MapStage { Unmapped, Mapping, Mapped };

MapStage mapStage(const QWindow *window)
{
    if (!window->isVisible())
        return MapStage::Unmapped;
    return window->isExposed() ? MapStage::Mapped : MapStage::Mapping;
}

void applyStates(QWindow *window, MapStage stage)
{
    xcb_connection_t *c = connection();
    const xcb_window_t w = c ? nativeWindow(window) : kNoWindow;
    if (w == kNoWindow)
        return;
    const std::vector<StateChange> states = wantedStates(c, window);
    const QVariant everywhere = window->property(kAllWorkspacesProperty);
    if (states.empty())
        return;
    // Between the map request and the window manager taking the window on,
    // neither way alone is sure to reach it: the property may be read
    // already, the message may find no managed window yet.
    if (stage != MapStage::Mapped) {
        writeStateProperty(c, w, states);
        if (everywhere.isValid())
            writeDesktopProperty(c, w, everywhere.toBool(), stage == MapStage::Mapping);
    }
    if (stage != MapStage::Unmapped) {
        requestStates(c, w, states);
        if (everywhere.isValid())
            requestDesktop(c, w, everywhere.toBool());
    }
    xcb_flush(c);
}

void restack(QWindow *window)
{
    window->raise();
    // A window manager may refuse an application's own raise request
    // (focus-stealing prevention); a pager's restack request it grants.
    xcb_connection_t *c = connection();
    const xcb_window_t w = c ? nativeWindow(window) : kNoWindow;
    if (w == kNoWindow || !window->isVisible())
        return;
    sendToRoot(c, w, atom(c, "_NET_RESTACK_WINDOW"), {kSourcePager, kNoWindow, kStackAbove, 0, 0});
    xcb_flush(c);
}

// Raises every shown window whose remembered level lies above `level`,
// lowest first, so that the highest ends on top.
void raiseLevelsAbove(int level, const QWindow *except)
{
    std::vector<std::pair<int, QWindow *>> higher;
    for (QWindow *other : QGuiApplication::allWindows()) {
        const QVariant l = other->property(kLevelProperty);
        if (other != except && l.isValid() && l.toInt() > level && other->isVisible())
            higher.emplace_back(l.toInt(), other);
    }
    std::stable_sort(higher.begin(), higher.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[l, other] : higher)
        restack(other);
}

void sendActivation(QWindow *window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t w = c ? nativeWindow(window) : kNoWindow;
    if (w == kNoWindow)
        return;
    const QWindow *focus = QGuiApplication::focusWindow();
    const xcb_window_t current = focus ? nativeWindow(focus) : kNoWindow;
    sendToRoot(c, w, atom(c, "_NET_ACTIVE_WINDOW"),
               {kSourcePager, XCB_CURRENT_TIME, current, 0, 0});
    xcb_flush(c);
}

// Re-applies a window's settings around each map: the window manager drops
// _NET_WM_STATE when a window is withdrawn, and a freshly mapped window
// lands on top of its layer, above windows of a higher level.
class WindowHooks : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window)
            return false;
        if (event->type() == QEvent::Show) {
            // Qt sends this before it maps the window.
            applyStates(window, MapStage::Unmapped);
            window->setProperty(kStatesPendingProperty, true);
            if (window->property(kLevelProperty).isValid())
                window->setProperty(kRaisePendingProperty, true);
        } else if (event->type() == QEvent::Expose && window->isExposed()) {
            // Exposed: the window manager has taken the window on, so what
            // is restacked now is not undone by its map.
            // Asked again now that it is managed: a window shown right after
            // it was hidden may be mapped before the window manager has seen
            // the withdrawal, which then wipes what was written before map.
            if (window->property(kStatesPendingProperty).toBool()) {
                window->setProperty(kStatesPendingProperty, QVariant());
                applyStates(window, MapStage::Mapped);
            }
            // Activation first: the window manager raises the window it
            // activates, and the higher levels must end above it.
            if (window->property(kActivatePendingProperty).toBool()) {
                window->setProperty(kActivatePendingProperty, QVariant());
                sendActivation(window);
            }
            if (window->property(kRaisePendingProperty).toBool()) {
                window->setProperty(kRaisePendingProperty, QVariant());
                raiseLevelsAbove(WindowServer::windowLevel(window), window);
            }
        }
        return false;
    }
};

void hook(QWindow *window)
{
    if (window->property(kHookedProperty).toBool())
        return;
    static QPointer<WindowHooks> hooks;
    if (!hooks)
        hooks = new WindowHooks(qGuiApp);
    window->installEventFilter(hooks);
    window->setProperty(kHookedProperty, true);
}

// The screen-change watch: one per application object.
struct ScreenWatch {
    QPointer<QObject> context;
    std::vector<QPointer<NotificationCenter>> centers;
    bool pending = false;
};

ScreenWatch &screenWatch()
{
    static ScreenWatch watch;
    return watch;
}

void postNow()
{
    ScreenWatch &watch = screenWatch();
    watch.pending = false;
    std::erase_if(watch.centers, [](const QPointer<NotificationCenter> &c) { return c.isNull(); });
    // A copy: an observer may add a centre while we post.
    const auto centers = watch.centers;
    for (const QPointer<NotificationCenter> &center : centers) {
        if (center)
            center->postNotificationName(NSApplicationDidChangeScreenParametersNotification);
    }
}

void screensChanged()
{
    ScreenWatch &watch = screenWatch();
    if (watch.pending || !watch.context)
        return;
    watch.pending = true;
    qCDebug(lcWorkspace) << "screen parameters changed";
    QTimer::singleShot(0, watch.context, postNow);
}

void watchScreen(QScreen *screen)
{
    ScreenWatch &watch = screenWatch();
    if (!screen || !watch.context || screen->property(kWatchedScreenProperty).toBool())
        return;
    screen->setProperty(kWatchedScreenProperty, true);
    QObject::connect(screen, &QScreen::geometryChanged, watch.context, screensChanged);
    QObject::connect(screen, &QScreen::availableGeometryChanged, watch.context, screensChanged);
}

} // namespace

void WindowServer::setWindowLevel(QWindow *window, int level)
{
    if (!window)
        return;
    hook(window);
    window->setProperty(kLevelProperty, level);
    window->setFlag(Qt::WindowStaysOnTopHint,
                    level >= CGWindowLevelForKey(kCGStatusWindowLevelKey));
    applyStates(window, mapStage(window));
}

int WindowServer::windowLevel(const QWindow *window)
{
    return window ? window->property(kLevelProperty).toInt() : 0;
}

void WindowServer::orderFront(QWindow *window)
{
    if (!window)
        return;
    restack(window);
    raiseLevelsAbove(windowLevel(window), window);
}

void WindowServer::setTaskbarEntry(QWindow *window, bool shown)
{
    if (!window)
        return;
    hook(window);
    window->setProperty(kSkipTaskbarProperty, !shown);
    applyStates(window, mapStage(window));
}

void WindowServer::setOnAllWorkspaces(QWindow *window, bool everywhere)
{
    if (!window)
        return;
    hook(window);
    window->setProperty(kAllWorkspacesProperty, everywhere);
    applyStates(window, mapStage(window));
}

bool WindowServer::isOnAllWorkspaces(const QWindow *window)
{
    return window && window->property(kAllWorkspacesProperty).toBool();
}

void WindowServer::setTakesFocus(QWindow *window, bool takes)
{
    if (window)
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !takes);
}

void WindowServer::activate(QWindow *window)
{
    if (!window)
        return;
    window->requestActivate();
    if (!connection())
        return;
    if (window->isExposed()) {
        sendActivation(window);
        raiseLevelsAbove(windowLevel(window), window);
    } else {
        hook(window);
        window->setProperty(kActivatePendingProperty, true);
    }
}

bool WindowServer::compositorRunning()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + QByteArray::number(screenNumber()));
    if (selection == kNoAtom)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != kNoWindow;
    std::free(reply);
    return owned;
}

QRegion WindowServer::opaqueRegion(const QImage &image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return QRegion(image.rect());
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Runs of opaque pixels row by row; rows with the same runs make one
    // band, which keeps the shape small for the usual icon outlines.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> bandRuns;
    int bandTop = 0;
    auto flush = [&](int bottom) {
        for (const auto &[x0, x1] : bandRuns)
            rects.emplace_back(QPoint(x0, bandTop), QPoint(x1, bottom));
    };
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < argb.width();) {
            if (qAlpha(line[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < argb.width() && qAlpha(line[x]) > 0)
                ++x;
            runs.emplace_back(start, x - 1);
        }
        if (runs != bandRuns) {
            flush(y - 1);
            bandRuns = std::move(runs);
            bandTop = y;
        }
    }
    flush(argb.height() - 1);
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

void WindowServer::setShapeFromImage(QWindow *window, const QImage &image, QPoint offset)
{
    if (!window)
        return;
    window->setMask(image.isNull() ? QRegion() : opaqueRegion(image).translated(offset));
}

void WindowServer::postScreenChanges(NotificationCenter *center)
{
    if (!center || !qGuiApp)
        return;
    ScreenWatch &watch = screenWatch();
    if (std::find(watch.centers.begin(), watch.centers.end(), center) == watch.centers.end())
        watch.centers.emplace_back(center);
    if (watch.context)
        return;
    watch.context = new QObject(qGuiApp);
    watch.pending = false;
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, watch.context, [](QScreen *screen) {
        watchScreen(screen);
        screensChanged();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, watch.context, screensChanged);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, watch.context,
                     screensChanged);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
}
