// SPDX-License-Identifier: MIT
#pragma once

#include "workspace/WorkspaceApplication.h"

#include <QHash>
#include <QObject>
#include <QPair>

class NotificationCenter;
class QSocketNotifier;

// Turns successive application lists into launch and termination
// notifications, and watches every listed process through a pidfd so that
// its end is noticed at once rather than at the next poll. The pidfds sit
// in one epoll set behind a single notifier, so the event loop's poll at
// each wake-up stays the same size however many processes are listed.
class LaunchTracker : public QObject
{
    Q_OBJECT
public:
    LaunchTracker(NotificationCenter *center, QObject *sender, QObject *parent = nullptr);
    ~LaunchTracker() override;

    // Takes `apps` as what is already known, posting nothing.
    void reset(const QList<WorkspaceApplication> &apps);
    // Posts a termination for each known application missing from `apps`,
    // then a will-launch and a did-launch for each new one, in launch order.
    void update(const QList<WorkspaceApplication> &apps);
    // Forgets everything and closes the pidfds.
    void clear();

    int watchedCount() const { return int(known_.size()); }

signals:
    // A watched process has ended; the owner lists again.
    void processEnded(int pid);

private:
    using Key = QPair<int, quint64>;
    struct Known {
        WorkspaceApplication app;
        int pidfd = -1;
    };
    void watch(Known &k);
    void unwatch(Known &k);
    bool ensureEpoll();
    void collectEnded();

    NotificationCenter *center_;
    QObject *sender_;
    QHash<Key, Known> known_;
    int epollFd_ = -1;
    QSocketNotifier *epollNotifier_ = nullptr;
};
