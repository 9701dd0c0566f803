// SPDX-License-Identifier: MIT
#include "foundation/ApplicationState.h"

#include "foundation/NotificationCenter.h"

#include <QGuiApplication>
#include <QPointer>

// Turns Qt's application state changes into two named notifications on a NotificationCenter,
// posting only when the state crosses between active and not active.
const QString NSApplicationDidResignActiveNotification =
    QStringLiteral("NSApplicationDidResignActiveNotification");
const QString NSApplicationDidBecomeActiveNotification =
    QStringLiteral("NSApplicationDidBecomeActiveNotification");

void NSApplicationPostStateNotifications(NotificationCenter *center)
{
    static bool connected = false;
    if (connected || !qGuiApp || !center)
        return;
    // Set only after the checks, so a call made before the application object exists leaves a
    // later call free to connect.
    connected = true;
    QPointer<NotificationCenter> target(center);
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, center,
                     [target](Qt::ApplicationState state) {
                         if (!target)
                             return;
                         static bool active = false;
                         const bool nowActive = state == Qt::ApplicationActive;
                         // Inactive, hidden and suspended all count as not active, so going from
                         // inactive to hidden posts nothing.
                         if (nowActive == active)
                             return;
                         active = nowActive;
                         target->postNotificationName(
                             nowActive ? NSApplicationDidBecomeActiveNotification
                                       : NSApplicationDidResignActiveNotification);
                     });
}
