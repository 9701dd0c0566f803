// SPDX-License-Identifier: MIT
// A stand-in for a panel's StatusNotifierWatcher on the session bus of
// DBUS_SESSION_BUS_ADDRESS: it owns org.kde.StatusNotifierWatcher, takes
// RegisterStatusNotifierItem calls, says a host is registered and forgets an
// item whose owner leaves the bus. Tests read its RegisteredStatusNotifierItems
// property. Prints "ready" once it owns the name; runs until it is signalled.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

class FakeWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit FakeWatcher(QDBusConnection connection) : connection_(connection)
    {
        owners_.setConnection(connection_);
        owners_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, &FakeWatcher::ownerLeft);
    }
    QStringList registeredItems() const { return items_; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // An item names itself by its bus name (its object then sits at
    // /StatusNotifierItem) or by an object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString &service)
    {
        const QString sender = message().service();
        const QString owner = service.startsWith(u'/') ? sender : service;
        const QString path =
            service.startsWith(u'/') ? service : QStringLiteral("/StatusNotifierItem");
        const QString item = owner + path;
        if (!items_.contains(item)) {
            items_.append(item);
            owners_.addWatchedService(owner);
            emit StatusNotifierItemRegistered(item);
        }
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    void ownerLeft(const QString &owner)
    {
        for (qsizetype i = items_.size() - 1; i >= 0; --i) {
            const QString item = items_[i];
            if (item.startsWith(owner + u'/')) {
                items_.removeAt(i);
                emit StatusNotifierItemUnregistered(item);
            }
        }
        owners_.removeWatchedService(owner);
    }

    QDBusConnection connection_;
    QDBusServiceWatcher owners_;
    QStringList items_;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fprintf(stderr, "fake_sn_watcher: no session bus\n");
        return 1;
    }
    FakeWatcher watcher(bus);
    if (!bus.registerObject(kPath, &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(kService)) {
        fprintf(stderr, "fake_sn_watcher: cannot own %s\n", qPrintable(kService));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    return app.exec();
}

#include "fake_sn_watcher.moc"
