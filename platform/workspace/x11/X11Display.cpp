// SPDX-License-Identifier: MIT
#include "workspace/x11/X11Display.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

bool X11Display::answers(const QByteArray &display)
{
    xcb_connection_t *probe =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool ok = probe && !xcb_connection_has_error(probe);
    if (probe)
        xcb_disconnect(probe);
    return ok;
}

void X11Display::chooseToolkitPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

bool X11Display::capsLockOn()
{
    // Only the X11 platform's own connection: the offscreen platform offers
    // the same interface and would open one to $DISPLAY, the desktop a test
    // runs on.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!reply)
        return false;
    const bool on = reply->mask & XCB_MOD_MASK_LOCK;
    free(reply);
    return on;
}
