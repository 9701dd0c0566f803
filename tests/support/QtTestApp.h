// SPDX-License-Identifier: MIT
#pragma once

class QApplication;

// gtest_main gives no Qt application object; tests that need one (widgets,
// icons, timers, an event loop) call this first. Made once, kept for the run.
QApplication *ensureQtApplication();

// Runs the Qt event loop for `ms` milliseconds.
void spinEventLoop(int ms);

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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
