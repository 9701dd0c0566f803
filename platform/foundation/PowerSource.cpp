// SPDX-License-Identifier: MIT
#include "foundation/PowerSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace {
// Tracks whether the machine runs on battery, as UPower reports it on the system bus. Watching
// subscribes to property changes and asks once for the current value; both routes end in
// setOnBattery, which signals real changes only.
const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

PowerSource &PowerSource::shared()
{
    static PowerSource source;
    return source;
}

void PowerSource::startWatching()
{
    if (watching_)
        return;
    watching_ = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Subscribed before asking, so a change between the two steps is not missed.
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    ask();
}

void PowerSource::ask()
{
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    m << kService << QStringLiteral("OnBattery");
    // Asynchronous: a slow system bus never holds the start.
    auto *w = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(m, 2000), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        QDBusPendingReply<QDBusVariant> reply = *done;
        // An error or a timeout after 2000 ms keeps the value known so far.
        if (!reply.isError())
            setOnBattery(reply.value().variant().toBool());
        // The watcher is still emitting its signal here, so its deletion waits for the event loop.
        done->deleteLater();
    });
}

void PowerSource::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated)
{
    if (interface != kService)
        return;
    // A change comes either with its new value or only as a name in the invalidated list, and then
    // the value has to be asked for.
    if (changed.contains(QStringLiteral("OnBattery")))
        setOnBattery(changed.value(QStringLiteral("OnBattery")).toBool());
    else if (invalidated.contains(QStringLiteral("OnBattery")))
        ask();
}

void PowerSource::setOnBattery(bool onBattery)
{
    if (onBattery == onBattery_)
        return;
    // Stored before the signal, so a slot that reads the state sees the new value.
    onBattery_ = onBattery;
    emit onBatteryChanged(onBattery);
}
