// SPDX-License-Identifier: MIT
#pragma once

class QApplication;

// gtest_main gives no Qt application object; tests that need one (widgets,
// icons, timers, an event loop) call this first. Made once, kept for the run.
QApplication *ensureQtApplication();

// Runs the Qt event loop for `ms` milliseconds.
void spinEventLoop(int ms);

// One turn of the event loop, up to 10 ms, then out with what the turn asked
// of the window system. Qt's X11 connection sends its requests only when the
// loop is about to block, which a loop spun by a test never is: a window
// shown in a test would otherwise reach the X server only when something
// else happens to flush the connection, seconds later on a busy machine.
void pumpEvents();

// Runs the event loop until `done()` answers true or `ms` pass; answers done().
template <typename F> bool spinUntil(F done, int ms);

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename F> bool spinUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms)
            return done();
        pumpEvents();
        QThread::msleep(1);
    }
    return true;
}
