// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// The application's questions to the X server that are not about the list
// of launched applications: whether a display answers at all, and the state
// of the keyboard that the toolkit does not report. This is where the
// window-level X11 work of the interface (stacking, placement, key grabs,
// focus) belongs, so the rest of the application never includes xcb.
//
// Queries about the keyboard go over the toolkit's own connection, so they
// open none of their own; without an X11 toolkit connection they answer the
// neutral value. Each call costs one round trip and waits for it, so a
// server held by another client's grab holds the caller until it ends.
class X11Display
{
public:
    // Whether the X server at `display` (as in $DISPLAY; empty uses
    // $DISPLAY) accepts a connection. The connection is closed again before
    // this returns, so nothing of it is left for a process forked later.
    static bool answers(const QByteArray &display = {});

    // Makes the toolkit use its X11 platform, unless the user chose one in
    // QT_QPA_PLATFORM. Call before the application object is made.
    static void chooseToolkitPlatform();

    // Whether Caps Lock is on, which Qt keeps out of its modifier flags;
    // false when the toolkit has no X11 connection or the query fails.
    static bool capsLockOn();
};
