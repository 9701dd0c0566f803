// SPDX-License-Identifier: MIT
#include "workspace/wayland/WaylandApplications.h"

#include "foundation/NSLog.h"
#include "workspace/DesktopEntry.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/ProcessLauncher.h"
#include "workspace/WorkspaceLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// After a new scope appears the application still has to start and
// connect: a few scans while it does.
constexpr int kFollowUpsMs[] = {50, 300, 1000, 3000};
} // namespace

// Lists the applications connected to a Wayland compositor and signals when that list changes. A
// listing takes the client pids from a socket scan, reads each process's facts and keeps a verdict
// on whether it is an application and under what name. Once startWatching() has taken a baseline,
// two triggers lead to check(): a poll, which first compares the bare client pids, and an inotify
// watch on the user's app slice, which schedules several later listings. Windows cannot be raised
// from here, so bringForward() starts the desktop entry again.
std::unique_ptr<WaylandApplications> WaylandApplications::forSession()
{
    const QString socket = WaylandClients::sessionSocketPath();
    if (socket.isEmpty())
        return nullptr;
    return std::make_unique<WaylandApplications>(socket);
}

WaylandApplications::WaylandApplications(const QString &socketPath, DesktopEntryIndex *index,
                                         uid_t uid, QObject *parent)
    : QObject(parent), clients_(socketPath),
      index_(index ? index : &DesktopEntryIndex::systemIndex()), uid_(uid)
{
    poll_.setInterval(kHiddenPollMs);
    // An idle session changes nothing: the poll scans the clients (a fifth
    // of a listing, bench/workspace_wayland.cpp) and lists only when they
    // are other processes than before.
    connect(&poll_, &QTimer::timeout, this, [this] { check(true); });
}

WaylandApplications::~WaylandApplications()
{
    // The notifier must go before its descriptor is closed. Left to the parent, it would be
    // deleted only after the close.
    delete sliceNotifier_;
    if (inotify_ >= 0)
        ::close(inotify_);
}

QList<WorkspaceApplication> WaylandApplications::applications()
{
    const std::optional<WaylandClients::Scan> scan = clients_.scan();
    if (scan) {
        lastClients_ = scan->pids;
        // check() compares this list with its own sorted one, so the order of a scan does not
        // count: 12, 7 and 7, 12 are the same clients.
        std::sort(lastClients_.begin(), lastClients_.end());
    }
    if (!scan) {
        // One message per stretch of failures; the next good scan clears the flag, so a later
        // failure is reported again.
        if (!saidUnreadable_)
            NSLogString(QStringLiteral("Workspace: the Wayland-native applications cannot be "
                                       "listed (%1); only X11 applications are shown")
                            .arg(clients_.failure()));
        saidUnreadable_ = true;
        compositorPid_ = 0;
        return {};
    }
    if (saidUnreadable_) {
        NSLogString(QStringLiteral("Workspace: the Wayland-native applications are listed again"));
        saidUnreadable_ = false;
    }
    compositorPid_ = scan->compositorPid;
    QList<WorkspaceApplication> apps;
    for (int pid : scan->pids) {
        const std::optional<ProcfsReader::Facts> f = reader_.facts(pid);
        if (!f || f->uid != uid_ || f->kernelThread || f->state == 'Z' || f->state == 'X')
            continue;
        // A desktop moves what it launched into the application's scope
        // right after the start: judged again whenever the cgroup changed.
        const QByteArray cgroup = reader_.readFile(pid, "cgroup", 4096);
        auto it = judged_.find(pid);
        // The start time tells a reused pid from the process judged before. Only a miss here pays
        // for reading the environment and the parent's cgroup.
        if (it == judged_.end() || it->startTime != f->startTime || it->cgroup != cgroup) {
            WaylandNaming::Process p;
            p.pid = pid;
            p.executable = f->executable;
            p.commandWord = f->commandWord;
            p.shortName = f->shortName;
            p.cgroup = cgroup;
            if (f->ppid > 0)
                p.parentCgroup = reader_.readFile(f->ppid, "cgroup", 4096);
            p.environment = reader_.readFile(pid, "environ", 256 * 1024);
            it =
                judged_.insert(pid, Judged{f->startTime, cgroup, WaylandNaming::judge(p, *index_)});
            qCDebug(lcWorkspace) << "Wayland client" << pid << f->executable << "application"
                                 << it->verdict.application << it->verdict.name;
        }
        if (!it->verdict.application)
            continue;
        WorkspaceApplication a = f->application(it->verdict.name);
        if (!it->verdict.desktopId.isEmpty())
            a.desktopIds << it->verdict.desktopId;
        apps << a;
    }
    // Both caches are cut down to the scanned clients, including those judged no application, so
    // that their verdicts are not worked out again each time.
    reader_.forgetAllBut(scan->pids);
    for (auto it = judged_.begin(); it != judged_.end();)
        it = scan->pids.contains(it.key()) ? std::next(it) : judged_.erase(it);
    std::sort(apps.begin(), apps.end(), WorkspaceApplication::launchedBefore);
    return apps;
}

QString WaylandApplications::userAppSlice()
{
    const QString uid = QString::number(::getuid());
    const QString manager = QStringLiteral("user@%1.service").arg(uid);
    QFile self(QStringLiteral("/proc/self/cgroup"));
    QString path;
    if (self.open(QIODevice::ReadOnly))
        path = ApplicationScope::cgroupPath(self.read(4096));
    // Our own place names the user's manager; the usual one where we run
    // outside it (started from a console, a test).
    qsizetype at = path.indexOf(u'/' + manager);
    QString under = at >= 0 ? path.left(at + 1 + manager.size())
                            : QStringLiteral("/user.slice/user-%1.slice/%2").arg(uid, manager);
    // The first mount that has the slice wins. With none the result is empty, and startWatching()
    // does without the inotify watch.
    for (const char *root :
         {"/sys/fs/cgroup", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd"}) {
        const QString slice = QLatin1String(root) + under + QStringLiteral("/app.slice");
        if (QFileInfo(slice).isDir())
            return slice;
    }
    return {};
}

void WaylandApplications::startWatching()
{
    if (watching_ || !QCoreApplication::instance())
        return;
    watching_ = true;
    // What already runs is the baseline and is not signalled as a change. The listing also fills
    // lastClients_, so a first poll that finds the same clients stops early.
    const QList<WorkspaceApplication> apps = applications();
    for (const WorkspaceApplication &a : apps)
        last_.insert(Key(a.pid, a.startTime));
    if (slice_.isEmpty())
        slice_ = userAppSlice();
    if (!slice_.isEmpty()) {
        // Non-blocking is needed by onSliceEvent(), which reads until nothing is left;
        // close-on-exec keeps the descriptor out of launched programs.
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0 && ::inotify_add_watch(inotify_, QFile::encodeName(slice_).constData(),
                                                 IN_CREATE | IN_MOVED_TO) >= 0) {
            sliceNotifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
            connect(sliceNotifier_, &QSocketNotifier::activated, this, [this] { onSliceEvent(); });
        } else {
            qCDebug(lcWorkspace) << "no inotify watch on" << slice_ << strerror(errno);
            if (inotify_ >= 0)
                ::close(inotify_);
            // Keeps the destructor from closing the descriptor a second time. From here on the
            // poll alone finds changes.
            inotify_ = -1;
            slice_.clear();
        }
    }
    poll_.start();
}

void WaylandApplications::setListShown(bool shown)
{
    const int interval = shown ? kShownPollMs : kHiddenPollMs;
    // Repeating the same state neither restarts the timer nor costs a listing.
    if (interval == poll_.interval())
        return;
    poll_.setInterval(interval);
    // Shown now: the list should be right at once, not in up to 5 s.
    if (shown && watching_)
        check();
}

void WaylandApplications::onSliceEvent()
{
    char buffer[4096];
    bool scope = false;
    for (;;) {
        // Reads until the queue is empty, as the notifier would fire again for anything left over;
        // an empty queue gives -1 and ends the loop.
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            // Copied out because the byte buffer has no guaranteed alignment for the struct.
            inotify_event e;
            std::memcpy(&e, buffer + at, sizeof e);
            const char *name = buffer + at + sizeof(inotify_event);
            // The name is padded with zero bytes up to `len`: an 11-character name in a field of
            // 16 must be cut at the first zero.
            if (e.len > 0 && QByteArrayView(name, qstrnlen(name, e.len)).startsWith("app-"))
                scope = true;
            // `len` counts the padding, so this lands on the next event: a 16-byte header and a
            // 16-byte name field advance by 32.
            at += ssize_t(sizeof(inotify_event) + e.len);
        }
    }
    if (!scope)
        return;
    // These checks list in full, without comparing clients first: a move into a scope can change a
    // verdict while the pids stay the same. With `this` as context, timers still pending are
    // dropped when the object is destroyed.
    for (int ms : kFollowUpsMs)
        QTimer::singleShot(ms, this, [this] { check(); });
}

void WaylandApplications::check(bool whenClientsMoved)
{
    if (whenClientsMoved) {
        const std::optional<WaylandClients::Scan> scan = clients_.scan();
        QList<int> pids = scan ? scan->pids : QList<int>();
        std::sort(pids.begin(), pids.end());
        // A failed scan goes on even if the last list was empty too, so that applications() gets
        // to report the failure.
        if (scan && pids == lastClients_)
            return;
        lastClients_ = pids;
    }
    // Pid and start time together make a process that took over a listed pid count as a change.
    QSet<Key> now;
    for (const WorkspaceApplication &a : applications())
        now.insert(Key(a.pid, a.startTime));
    if (now == last_)
        return;
    // Stored before the signal, so that a slot which leads back into check() compares with the new
    // set.
    last_ = now;
    emit changed();
}

bool WaylandApplications::bringForward(const WorkspaceApplication &app)
{
    if (!saidRaise_) {
        saidRaise_ = true;
        NSLogString(QStringLiteral(
            "Workspace: Wayland lets no application bring another one's window to the front; "
            "Wayland-native applications are started again from their desktop entry instead, "
            "which a running single-instance application answers by raising its window"));
    }
    // The desktop id from the verdict is tried first; the program path serves applications without
    // a usable one.
    const DesktopEntry *entry = index_->findByDesktopId(app.desktopIds);
    if (!entry)
        entry = index_->findByProgram(app.path);
    QStringList argv = entry ? DesktopEntry::argumentsOfExec(entry->exec) : QStringList();
    if (argv.isEmpty()) {
        NSLogString(QStringLiteral("Workspace: %1 (pid %2) runs under Wayland and has no desktop "
                                   "entry to start; its window cannot be brought to the front")
                        .arg(app.name)
                        .arg(app.pid));
        return false;
    }
    // `argv` is filled only from an entry, so `entry` is not null from here on, which the message
    // below relies on.
    QString program = argv.takeFirst();
    if (!program.startsWith(u'/'))
        program = QStandardPaths::findExecutable(program);
    const pid_t started = program.isEmpty() ? -1 : ProcessLauncher::launchDetached(program, argv);
    if (started <= 0) {
        NSLogString(QStringLiteral("Workspace: the desktop entry %1 of %2 could not be started")
                        .arg(entry->id, app.name));
        return false;
    }
    // True says that the program was started, not that a window came forward: that is up to the
    // running application.
    return true;
}

void WaylandApplications::cannotHide(int count)
{
    // A count of zero does not use up the single message.
    if (saidHide_ || count <= 0)
        return;
    saidHide_ = true;
    NSLogString(QStringLiteral("Workspace: Wayland lets no application hide or show another "
                               "one's windows; %1 Wayland-native application(s) stay as they are")
                    .arg(count));
}
