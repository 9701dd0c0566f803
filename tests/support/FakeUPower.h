// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QThread>

#include <atomic>

// UPower's OnBattery on a test's own bus (one the test hands to Marvane as
// its system bus): answers Properties.Get and GetAll, and tells a change as
// PropertiesChanged. It answers from a thread of its own, so the test need
// not run an event loop for it.
class FakeUPower : public QDBusVirtualObject
{
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.UPower");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/UPower");

    explicit FakeUPower(const QDBusConnection &bus);
    ~FakeUPower() override;
    FakeUPower(const FakeUPower &) = delete;
    FakeUPower &operator=(const FakeUPower &) = delete;

    bool start();
    void setOnBattery(bool on);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusConnection bus_;
    QThread thread_;
    std::atomic<bool> onBattery_{false};
};
