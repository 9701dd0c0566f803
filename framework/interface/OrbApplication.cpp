// SPDX-License-Identifier: MIT
#include "interface/OrbApplication.h"

#include "foundation/NSLog.h"

OrbApplication::OrbApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool OrbApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportException(&e);
    } catch (...) {
        reportException(nullptr);
    }
    // The event counts as not handled; the loop carries on with the next one.
    return false;
}

void OrbApplication::reportException(const std::exception *e)
{
    const QString what =
        e ? QString::fromLocal8Bit(e->what()) : QStringLiteral("unknown exception");
    NSLogString(QStringLiteral(" HELO HELO Exception: %1").arg(what));
}
