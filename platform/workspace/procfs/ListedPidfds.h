// SPDX-License-Identifier: MIT
#pragma once

#include "workspace/WorkspaceApplication.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class ProcRoot;

// A pidfd for each application of the latest listing, so that a signal sent
// later reaches the very process that was listed or nothing, however soon
// its pid is reused. A pidfd is opened once, when its process first shows
// up in a listing, and closed when the process leaves the list.
class ListedPidfds
{
public:
    // `procRoot` is where the start time of a freshly opened pidfd's
    // process is checked; it must be the kernel's own /proc, since pidfds
    // are of real processes. An empty root opens none (a listing of a
    // fixture tree names no real processes).
    explicit ListedPidfds(const QString &procRoot = QStringLiteral("/proc"));
    ~ListedPidfds();
    ListedPidfds(const ListedPidfds &) = delete;
    ListedPidfds &operator=(const ListedPidfds &) = delete;

    // Makes the set that of `apps`.
    void update(const QList<WorkspaceApplication> &apps);
    // The pidfd of the listed application `pid`; -1 when it is not listed
    // or has none.
    int pidfdFor(int pid) const;
    // Closes them all.
    void clear();

private:
    struct Held {
        quint64 startTime = 0;
        int fd = -1;
    };
    int open(int pid, quint64 startTime) const;

    std::unique_ptr<ProcRoot> procRoot_; // none: opens no pidfds
    QHash<int, Held> held_;
};
