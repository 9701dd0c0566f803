// SPDX-License-Identifier: MIT
#include "workspace/x11/X11Workspace.h"

#include "foundation/NSLog.h"
#include "workspace/DesktopEntry.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/ProcessLauncher.h"
#include "workspace/WorkspaceIcons.h"
#include "workspace/WorkspaceLogging.h"
#include "workspace/procfs/ProcfsWorkspace.h"
#include "workspace/wayland/WaylandApplications.h"
#include "workspace/x11/X11Session.h"

#include <QCoreApplication>
#include <QHash>
#include <QSocketNotifier>

#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

// Writing to an X server that has gone raises SIGPIPE, whose default action
// ends the process, and the watchdog must outlive the session. While we
// talk to the server SIGPIPE stays blocked in this thread, and one that we
// caused is taken off the pending set before it is unblocked; the broken
// connection is then seen through xcb's error state.
template <typename F> decltype(auto) withoutSigpipe(F &&f)
{
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    auto restore = qScopeGuard([&] {
        sigpending(&pending);
        if (!alreadyPending && sigismember(&pending, SIGPIPE)) {
            const timespec zero{};
            sigtimedwait(&pipe, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    });
    return f();
}

// How long a listing with no earlier list to fall back on waits for a
// stalled server: the watchdog lists once, right after Marvane ended, and a
// screenshot tool's grab lasts a few seconds.
constexpr int kFirstListingWaitMs = 10000;

} // namespace

Workspace *Workspace::makeSystemWorkspace()
{
    auto *workspace = new X11Workspace;
    // The X server of a Wayland session is XWayland: it knows only the
    // applications that went through it.
    if (std::unique_ptr<WaylandApplications> wayland = WaylandApplications::forSession())
        workspace->addWaylandApplications(std::move(wayland));
    return workspace;
}

X11Workspace::X11Workspace(const QString &display, QObject *parent)
    : Workspace(parent), uid_(::getuid()), index_(&DesktopEntryIndex::systemIndex()),
      tracker_(&center_, this)
{
    refreshTimer_.setSingleShot(true);
    // Events come in bursts (a frame, its client, the client list): one
    // listing a few milliseconds later covers them all.
    refreshTimer_.setInterval(10);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
    connect(&tracker_, &LaunchTracker::processEnded, this, [this] { scheduleRefresh(); });

    const QString name = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
    display_ = name;
    if (name.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            fallBack(QStringLiteral("this is a Wayland session without XWayland (no DISPLAY), "
                                    "so the window list is not available"));
        else
            fallBack(QStringLiteral("no X display is set (DISPLAY is empty)"));
        return;
    }
    withoutSigpipe([&] { x_ = std::make_unique<X11Session>(name.toLocal8Bit()); });
    if (!x_->alive())
        fallBack(QStringLiteral("cannot talk to the X server on %1: %2").arg(name, x_->failure()));
}

X11Workspace::~X11Workspace()
{
    delete xNotifier_;
}

void X11Workspace::fallBack(const QString &why)
{
    if (procfs_)
        return;
    // Said once: the service stays on /proc for the rest of the process.
    NSLogString(QStringLiteral("Workspace: %1; listing applications from /proc instead").arg(why));
    if (xNotifier_) {
        xNotifier_->setEnabled(false);
        xNotifier_->deleteLater();
    }
    refreshTimer_.stop();
    // The session may be half destroyed inside one of its own calls;
    // dropping it later keeps that call's stack valid.
    if (x_) {
        X11Session *dead = x_.release();
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [dead] { delete dead; }, Qt::QueuedConnection);
        else
            delete dead;
    }
    tracker_.clear();
    pidfds_.clear();
    lastGood_.clear();
    haveGood_ = false;
    procfs_ =
        std::make_unique<ProcfsWorkspace>(QStringLiteral("/proc"), uid_, index_, &center_, this);
    if (watching_)
        procfs_->startWatching();
}

QList<WorkspaceApplication> X11Workspace::applications()
{
    if (procfs_)
        return procfs_->applications();
    std::optional<QList<X11Session::ClientWindow>> windows =
        withoutSigpipe([&] { return x_->clientWindows(); });
    if (!windows && !haveGood_ && x_->alive() &&
        withoutSigpipe([&] { return x_->waitForServer(kFirstListingWaitMs); }))
        windows = withoutSigpipe([&] { return x_->clientWindows(); });
    if (!windows) {
        if (x_->alive())
            return whileStalled();
        fallBack(QStringLiteral("the X server went away (%1)").arg(x_->failure()));
        return procfs_->applications();
    }
    QList<WorkspaceApplication> apps;
    QHash<int, qsizetype> byPid;
    QList<int> seen;
    for (const X11Session::ClientWindow &w : *windows) {
        if (w.pid <= 0)
            continue;
        auto at = byPid.constFind(w.pid);
        if (at == byPid.constEnd()) {
            seen << w.pid;
            std::optional<ProcfsReader::Facts> f = reader_.facts(w.pid);
            // Another user's client on our display, a process that ended
            // with its windows still being torn down, or a zombie.
            if (!f || f->uid != uid_ || f->kernelThread || f->state == 'Z' || f->state == 'X') {
                byPid.insert(w.pid, -1);
                continue;
            }
            at = byPid.insert(w.pid, apps.size());
            apps << f->application(f->shortName); // named below, once WM_CLASS is known
        }
        if (*at < 0)
            continue;
        WorkspaceApplication &a = apps[*at];
        a.windows << w.window;
        if (a.wmClass.isEmpty() && a.wmInstance.isEmpty()) {
            a.wmInstance = w.wmInstance;
            a.wmClass = w.wmClass;
        }
        for (const QString &id : w.desktopIds) {
            if (!a.desktopIds.contains(id))
                a.desktopIds << id;
        }
    }
    for (WorkspaceApplication &a : apps) {
        a.name = index_->applicationName(a.path, a.commandWord, a.wmInstance, a.wmClass, a.name,
                                         a.desktopIds);
        if (const DesktopEntry *e =
                index_->entryFor(a.path, a.commandWord, a.wmInstance, a.wmClass, a.desktopIds))
            a.desktopEntryId = e->id;
    }
    if (wayland_)
        mergeWayland(apps, byPid);
    reader_.forgetAllBut(seen);
    std::sort(apps.begin(), apps.end(), WorkspaceApplication::launchedBefore);
    lastGood_ = apps;
    haveGood_ = true;
    listed(apps);
    afterRequests();
    return apps;
}

void X11Workspace::addWaylandApplications(std::unique_ptr<WaylandApplications> source)
{
    wayland_ = std::move(source);
    if (wayland_)
        connect(wayland_.get(), &WaylandApplications::changed, this, [this] { scheduleRefresh(); });
}

void X11Workspace::mergeWayland(QList<WorkspaceApplication> &apps,
                                const QHash<int, qsizetype> &byPid)
{
    const QList<WorkspaceApplication> native = wayland_->applications();
    // A process with X11 windows keeps its X11 row (its windows can be
    // raised); one the window list refused (another user's) stays out.
    for (const WorkspaceApplication &a : native) {
        if (!byPid.contains(a.pid))
            apps << a;
    }
    // The compositor may own X11 windows of its own (its X window manager's
    // frames); it is the session, never one of its applications.
    if (const int compositor = wayland_->compositorPid())
        apps.removeIf([compositor](const WorkspaceApplication &a) { return a.pid == compositor; });
}

void X11Workspace::setListShown(bool shown)
{
    if (wayland_)
        wayland_->setListShown(shown);
}

QList<WorkspaceApplication> X11Workspace::whileStalled()
{
    if (!haveGood_) {
        // Never the procfs set while the server lives: that is every shell
        // and helper of the session, which stop and kill would then reach.
        NSLogString(QStringLiteral("Workspace: the X server on %1 does not answer; no "
                                   "applications listed")
                        .arg(display_));
        // Said once; later listings answer this empty list at once until
        // the server is back.
        haveGood_ = true;
        lastGood_.clear();
        listed({});
        return {};
    }
    // The processes of the last list that still run; a pid that now names
    // another process is not theirs.
    QList<WorkspaceApplication> apps;
    for (const WorkspaceApplication &a : std::as_const(lastGood_)) {
        const std::optional<ProcfsReader::Facts> f = reader_.facts(a.pid);
        if (f && f->startTime == a.startTime && f->state != 'Z' && f->state != 'X')
            apps << a;
    }
    lastGood_ = apps;
    listed(apps);
    return apps;
}

void X11Workspace::listed(const QList<WorkspaceApplication> &apps)
{
    pidfds_.update(apps);
}

int X11Workspace::pidfdForApplication(int pid)
{
    if (procfs_)
        return procfs_->pidfdForApplication(pid);
    return pidfds_.pidfdFor(pid);
}

QList<QVariantMap> X11Workspace::launchedApplications()
{
    QList<QVariantMap> out;
    const QList<WorkspaceApplication> apps = applications();
    out.reserve(apps.size());
    for (const WorkspaceApplication &a : apps)
        out << a.dictionary();
    return out;
}

NotificationCenter *X11Workspace::notificationCenter()
{
    startWatching();
    return &center_;
}

void X11Workspace::startWatching()
{
    if (watching_ || !QCoreApplication::instance())
        return;
    watching_ = true;
    if (procfs_) {
        procfs_->startWatching();
        return;
    }
    withoutSigpipe([&] { x_->selectRootEvents(); });
    xNotifier_ = new QSocketNotifier(x_->fd(), QSocketNotifier::Read, this);
    connect(xNotifier_, &QSocketNotifier::activated, this, [this] { onXcbReadable(); });
    if (wayland_)
        wayland_->startWatching();
    const QList<WorkspaceApplication> apps = applications();
    if (!procfs_)
        tracker_.reset(apps);
}

void X11Workspace::afterRequests()
{
    // Waiting for replies also reads the events that came with them into
    // xcb's queue, where the socket notifier no longer sees them.
    if (watching_ && x_)
        QMetaObject::invokeMethod(
            this, [this] { onXcbReadable(); }, Qt::QueuedConnection);
}

void X11Workspace::onXcbReadable()
{
    if (!x_)
        return;
    const bool wasStalled = x_->stalled();
    bool activeChanged = false;
    const bool relevant = x_->drainEvents(&activeChanged);
    // The probe's reply comes on the socket like any event: the first news
    // that a stalled server serves us again, and the list may have changed.
    const bool back = wasStalled && x_->answersAgain();
    if (!x_->alive()) {
        fallBack(QStringLiteral("the X server went away (%1)").arg(x_->failure()));
        return;
    }
    if (activeChanged)
        activeWindowChanged();
    if (relevant || back)
        scheduleRefresh();
}

int X11Workspace::ownerOf(uint32_t window) const
{
    for (const WorkspaceApplication &a : lastGood_)
        if (a.windows.contains(window))
            return a.pid;
    return 0;
}

int X11Workspace::activeApplicationPid()
{
    if (!x_)
        return 0;
    const uint32_t active = withoutSigpipe([&] { return x_->activeWindow(); });
    if (!active)
        return 0;
    int pid = ownerOf(active);
    // A window newer than the latest listing: list once more.
    if (!pid && !x_->stalled()) {
        applications();
        pid = ownerOf(active);
    }
    afterRequests();
    return pid;
}

void X11Workspace::activeWindowChanged()
{
    // Told before any listing: whoever resumes an application on it must
    // not wait for the list to be read again.
    const int pid = activeApplicationPid();
    if (pid == activePid_)
        return;
    activePid_ = pid;
    emit activeApplicationChanged(pid);
}

bool X11Workspace::reportsActivationOf(int pid)
{
    if (procfs_)
        return false;
    for (const WorkspaceApplication &a : std::as_const(lastGood_))
        if (a.pid == pid)
            return !a.windows.isEmpty();
    return false;
}

void X11Workspace::scheduleRefresh()
{
    if (x_ && !refreshTimer_.isActive())
        refreshTimer_.start();
}

void X11Workspace::refresh()
{
    if (!x_ || !watching_)
        return;
    const QList<WorkspaceApplication> apps = applications();
    if (x_)
        tracker_.update(apps);
}

QIcon X11Workspace::iconForFile(const QString &fullPath)
{
    if (!WorkspaceIcons::canMakeIcons())
        return {};
    if (procfs_)
        return procfs_->iconForFile(fullPath);
    const QList<WorkspaceApplication> apps = applications();
    const WorkspaceApplication *app = nullptr;
    for (const WorkspaceApplication &a : apps) {
        if (a.path == fullPath) {
            app = &a;
            break;
        }
    }
    const DesktopEntry *entry = app ? index_->entryFor(app->path, app->commandWord, app->wmInstance,
                                                       app->wmClass, app->desktopIds)
                                    : index_->findByProgram(fullPath);
    if (entry) {
        QIcon i = WorkspaceIcons::fromDesktopIcon(entry->icon);
        if (!i.isNull())
            return i;
    }
    if (app && x_) {
        for (uint32_t w : app->windows) {
            QIcon i =
                WorkspaceIcons::iconFromImages(withoutSigpipe([&] { return x_->netWmIcon(w); }));
            if (!i.isNull())
                return i;
        }
    }
    return WorkspaceIcons::genericExecutableIcon();
}

bool X11Workspace::launchApplication(const QString &appPath)
{
    if (procfs_)
        return procfs_->launchApplication(appPath);
    const QList<WorkspaceApplication> apps = applications();
    for (const WorkspaceApplication &a : apps) {
        if (a.path == appPath && !a.windows.isEmpty() && x_) {
            withoutSigpipe([&] { x_->activate(a.windows.first()); });
            return true;
        }
    }
    // Running without X11 windows: a Wayland-native application, whose
    // window no other application may raise.
    for (const WorkspaceApplication &a : apps) {
        if (a.path == appPath && wayland_)
            return wayland_->bringForward(a);
    }
    return ProcessLauncher::launchDetached(appPath) > 0;
}

void X11Workspace::hideOtherApplications()
{
    iconifyOthers(true);
}

void X11Workspace::hideApplicationsButOurs()
{
    iconifyOthers(false);
}

void X11Workspace::iconifyOthers(bool keepFront)
{
    if (procfs_)
        return;
    const QList<WorkspaceApplication> apps = applications();
    if (!x_)
        return;
    sayNativeWindowsStay(apps);
    const int self = int(getpid());
    withoutSigpipe([&] {
        const uint32_t active = keepFront ? x_->activeWindow() : 0;
        // A stalled server named no front window: hiding "all but it" would
        // hide the front one too once the server catches up.
        if (x_->stalled())
            return;
        for (const WorkspaceApplication &a : apps) {
            // Marvane's own windows stay: hiding them would take away the
            // very window the user asked from.
            if (a.pid == self || (active && a.windows.contains(active)))
                continue;
            for (uint32_t w : a.windows)
                x_->iconify(w);
        }
        x_->flush();
    });
}

void X11Workspace::unhideAllApplications()
{
    if (procfs_)
        return;
    const QList<WorkspaceApplication> apps = applications();
    if (!x_)
        return;
    sayNativeWindowsStay(apps);
    const int self = int(getpid());
    withoutSigpipe([&] {
        if (x_->stalled())
            return;
        for (const WorkspaceApplication &a : apps) {
            if (a.pid == self)
                continue;
            for (uint32_t w : a.windows)
                x_->deiconify(w);
        }
        x_->flush();
    });
}

void X11Workspace::sayNativeWindowsStay(const QList<WorkspaceApplication> &apps)
{
    if (!wayland_)
        return;
    const int self = int(getpid());
    wayland_->cannotHide(int(std::count_if(apps.cbegin(), apps.cend(), [self](const auto &a) {
        return a.windows.isEmpty() && a.pid != self;
    })));
}
