// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <cstdint>

// The bus names of the scripting interface (resources/com.brindlemoor.Marvane.xml).
inline constexpr char kMarvaneBusName[] = "com.brindlemoor.Marvane";
inline constexpr char kMarvaneObjectPath[] = "/com/brindlemoor/Marvane";
inline constexpr char kMarvaneInterface[] = "com.brindlemoor.Marvane";
inline constexpr char kMarvaneErrorNotListed[] = "com.brindlemoor.Marvane.Error.NotListed";
inline constexpr char kMarvaneErrorTooMany[] = "com.brindlemoor.Marvane.Error.TooMany";
inline constexpr char kMarvaneErrorRefused[] = "com.brindlemoor.Marvane.Error.Refused";
inline constexpr char kMarvaneErrorBadRule[] = "com.brindlemoor.Marvane.Error.BadRule";

// One launched application as the interface lists it: (issdt).
struct MarvaneApplication {
    int pid = 0;
    QString name;
    QString state; // "running" or "stopped"
    double processorShare = 0.0;
    quint64 residentBytes = 0;
};
using MarvaneApplicationList = QList<MarvaneApplication>;

QDBusArgument &operator<<(QDBusArgument &argument, const MarvaneApplication &application);
const QDBusArgument &operator>>(const QDBusArgument &argument, MarvaneApplication &application);

Q_DECLARE_METATYPE(MarvaneApplication)
Q_DECLARE_METATYPE(MarvaneApplicationList)

// Registers the types above with Qt's D-Bus marshalling; call before the
// first call or export (repeated calls are harmless).
void registerMarvaneScriptingTypes();
