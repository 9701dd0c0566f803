// SPDX-License-Identifier: MIT
#include "workspace/LaunchTracker.h"

#include "foundation/NotificationCenter.h"
#include "process/pidfd.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLogging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/epoll.h>
#include <unistd.h>

LaunchTracker::LaunchTracker(NotificationCenter *center, QObject *sender, QObject *parent)
    : QObject(parent), center_(center), sender_(sender)
{
}

LaunchTracker::~LaunchTracker()
{
    clear();
    delete epollNotifier_;
    if (epollFd_ >= 0)
        ::close(epollFd_);
}

bool LaunchTracker::ensureEpoll()
{
    if (epollFd_ >= 0)
        return true;
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) {
        qCWarning(lcWorkspace) << "no epoll set for the pidfds:" << qt_error_string(errno);
        return false;
    }
    epollNotifier_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read, this);
    connect(epollNotifier_, &QSocketNotifier::activated, this,
            [this](QSocketDescriptor) { collectEnded(); });
    return true;
}

void LaunchTracker::collectEnded()
{
    epoll_event events[32];
    QList<QPair<Key, int>> ended;
    for (;;) {
        const int n = ::epoll_wait(epollFd_, events, int(std::size(events)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // A pidfd stays readable once the process has ended: take it
            // out of the set now or the loop spins until the next listing.
            ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
            for (auto it = known_.cbegin(); it != known_.cend(); ++it) {
                if (it->pidfd == fd) {
                    ended << qMakePair(it.key(), fd);
                    break;
                }
            }
        }
        if (n < int(std::size(events)))
            break;
    }
    // A handler may list again at once, which drops every ended process
    // from the table: those need no further word.
    for (const auto &[key, fd] : std::as_const(ended)) {
        const auto it = known_.constFind(key);
        if (it != known_.cend() && it->pidfd == fd)
            emit processEnded(key.first);
    }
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
    if (!ensureEpoll()) {
        ::close(fd);
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) < 0) {
        ::close(fd);
        return;
    }
    k.pidfd = fd;
}

void LaunchTracker::unwatch(Known &k)
{
    if (k.pidfd >= 0) {
        // Gone already when its end was collected; ENOENT is expected then.
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, k.pidfd, nullptr);
        ::close(k.pidfd);
    }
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
