// SPDX-License-Identifier: MIT
#include "workspace/procfs/ListedPidfds.h"

#include "process/ProcRoot.h"
#include "process/pidfd.h"
#include "workspace/WorkspaceLogging.h"
#include "workspace/procfs/ProcfsReader.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

ListedPidfds::ListedPidfds(const QString &procRoot)
{
    if (!procRoot.isEmpty())
        procRoot_ = std::make_unique<ProcRoot>(QFile::encodeName(procRoot).toStdString());
}

ListedPidfds::~ListedPidfds()
{
    clear();
}

void ListedPidfds::clear()
{
    for (const Held &h : std::as_const(held_)) {
        if (h.fd >= 0)
            ::close(h.fd);
    }
    held_.clear();
}

int ListedPidfds::open(int pid, quint64 startTime) const
{
    if (!procRoot_)
        return -1;
    // The listing read the process a moment ago; the pid may have been
    // reused since, which the start-time check catches.
    const int fd = pidfdOpenIfStarted(pid, startTime, *procRoot_);
    if (fd < 0) {
        if (errno == ESRCH)
            qCDebug(lcWorkspace) << "pid" << pid << "is no longer the listed process";
        else
            qCDebug(lcWorkspace) << "no pidfd for" << pid << strerror(errno);
    }
    return fd;
}

void ListedPidfds::update(const QList<WorkspaceApplication> &apps)
{
    QHash<int, Held> next;
    next.reserve(apps.size());
    for (const WorkspaceApplication &a : apps) {
        if (a.pid <= 0 || next.contains(a.pid))
            continue;
        auto it = held_.find(a.pid);
        if (it != held_.end() && it->startTime == a.startTime) {
            next.insert(a.pid, *it);
            held_.erase(it);
            continue;
        }
        next.insert(a.pid, Held{a.startTime, open(a.pid, a.startTime)});
    }
    // What is left belongs to processes that left the list (or whose pid
    // now names another process).
    clear();
    held_ = std::move(next);
}

int ListedPidfds::pidfdFor(int pid) const
{
    const auto it = held_.constFind(pid);
    return it == held_.constEnd() ? -1 : it->fd;
}
