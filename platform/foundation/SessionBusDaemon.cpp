// SPDX-License-Identifier: MIT
#include "foundation/SessionBusDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

int32_t sessionBusDaemonPid()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return 0;
    const QDBusReply<uint> daemon =
        bus.interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
    // A failed call, a pid of 0 and a value above INT32_MAX all answer 0, so the cast can never
    // yield a negative pid.
    return daemon.isValid() && daemon.value() > 0 && daemon.value() <= uint(INT32_MAX)
               ? int32_t(daemon.value())
               : 0;
}
