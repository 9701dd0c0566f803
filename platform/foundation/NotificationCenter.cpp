// SPDX-License-Identifier: MIT
#include "foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

// Delivers named notifications to handlers within the process. Registrations sit in one list in
// the order they were added, each with an id that is not reused. A post on the centre's own thread
// runs the handlers before it returns; one from another thread is copied and queued, so it needs
// that thread's event loop.
NotificationCenter::NotificationCenter(QObject *parent) : QObject(parent) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter *NotificationCenter::defaultCenter()
{
    // Lives for the whole process, like the rest of the shared objects.
    static NotificationCenter *center = new NotificationCenter;
    return center;
}

void NotificationCenter::addObserver(QObject *observer, const QString &name, Handler handler,
                                     QObject *sender)
{
    observers_.push_back(
        Entry{nextId_++, observer, observer, name, sender, sender == nullptr, std::move(handler)});
    // One destroyed connection serves all of an observer's registrations. The observer stays in
    // watched_ after removeObserver, so adding it again makes no second connection.
    if (observer && !watched_.contains(observer)) {
        // Forget the observer's registrations when it goes away.
        watched_.insert(observer);
        connect(observer, &QObject::destroyed, this, [this, observer] {
            watched_.remove(observer);
            removeObserver(observer);
        });
    }
}

void NotificationCenter::removeObserver(QObject *observer)
{
    std::erase_if(observers_, [observer](const Entry &e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    std::erase_if(observers_,
                  [&](const Entry &e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::postNotificationName(const QString &name, QObject *object,
                                              const QVariantMap &userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification &notification)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Handlers may add or remove observers: walk a snapshot of the ids and
    // look each one up again before calling it.
    std::vector<quint64> ids;
    ids.reserve(observers_.size());
    for (const Entry &e : observers_) {
        if (!e.name.isEmpty() && e.name != notification.name)
            continue;
        // The flag is fixed at registration: a sender that is destroyed later turns its pointer
        // null, which must not make the entry match any sender.
        if (!e.anySender && e.sender != notification.object)
            continue;
        ids.push_back(e.id);
    }
    for (quint64 id : ids) {
        auto it = std::find_if(observers_.begin(), observers_.end(),
                               [id](const Entry &e) { return e.id == id; });
        // Removed by an earlier handler of this same notification. Observers added meanwhile are
        // not among the ids and wait for the next one.
        if (it == observers_.end())
            continue;
        if (it->observer && !it->guard)
            continue;
        // Called through a copy, because a handler that adds or removes observers can move or
        // destroy the stored one while it runs.
        Handler h = it->handler;
        h(notification);
    }
}
