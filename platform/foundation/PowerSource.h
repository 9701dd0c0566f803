// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// Whether the machine runs on battery, as UPower says on the system bus
// (org.freedesktop.UPower's OnBattery), followed through its
// PropertiesChanged signal. Without UPower the machine counts as on mains
// power. Main thread only.
class PowerSource : public QObject
{
    Q_OBJECT
public:
    static PowerSource &shared();

    // Asks UPower once and starts following it; later calls do nothing.
    void startWatching();
    bool onBattery() const { return onBattery_; }
    // Tests: as if UPower had said so.
    void setOnBattery(bool onBattery);

signals:
    void onBatteryChanged(bool onBattery);

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    void ask();

    bool watching_ = false;
    bool onBattery_ = false;
};
