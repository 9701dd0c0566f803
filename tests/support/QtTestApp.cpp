// SPDX-License-Identifier: MIT
#include "support/QtTestApp.h"

#include <QApplication>

QApplication *ensureQtApplication()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return app;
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}
