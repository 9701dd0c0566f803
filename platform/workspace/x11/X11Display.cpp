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

namespace {
// The toolkit's settings chooseToolkitPlatform made, and so forgets.
bool platformChosen = false;
bool shmChosen = false;
} // namespace

void X11Display::chooseToolkitPlatform()
{
    platformChosen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (platformChosen)
        qputenv("QT_QPA_PLATFORM", "xcb");
    // A value of the user's, an empty one too, is left as it is.
    shmChosen = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (shmChosen)
        qputenv("QT_XCB_NO_MITSHM", "1");
}

void X11Display::forgetToolkitChoices()
{
    if (platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    if (shmChosen)
        qunsetenv("QT_XCB_NO_MITSHM");
    platformChosen = shmChosen = false;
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
