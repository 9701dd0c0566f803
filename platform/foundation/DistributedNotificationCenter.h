// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

class QDBusMessage;

// A notification that crosses processes: a name, an object given as text
// (empty when there is none) and user information.
struct DistributedNotification {
    QString name;
    QString object;
    QVariantMap userInfo;
};

// The notification centre shared by the processes of one user: every
// notification is the one D-Bus signal below, broadcast on that user's
// session bus, so any process of the user that listens receives it and no
// other user's does.
//
//   path       /com/brindlemoor/OrbFramework/DistributedNotificationCenter
//   interface  com.brindlemoor.OrbFramework.DistributedNotificationCenter
//   signal     Notification(s name, s object, a{sv} userInfo)
//
// Nested dictionaries travel as nested a{sv}, arrays as av, data as ay,
// dates as ISO 8601 text; entries without a value are left out. Observers
// are called on the thread that owns the centre (the main thread).
class DistributedNotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const DistributedNotification &)>;

    static const QString kPath;
    static const QString kInterface;
    static const QString kMember;

    explicit DistributedNotificationCenter(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DistributedNotificationCenter() override;

    // On the session bus; made on first use, lives until the process ends.
    static DistributedNotificationCenter *defaultCenter();

    bool isConnected() const { return bus_.isConnected(); }

    // An empty name observes every notification. False when the bus cannot
    // be listened to (logged).
    bool addObserver(QObject *observer, const QString &name, Handler handler);
    void removeObserver(QObject *observer);

    // Broadcasts the notification. With `deliverImmediately` it returns only
    // once the bus has the signal, so a poster may exit right after it.
    // False when the bus refused it, would refuse it (containers nested
    // deeper than it carries) or is not there (logged).
    bool postNotificationName(const QString &name, const QString &object,
                              const QVariantMap &userInfo, bool deliverImmediately);

    // The user information as it is put on and taken off the bus.
    static QVariantMap toBusMap(const QVariantMap &map);
    static QVariantMap fromBusMap(const QVariantMap &map);

private slots:
    void received(const QDBusMessage &message);

private:
    struct Entry {
        QObject *observer;
        QPointer<QObject> guard;
        QString name;
        Handler handler;
    };
    QDBusConnection bus_;
    bool listening_ = false;
    std::vector<Entry> observers_;
};
