// SPDX-License-Identifier: MIT
#include "workspace/procfs/ProcfsWorkspace.h"

#include "workspace/DesktopEntryIndex.h"
#include "workspace/ProcessLauncher.h"
#include "workspace/WorkspaceIcons.h"
#include "workspace/WorkspaceLogging.h"

#include <QCoreApplication>

#include <algorithm>

// Presents the user's graphical processes, read from a proc tree, as the workspace's applications.
// Each listing also renews the pidfds by which a listed process can later be reached; they are
// opened only when the tree is /proc itself. After startWatching() has taken a baseline, the poll
// timer and the tracker's report of an ended process both lead to refresh(), which hands a new
// listing to the tracker.
ProcfsWorkspace::ProcfsWorkspace(const QString &procRoot, uid_t uid, DesktopEntryIndex *index,
                                 NotificationCenter *center, QObject *sender, QObject *parent)
    : Workspace(parent), reader_(procRoot), uid_(uid),
      index_(index ? index : &DesktopEntryIndex::systemIndex()),
      center_(center ? center : &ownCenter_), tracker_(center_, sender ? sender : this),
      pidfds_(procRoot == QStringLiteral("/proc") ? procRoot : QString())
{
    connect(&tracker_, &LaunchTracker::processEnded, this, [this] { refresh(); });
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
}

ProcfsWorkspace::~ProcfsWorkspace() = default;

QList<WorkspaceApplication> ProcfsWorkspace::applications()
{
    QList<WorkspaceApplication> apps;
    const QList<int> pids = reader_.pids();
    for (int pid : pids) {
        std::optional<ProcfsReader::Facts> f = reader_.facts(pid);
        // A process may end between pids() and this read, which then gives no facts. An owner that
        // could not be read stays uid_t(-1) and matches no real user.
        if (!f || f->uid != uid_ || f->kernelThread || !f->graphical)
            continue;
        // Zombies and dead tasks have nothing left to resume or show.
        if (f->state == 'Z' || f->state == 'X' || f->state == 'x')
            continue;
        apps << f->application(
            index_->applicationName(f->executable, f->commandWord, {}, {}, f->shortName));
    }
    // Given all pids, not just the listed ones: otherwise the processes filtered out above would
    // be read in full again on each listing.
    reader_.forgetAllBut(pids);
    std::sort(apps.begin(), apps.end(), WorkspaceApplication::launchedBefore);
    pidfds_.update(apps);
    return apps;
}

QList<QVariantMap> ProcfsWorkspace::launchedApplications()
{
    QList<QVariantMap> out;
    for (const WorkspaceApplication &a : applications())
        out << a.dictionary();
    return out;
}

NotificationCenter *ProcfsWorkspace::notificationCenter()
{
    // Changes are looked for only while watching, so asking for the centre starts it.
    startWatching();
    return center_;
}

void ProcfsWorkspace::startWatching(int pollMs)
{
    // A second call changes nothing, not even the interval: the first `pollMs` stays.
    if (watching_ || !QCoreApplication::instance())
        return;
    watching_ = true;
    poll_.setInterval(pollMs);
    tracker_.reset(applications());
    poll_.start();
}

void ProcfsWorkspace::refresh()
{
    if (watching_)
        tracker_.update(applications());
}

QIcon ProcfsWorkspace::iconForFile(const QString &fullPath)
{
    if (const DesktopEntry *e = index_->findByProgram(fullPath)) {
        QIcon i = WorkspaceIcons::fromDesktopIcon(e->icon);
        // An entry whose icon cannot be loaded ends at the generic icon, as does a program without
        // an entry.
        if (!i.isNull())
            return i;
    }
    return WorkspaceIcons::genericExecutableIcon();
}

bool ProcfsWorkspace::launchApplication(const QString &appPath)
{
    // Without windows there is nothing to bring forward; a running
    // application must not be started a second time.
    for (const WorkspaceApplication &a : applications()) {
        if (a.path == appPath)
            return true;
    }
    return ProcessLauncher::launchDetached(appPath) > 0;
}
