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

// One launched application as the interface lists it: (issdt). The
// figures are the application's, over the processes a stop freezes.
struct MarvaneApplication {
    int pid = 0;
    QString name;
    QString state; // "running" or "stopped"
    double processorShare = 0.0;
    quint64 residentBytes = 0; // proportional set size
};
using MarvaneApplicationList = QList<MarvaneApplication>;

// One process of a listed application: (iissdt), the application's pid
// first.
struct MarvaneFamilyProcess {
    int application = 0;
    int pid = 0;
    QString name;
    QString state; // "running" or "stopped"
    double processorShare = 0.0;
    quint64 memoryBytes = 0; // proportional set size
};
using MarvaneFamilyProcessList = QList<MarvaneFamilyProcess>;

QDBusArgument &operator<<(QDBusArgument &argument, const MarvaneApplication &application);
const QDBusArgument &operator>>(const QDBusArgument &argument, MarvaneApplication &application);

QDBusArgument &operator<<(QDBusArgument &argument, const MarvaneFamilyProcess &process);
const QDBusArgument &operator>>(const QDBusArgument &argument, MarvaneFamilyProcess &process);

Q_DECLARE_METATYPE(MarvaneApplication)
Q_DECLARE_METATYPE(MarvaneApplicationList)
Q_DECLARE_METATYPE(MarvaneFamilyProcess)
Q_DECLARE_METATYPE(MarvaneFamilyProcessList)

// Registers the types above with Qt's D-Bus marshalling; call before the
// first call or export (repeated calls are harmless).
void registerMarvaneScriptingTypes();
