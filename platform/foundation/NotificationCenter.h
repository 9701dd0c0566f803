// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

// A named notification with its sender and user information.
struct Notification {
    QString name;
    QObject *object = nullptr;
    QVariantMap userInfo;
};

// The process-local notification centre. Observers are called on the thread
// that owns the centre (the main thread); a post from another thread is
// queued there. An observer that is destroyed is forgotten automatically.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification &)>;

    explicit NotificationCenter(QObject *parent = nullptr);
    ~NotificationCenter() override;

    static NotificationCenter *defaultCenter();

    // An empty name observes every notification; a null sender any sender.
    void addObserver(QObject *observer, const QString &name, Handler handler,
                     QObject *sender = nullptr);
    void removeObserver(QObject *observer);
    void removeObserver(QObject *observer, const QString &name);

    void postNotification(const Notification &notification);
    void postNotificationName(const QString &name, QObject *object = nullptr,
                              const QVariantMap &userInfo = {});

    int observerCount() const { return int(observers_.size()); }

private:
    struct Entry {
        quint64 id;
        QObject *observer;
        QPointer<QObject> guard;
        QString name;
        QPointer<QObject> sender;
        bool anySender;
        Handler handler;
    };
    void deliver(const Notification &notification);
    std::vector<Entry> observers_;
    QSet<QObject *> watched_;
    quint64 nextId_ = 1;
};
