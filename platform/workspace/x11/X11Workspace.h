// SPDX-License-Identifier: MIT
#pragma once

#include "foundation/NotificationCenter.h"
#include "workspace/LaunchTracker.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceApplication.h"
#include "workspace/procfs/ListedPidfds.h"
#include "workspace/procfs/ProcfsReader.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <sys/types.h>

class DesktopEntryIndex;
class ProcfsWorkspace;
class WaylandApplications;
class QSocketNotifier;
class X11Session;

// The workspace of an X11 desktop: the user's processes that own top-level
// windows, one entry per process, in launch order. Listing is synchronous
// and needs neither an event loop nor a GUI application (the watchdog lists
// from a bare QCoreApplication). Notifications start once somebody asks for
// the centre and are driven by X events and pidfds on the Qt main loop.
//
// When no X server answers, or the connection to it breaks, the service
// turns into the procfs listing for good, saying so once in the log. A
// server that is merely slow (grabbed, busy) is not left: while it does not
// answer, listing answers the last good list (less what has ended since).
//
// In a Wayland session (the X server being XWayland) the applications that
// talk to the compositor directly join the list, one row per process
// whether it has X11 windows, a Wayland connection or both.
class X11Workspace : public Workspace
{
    Q_OBJECT
public:
    // `display` as in $DISPLAY; empty uses the environment's.
    explicit X11Workspace(const QString &display = {}, QObject *parent = nullptr);
    ~X11Workspace() override;

    // False once the service lists from /proc.
    bool usingX11() const { return x_ != nullptr; }
    QList<WorkspaceApplication> applications();

    QList<QVariantMap> launchedApplications() override;
    NotificationCenter *notificationCenter() override;
    QIcon iconForFile(const QString &fullPath) override;
    bool launchApplication(const QString &appPath) override;
    void hideOtherApplications() override;
    void hideApplicationsButOurs() override;
    void unhideAllApplications() override;
    int pidfdForApplication(int pid) override;
    bool listsWindowSystemClients() const override { return usingX11(); }
    void setListShown(bool shown) override;
    bool reportsActivationOf(int pid) override;
    int activeApplicationPid() override;

    void startWatching();
    // Merges the Wayland-native applications of `source` into every
    // listing from now on; the system workspace does so when it runs in a
    // Wayland session. Call before startWatching().
    void addWaylandApplications(std::unique_ptr<WaylandApplications> source);
    WaylandApplications *waylandApplications() const { return wayland_.get(); }

private:
    // Iconifies every listed application but Marvane, and but the front one
    // when `keepFront`.
    void iconifyOthers(bool keepFront);
    void fallBack(const QString &why);
    void onXcbReadable();
    void scheduleRefresh();
    void refresh();
    void afterRequests();
    QList<WorkspaceApplication> whileStalled();
    void listed(const QList<WorkspaceApplication> &apps);
    // Says once that the Wayland-native rows of `apps` cannot be hidden.
    void sayNativeWindowsStay(const QList<WorkspaceApplication> &apps);
    void mergeWayland(QList<WorkspaceApplication> &apps, const QHash<int, qsizetype> &byPid);
    // The listed owner of `window` in the latest listing, 0 when none.
    int ownerOf(uint32_t window) const;
    void activeWindowChanged();

    uid_t uid_;
    DesktopEntryIndex *index_;
    ProcfsReader reader_;
    NotificationCenter center_;
    LaunchTracker tracker_;
    ListedPidfds pidfds_;
    QString display_;
    // The latest list the server gave, for the time it does not answer.
    QList<WorkspaceApplication> lastGood_;
    bool haveGood_ = false;
    std::unique_ptr<X11Session> x_;
    std::unique_ptr<ProcfsWorkspace> procfs_;
    std::unique_ptr<WaylandApplications> wayland_;
    QPointer<QSocketNotifier> xNotifier_;
    QTimer refreshTimer_;
    bool watching_ = false;
    int activePid_ = -1; // last told through activeApplicationChanged
};
