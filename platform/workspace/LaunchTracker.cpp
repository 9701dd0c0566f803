// SPDX-License-Identifier: MIT
#include "workspace/LaunchTracker.h"

#include "foundation/NotificationCenter.h"
#include "process/pidfd.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLogging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <unistd.h>

LaunchTracker::LaunchTracker(NotificationCenter *center, QObject *sender, QObject *parent)
    : QObject(parent), center_(center), sender_(sender)
{
}

LaunchTracker::~LaunchTracker()
{
    clear();
}

void LaunchTracker::watch(Known &k)
{
    // Without an event loop a notifier would never fire; the caller then
    // relies on its window events or its poll.
    if (!QCoreApplication::instance())
        return;
    const int fd = pidfdOpen(k.app.pid);
    if (fd < 0)
        return;
    k.pidfd = fd;
    k.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    const int pid = k.app.pid;
    connect(k.notifier, &QSocketNotifier::activated, this, [this, pid](QSocketDescriptor) {
        // A pidfd stays readable once the process has ended: stop
        // listening now or the loop spins until the next listing.
        for (Known &entry : known_) {
            if (entry.app.pid == pid && entry.notifier)
                entry.notifier->setEnabled(false);
        }
        emit processEnded(pid);
    });
}

void LaunchTracker::unwatch(Known &k)
{
    delete k.notifier;
    k.notifier = nullptr;
    if (k.pidfd >= 0)
        ::close(k.pidfd);
    k.pidfd = -1;
}

void LaunchTracker::clear()
{
    for (Known &k : known_)
        unwatch(k);
    known_.clear();
}

void LaunchTracker::reset(const QList<WorkspaceApplication> &apps)
{
    clear();
    for (const WorkspaceApplication &a : apps) {
        Known &k = known_[Key(a.pid, a.startTime)];
        k.app = a;
        watch(k);
    }
}

void LaunchTracker::update(const QList<WorkspaceApplication> &apps)
{
    QHash<Key, const WorkspaceApplication *> now;
    for (const WorkspaceApplication &a : apps)
        now.insert(Key(a.pid, a.startTime), &a);

    QList<WorkspaceApplication> gone;
    for (auto it = known_.begin(); it != known_.end();) {
        if (now.contains(it.key())) {
            // Keep the newest name and windows, e.g. once WM_CLASS is set.
            it->app = *now.value(it.key());
            ++it;
            continue;
        }
        gone << it->app;
        unwatch(*it);
        it = known_.erase(it);
    }
    QList<WorkspaceApplication> added;
    for (const WorkspaceApplication &a : apps) {
        const Key key(a.pid, a.startTime);
        if (known_.contains(key))
            continue;
        Known &k = known_[key];
        k.app = a;
        watch(k);
        added << a;
    }
    std::sort(gone.begin(), gone.end(), WorkspaceApplication::launchedBefore);
    std::sort(added.begin(), added.end(), WorkspaceApplication::launchedBefore);

    // Handlers may call back into the workspace; the tables are settled
    // before the first notification goes out.
    for (const WorkspaceApplication &a : gone) {
        qCDebug(lcWorkspace) << "terminated" << a.pid << a.path;
        center_->postNotificationName(NSWorkspaceDidTerminateApplicationNotification, sender_,
                                      a.dictionary());
    }
    for (const WorkspaceApplication &a : added) {
        qCDebug(lcWorkspace) << "launched" << a.pid << a.path;
        center_->postNotificationName(NSWorkspaceWillLaunchApplicationNotification, sender_,
                                      a.dictionary());
        center_->postNotificationName(NSWorkspaceDidLaunchApplicationNotification, sender_,
                                      a.dictionary());
    }
}
