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
    // QT_QPA_PLATFORM, and send its pictures over the connection rather
    // than through shared memory (QT_XCB_NO_MITSHM, unless set). Call
    // before the application object is made, and forgetToolkitChoices()
    // once it is: the toolkit reads them while it is made.
    //
    // Shared memory saves the copy of a large picture, but the window
    // changes a few cells at a time, every display tick. Before it draws
    // again over a part it sent that way the toolkit waits for the server
    // to answer a round trip, and the answer wakes Marvane twice more per
    // tick. The cells over the connection cost less than that wait.
    static void chooseToolkitPlatform();
    // Takes the choices above out of the environment again, those it made
    // and only those, so that the programs Marvane starts make their own.
    static void forgetToolkitChoices();

    // Whether Caps Lock is on, which Qt keeps out of its modifier flags;
    // false when the toolkit has no X11 connection or the query fails.
    static bool capsLockOn();
};
