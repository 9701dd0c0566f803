// SPDX-License-Identifier: MIT
#pragma once

#include "workspace/WorkspaceApplication.h"
#include "workspace/procfs/ProcfsReader.h"
#include "workspace/wayland/WaylandClients.h"
#include "workspace/wayland/WaylandNaming.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <sys/types.h>
#include <unistd.h>

class DesktopEntryIndex;
class QSocketNotifier;

// The applications that talk to the Wayland compositor directly, beside
// those the X11 window list shows: the compositor's clients of this user
// that WaylandNaming takes for applications, named by its rule, in launch
// order. The X11 workspace merges them into its own list (one row per
// process), so its launch and termination notifications and its pidfds
// cover them too.
//
// Launches: where the desktop puts launched applications into scopes under
// the user's app.slice, a new scope is seen at once (inotify) and the
// clients are scanned again while the application comes up; everything
// else is found by a scan every second while the process window is shown
// and every 5 seconds while it is hidden. changed() tells when the set of
// applications differs from the last scan's. All on the main thread.
class WaylandApplications : public QObject
{
    Q_OBJECT
public:
    static constexpr int kShownPollMs = 1000;
    static constexpr int kHiddenPollMs = 5000;

    // The source of the session this process runs in; none outside a
    // Wayland session (no WAYLAND_DISPLAY).
    static std::unique_ptr<WaylandApplications> forSession();

    // `index` defaults to the system's desktop entries.
    explicit WaylandApplications(const QString &socketPath, DesktopEntryIndex *index = nullptr,
                                 uid_t uid = ::getuid(), QObject *parent = nullptr);
    ~WaylandApplications() override;

    // A fresh scan. Empty (said once in the log) when the compositor's
    // clients cannot be read.
    QList<WorkspaceApplication> applications();
    // The compositor as the last scan found it; 0 when unknown.
    int compositorPid() const { return compositorPid_; }

    // Starts the app.slice watch and the poll. Needs a QCoreApplication.
    void startWatching();
    bool isWatching() const { return watching_; }
    // The process window is on screen (poll every second) or not (every
    // 5 seconds).
    void setListShown(bool shown);
    int pollInterval() const { return poll_.interval(); }
    // The folder whose new scopes are watched; empty when there is none.
    QString watchedSlice() const { return slice_; }
    // Watches `folder` for new application scopes instead of the user's
    // app.slice (a manager that keeps its slice elsewhere). Call before
    // startWatching().
    void watchSlice(const QString &folder) { slice_ = folder; }

    // Wayland lets no application bring another one's window forward.
    // Starts `app`'s desktop entry instead, which a running single-instance
    // application answers by raising its window; said once in the log.
    // True when something was started; false (with a log line) when the
    // application has no entry to start.
    bool bringForward(const WorkspaceApplication &app);
    // Says once in the log that Wayland-native windows cannot be hidden
    // (or shown again) by another application; `count` of them stayed.
    void cannotHide(int count);

signals:
    void changed();

private:
    using Key = QPair<int, quint64>;
    struct Judged {
        quint64 startTime = 0;
        QByteArray cgroup;
        WaylandNaming::Verdict verdict;
    };
    // Lists and tells when the applications changed; `whenClientsMoved`
    // first scans the clients alone and stops there while they are the same
    // processes as at the last look.
    void check(bool whenClientsMoved = false);
    void onSliceEvent();
    static QString userAppSlice();

    WaylandClients clients_;
    DesktopEntryIndex *index_;
    uid_t uid_;
    ProcfsReader reader_;
    QHash<int, Judged> judged_;
    int compositorPid_ = 0;
    bool saidUnreadable_ = false;
    bool saidRaise_ = false;
    bool saidHide_ = false;
    bool watching_ = false;
    QSet<Key> last_;
    QList<int> lastClients_; // sorted pids of the last scan
    QTimer poll_;
    QString slice_;
    int inotify_ = -1;
    QPointer<QSocketNotifier> sliceNotifier_;
};
