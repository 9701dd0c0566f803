// SPDX-License-Identifier: MIT
#include "Scripting/MarvaneScriptingTypes.h"

#include <QDBusMetaType>

// Converts the two row structs to D-Bus structures and back, and registers them and their lists
// with Qt so they can travel in calls. A D-Bus structure carries values by position, without field
// names, so each writer and its reader must keep the same field order. Registration has to come
// before the first use on the bus.
QDBusArgument &operator<<(QDBusArgument &argument, const MarvaneApplication &application)
{
    argument.beginStructure();
    argument << application.pid << application.name << application.state
             << application.processorShare << application.residentBytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MarvaneApplication &application)
{
    argument.beginStructure();
    argument >> application.pid >> application.name >> application.state >>
        application.processorShare >> application.residentBytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const MarvaneFamilyProcess &process)
{
    argument.beginStructure();
    // Swapping the two leading ints, or name and state, would leave the signature iissdt
    // unchanged, so callers would get wrong values without a type error.
    argument << process.application << process.pid << process.name << process.state
             << process.processorShare << process.memoryBytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MarvaneFamilyProcess &process)
{
    argument.beginStructure();
    argument >> process.application >> process.pid >> process.name >> process.state >>
        process.processorShare >> process.memoryBytes;
    argument.endStructure();
    return argument;
}

void registerMarvaneScriptingTypes()
{
    qDBusRegisterMetaType<MarvaneFamilyProcess>();
    // The list needs its element type registered as well: an array is opened with the element's
    // signature, even when it is empty.
    qDBusRegisterMetaType<MarvaneFamilyProcessList>();
    qDBusRegisterMetaType<MarvaneApplication>();
    qDBusRegisterMetaType<MarvaneApplicationList>();
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
}
