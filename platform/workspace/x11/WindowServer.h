// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>

class NotificationCenter;
class QWindow;

// Window levels by name (CGWindowLevelForKey), lowest first.
enum CGWindowLevelKey {
    kCGNormalWindowLevelKey,
    kCGFloatingWindowLevelKey,
    kCGStatusWindowLevelKey,
    kCGPopUpMenuWindowLevelKey
};
// 0, 3, 25 and 101: each key's level lies above the one before.
int CGWindowLevelForKey(CGWindowLevelKey key);

// Posted when the screens change; sender none, no user info.
extern const QString NSApplicationDidChangeScreenParametersNotification;

// What the interface needs of the window server: stacking by level, the
// taskbar entry, focus, the compositor and the screens. Everything X11 is
// done here, over the toolkit's own connection; without an X11 connection
// (offscreen, native Wayland) each call does the Qt part it can and
// nothing else. Main thread only. A null window is ignored.
//
// The settings are kept on the QWindow itself and applied again before
// each map, so a window may be set up before it is first shown and may be
// hidden and shown again. A widget whose native window is destroyed and
// made anew (reparenting) loses them and must be set up again.
class WindowServer
{
public:
    // At or above the status level a window stays above every normal window
    // (Qt::WindowStaysOnTopHint and _NET_WM_STATE_ABOVE, set before map and
    // while mapped). The level is remembered per window; orderFront(w)
    // raises w and then every mapped window of a higher level, lowest
    // first, so a higher level always ends above a lower one. Showing a
    // window with a level does the same.
    static void setWindowLevel(QWindow *window, int level);
    static int windowLevel(const QWindow *window); // 0 when never set
    static void orderFront(QWindow *window);

    // Whether the window has an entry in the taskbar and the pager / window
    // switcher (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER when not).
    static void setTaskbarEntry(QWindow *window, bool shown);

    // Whether the window is on every workspace (virtual desktop), staying
    // on screen when the user switches: _NET_WM_DESKTOP 0xFFFFFFFF and
    // _NET_WM_STATE_STICKY, set before map and while mapped. Switched off,
    // a mapped window moves to the current workspace.
    static void setOnAllWorkspaces(QWindow *window, bool everywhere);
    static bool isOnAllWorkspaces(const QWindow *window); // false when never set

    // Whether the window may take keyboard focus (Qt::WindowDoesNotAcceptFocus,
    // which is the WM_HINTS input field); false also keeps a click on it
    // from activating it.
    static void setTakesFocus(QWindow *window, bool takes);

    // Gives the window keyboard focus now. On X11 the window manager is
    // asked as a pager asks (_NET_ACTIVE_WINDOW, source 2), which it grants
    // without a fresh user time: only for windows the user asked for. A
    // window not yet mapped is activated once it is.
    static void activate(QWindow *window);

    // Whether a compositing manager runs (the _NET_WM_CM_S<screen>
    // selection has an owner). One round trip; false without X11.
    static bool compositorRunning();

    // Limits the window's visible shape to the pixels of `image` with
    // alpha > 0, placed at `offset` in the window; a null image clears the
    // shape. For use without a compositor, where the transparent parts of
    // an ARGB window would show black.
    static void setShapeFromImage(QWindow *window, const QImage &image, QPoint offset = {});

    // From the first call on, posts NSApplicationDidChangeScreenParametersNotification
    // on `center` whenever a screen is added or removed, the primary screen
    // changes or any screen's geometry or work area changes; what changes
    // within one turn of the event loop is posted once. Several centres may
    // be given; a destroyed one is dropped.
    static void postScreenChanges(NotificationCenter *center);

    // The opaque part of `image` (alpha > 0) as a region in its pixels.
    static QRegion opaqueRegion(const QImage &image);
};
