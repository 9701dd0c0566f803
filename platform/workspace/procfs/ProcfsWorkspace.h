// SPDX-License-Identifier: MIT
#pragma once

#include "foundation/NotificationCenter.h"
#include "workspace/LaunchTracker.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceApplication.h"
#include "workspace/procfs/ListedPidfds.h"
#include "workspace/procfs/ProcfsReader.h"

#include <QTimer>

#include <sys/types.h>
#include <unistd.h>

class DesktopEntryIndex;

// The workspace when no X server answers: the window list is gone, so the
// applications are the user's processes that were started in a graphical
// session (their environment names DISPLAY or WAYLAND_DISPLAY), without
// zombies and kernel threads, in start order. That is wider than "has a
// window" on purpose: this listing is what the watchdog resumes when the
// session has ended, and a frozen process must not be missed because its
// windows went away with the X server. Changes are found by polling.
class ProcfsWorkspace : public Workspace
{
    Q_OBJECT
public:
    // `center`/`sender`: when the X11 service falls back to this one it
    // keeps posting on its own centre, as its own sender. `index` defaults
    // to the system's desktop entries.
    explicit ProcfsWorkspace(const QString &procRoot = QStringLiteral("/proc"),
                             uid_t uid = ::getuid(), DesktopEntryIndex *index = nullptr,
                             NotificationCenter *center = nullptr, QObject *sender = nullptr,
                             QObject *parent = nullptr);
    ~ProcfsWorkspace() override;

    QList<WorkspaceApplication> applications();

    QList<QVariantMap> launchedApplications() override;
    NotificationCenter *notificationCenter() override;
    QIcon iconForFile(const QString &fullPath) override;
    bool launchApplication(const QString &appPath) override;
    // There are no windows to iconify without a window system.
    void hideOtherApplications() override {}
    int pidfdForApplication(int pid) override { return pidfds_.pidfdFor(pid); }
    bool listsWindowSystemClients() const override { return false; }

    // Baselines the list and polls it every `pollMs`; pidfds report ends
    // sooner. Needs a QCoreApplication; without one nothing is started.
    void startWatching(int pollMs = 1000);
    bool isWatching() const { return watching_; }

private:
    void refresh();

    ProcfsReader reader_;
    uid_t uid_;
    DesktopEntryIndex *index_;
    NotificationCenter ownCenter_;
    NotificationCenter *center_;
    LaunchTracker tracker_;
    ListedPidfds pidfds_;
    QTimer poll_;
    bool watching_ = false;
};
