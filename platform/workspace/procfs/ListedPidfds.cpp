// SPDX-License-Identifier: MIT
#include "workspace/procfs/ListedPidfds.h"

#include "workspace/WorkspaceLogging.h"
#include "workspace/procfs/ProcfsReader.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

ListedPidfds::ListedPidfds(const QString &procRoot) : procRoot_(procRoot) {}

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
#ifdef SYS_pidfd_open
    if (procRoot_.isEmpty())
        return -1;
    // pidfd_open gives close-on-exec descriptors by itself.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        qCDebug(lcWorkspace) << "no pidfd for" << pid << strerror(errno);
        return -1;
    }
    // The listing read the process a moment ago; the pid may have been
    // reused since. A pidfd opened now is of the process that holds the
    // pid now, which is the listed one only if its start time is the same.
    QFile stat(QStringLiteral("%1/%2/stat").arg(procRoot_).arg(pid));
    std::optional<ProcfsReader::Stat> st;
    if (stat.open(QIODevice::ReadOnly))
        st = ProcfsReader::parseStat(stat.read(4096));
    if (!st || st->startTime != startTime) {
        qCDebug(lcWorkspace) << "pid" << pid << "is no longer the listed process";
        ::close(fd);
        return -1;
    }
    return fd;
#else
    Q_UNUSED(pid);
    Q_UNUSED(startTime);
    return -1;
#endif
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
