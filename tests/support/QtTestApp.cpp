// SPDX-License-Identifier: MIT
#include "support/QtTestApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

// Keeps one QApplication for the tests and turns its event loop by hand, flushing X requests after
// each turn.
QApplication *ensureQtApplication()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return app;
    // QApplication refers to argc and argv for its whole life, so they must outlast this call.
    static int argc = 1;
    static char name[] = "marvane-test";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

void spinEventLoop(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        pumpEvents();
        QThread::msleep(1);
    }
}

void pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The offscreen platform answers too, with no connection.
        auto *x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
        // Without an X11 connection there is nothing to flush.
        if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
            xcb_flush(c);
    }
}
