// SPDX-License-Identifier: MIT
#include "support/FakeUPower.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.UPower");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

// After the move, QtDBus runs handleMessage() on thread_, so a client blocking the test's thread
// still gets its answer.
FakeUPower::FakeUPower(const QDBusConnection &bus) : bus_(bus)
{
    thread_.start();
    moveToThread(&thread_);
}

// Leaves the bus before stopping the thread, and waits because a QThread must not be destroyed
// while running.
FakeUPower::~FakeUPower()
{
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
    thread_.quit();
    thread_.wait();
}

bool FakeUPower::start()
{
    return bus_.registerVirtualObject(kPath, this) && bus_.registerService(kService);
}

// Runs on the caller's thread while handleMessage() reads on thread_, hence the atomic. The value
// is stored before the signal goes out, so a client that reads it back on the signal gets the new
// one.
void FakeUPower::setOnBattery(bool on)
{
    onBattery_ = on;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kProperties, QStringLiteral("PropertiesChanged"));
    signal << kInterface << QVariantMap{{QStringLiteral("OnBattery"), on}} << QStringList();
    bus_.send(signal);
}

QString FakeUPower::introspect(const QString &) const
{
    return QStringLiteral("<interface name=\"org.freedesktop.UPower\">"
                          "<property name=\"OnBattery\" type=\"b\" access=\"read\"/>"
                          "</interface>");
}

bool FakeUPower::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.interface() != kProperties)
        return false;
    // The requested property's name is not looked at. The bool() cast takes a plain value out of
    // the atomic for the variant.
    if (message.member() == QStringLiteral("Get")) {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(onBattery_)))));
        return true;
    }
    if (message.member() == QStringLiteral("GetAll")) {
        connection.send(
            message.createReply(QVariantMap{{QStringLiteral("OnBattery"), bool(onBattery_)}}));
        return true;
    }
    return false;
}
