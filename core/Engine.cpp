// SPDX-License-Identifier: MIT
#include "core/Engine.h"

#include "bsd/ProcTable.h"
#include "core/ApplicationFigures.h"
#include "core/CgroupFreezer.h"
#include "core/ProcessTree.h"
#include "core/ProtectedProcesses.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"
#include "process/ProcRoot.h"
#include "process/pidfd.h"
#include "workspace/Workspace.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

void Engine::stopTheseApps(const QVariantList &appSelected)
{
    // What ended since the last action leaves the ledger first.
    FreezeLedger::shared().forgetEnded();
    applyTo(appSelected, &Engine::stopApplicationWithPid);
}

void Engine::playTheseApps(const QVariantList &appSelected)
{
    FreezeLedger::shared().forgetEnded();
    applyTo(appSelected, &Engine::playApplicationWithPid);
}

void Engine::killTheseApps(const QVariantList &appSelected)
{
    // SIGKILL to ourselves ends us on the spot, so our own row goes last:
    // every other selected application is killed first.
    const int self = int(::getpid());
    QVariantList others, ourselves;
    for (const QVariant &element : appSelected)
        (intValue(element) == self ? ourselves : others).append(element);
    applyTo(others, &Engine::killApplicationWithPid);
    applyTo(ourselves, &Engine::killApplicationWithPid);
}

void Engine::applyTo(const QVariantList &list, Command method)
{
    const qsizetype count = list.size();
    for (qsizetype i = 0; i < count; ++i) {
        const int pid = intValue(list.at(i));
        // 0 would signal our own process group and -1 every process we may
        // signal; neither is ever a listed application.
        if (pid > 0)
            (this->*method)(uint32_t(pid));
    }
}

namespace {
Engine::SignalObserver &signalObserver()
{
    static Engine::SignalObserver observer;
    return observer;
}

void observe(int32_t pid, int sig)
{
    if (const auto &o = signalObserver())
        o(pid, sig);
}

// Through the pidfd the workspace holds for a listed application, so that a
// pid number reused since the listing never reaches the new process; by
// number for anything the workspace does not list.
int sendTo(pid_t pid, int sig)
{
    const int pidfd = Workspace::sharedWorkspace()->pidfdForApplication(int(pid));
    if (pidfd >= 0)
        return pidfdSendSignal(pidfd, sig);
    return ::kill(pid, sig);
}

bool sendSignal(uint32_t pid, int sig, const char *perrorPrefix, const char *logLine)
{
    if (pid == 0 || pid > uint32_t(INT_MAX)) {
        // kill() would read this as a group or "every process": refuse it.
        errno = ESRCH;
    } else {
        observe(int32_t(pid), sig);
        if (sendTo(pid_t(pid), sig) == 0)
            return true;
    }
    perror(perrorPrefix);
    NSLog("%s", logLine);
    return false;
}
} // namespace

Q_LOGGING_CATEGORY(lcEngine, "marvane.core.engine", QtInfoMsg)

const QString key_FreezeChildProcesses = QStringLiteral("FreezeChildProcesses");

namespace {
// How long a stop waits for the descendants it signalled to show as
// stopped. A process in an uninterruptible sleep (a slow disk, a hung
// network mount) stops only when the call returns; the stop goes on without
// it rather than hold the window.
constexpr qint64 kSettleNs = 250'000'000;

int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Engine::StopFigures figures;

ProcTable &table()
{
    return *ProcTable::defaultTable();
}

// A signal to exactly the process `pid` that started at `start`, so a pid
// reused since the ledger or the walk saw it is never reached.
bool signalIdentity(int32_t pid, uint64_t start, int sig)
{
    return signalIfStarted(pid, start, sig, ProcRoot::system(), [&] { observe(pid, sig); });
}

FreezeEntry signalEntry(const ProcessNode &root, const ProcessNode &n)
{
    FreezeEntry e;
    e.root = root.pid;
    e.rootStart = root.startTime;
    e.pid = n.pid;
    e.start = n.startTime;
    return e;
}

// The descendants a stop reaches: same user, alive, outside the subtrees
// of the desktop's and Marvane's own processes. The row's figures are
// taken over the same family.
std::vector<ProcessNode> reachableDescendants(ProcessTree &tree, int32_t root)
{
    return ApplicationFigures::reachableDescendants(tree, root);
}
} // namespace

void Engine::setSignalObserver(SignalObserver observer)
{
    signalObserver() = std::move(observer);
}

Engine::StopFigures Engine::lastStopFigures()
{
    return figures;
}

bool Engine::freezeChildProcesses()
{
    // Read at every processor sample, where a lookup in the store, the
    // first touch of it since the last tick, cost about a quarter of a
    // quiet sample: the answer is kept until the store changes.
    thread_local uint64_t readAt = 0;
    thread_local bool value = true;
    if (readAt == 0 || UserDefaults::changeCount() != readAt) {
        UserDefaults &store = UserDefaults::standardUserDefaults();
        const uint64_t count = UserDefaults::changeCount();
        const QVariant v = store.objectForKey(key_FreezeChildProcesses);
        value = !v.isValid() || v.isNull() || v.toBool();
        readAt = count;
    }
    return value;
}

QString Engine::refusalToStop(int pid)
{
    return pid > 0 ? ProtectedProcesses::shared().reasonForPid(pid) : QString();
}

bool Engine::isFrozenThroughCgroup(int pid)
{
    FreezeLedger &ledger = FreezeLedger::shared();
    // Asked for every row at each refresh; the signal entries a limit keeps
    // must not cost each row a read of /proc.
    const auto &entries = ledger.entries();
    if (std::none_of(entries.cbegin(), entries.cend(),
                     [](const FreezeEntry &e) { return e.method == FreezeEntry::Method::Cgroup; }))
        return false;
    const auto n = ProcessTree::readOne(table(), pid);
    return n && ledger.holds(pid, n->startTime, FreezeEntry::Method::Cgroup);
}

bool Engine::stopApplicationWithPid(uint32_t pid)
{
    const int64_t began = nowNs();
    figures = {};
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return stopProcessWithPid(pid); // reports it
    const auto root = ProcessTree::readOne(table(), int32_t(pid));
    if (root) {
        const QString why = ProtectedProcesses::shared().reason(*root);
        if (!why.isEmpty()) {
            NSLogString(QStringLiteral("stopProcessWithPid: refused, %1").arg(why));
            return false;
        }
    }
    FreezeLedger &ledger = FreezeLedger::shared();
    if (!root || !freezeChildProcesses()) {
        if (root)
            ledger.add({signalEntry(*root, *root)});
        const bool stopped = stopProcessWithPid(pid);
        if (!stopped && root)
            ledger.takeApplication(root->pid, root->startTime);
        return stopped;
    }

    // Only the family is read, here and at every later walk: its cost does
    // not grow with the rest of the machine's processes.
    ProcessTree tree(ProcessTree::FamilyOf{root->pid});

    // The application's own scope, where the desktop gave it one: a single
    // write freezes it all, forks in flight included.
    const QByteArray cgroup = QByteArray::fromStdString(ProcRoot::system().cgroup(root->pid));
    if (CgroupFreezer::looksLikeAppScope(CgroupFreezer::unifiedPath(cgroup),
                                         uint32_t(::getuid()))) {
        std::vector<int32_t> members{root->pid};
        for (const ProcessNode &n : tree.descendants(root->pid))
            if (!n.zombie())
                members.push_back(n.pid);
        const auto decision =
            CgroupFreezer::scopeFor(CgroupFreezer::root(), cgroup, uint32_t(::getuid()), members);
        if (!decision.scope.isEmpty()) {
            FreezeEntry e;
            e.method = FreezeEntry::Method::Cgroup;
            e.root = root->pid;
            e.rootStart = root->startTime;
            e.cgroup = decision.scope;
            ledger.add({e});
            if (CgroupFreezer::setFrozen(decision.scope, true))
                return true;
            ledger.takeApplication(root->pid, root->startTime);
        } else {
            NSLogString(QStringLiteral("pid %1: freezing with signals, since %2")
                            .arg(pid)
                            .arg(decision.whyNot));
        }
    }

    // Signals: the parent first, so it forks no more, then the descendants,
    // walking again until every process found is seen stopped and a walk
    // finds nothing new; a child forked while its parent was being stopped
    // shows up in the walk after the parent is seen stopped.
    ledger.add({signalEntry(*root, *root)});
    if (!stopProcessWithPid(pid)) {
        ledger.takeApplication(root->pid, root->startTime);
        return false;
    }
    figures.lastSignalNs = nowNs() - began;
    std::vector<ProcessNode> sent{*root};
    std::vector<int32_t> sentPids{root->pid};
    auto wasSent = [&](const ProcessNode &n) {
        return std::any_of(sent.begin(), sent.end(), [&](const ProcessNode &s) {
            return s.pid == n.pid && s.startTime == n.startTime;
        });
    };
    const int64_t deadline = nowNs() + kSettleNs;
    for (bool first = true;; first = false) {
        if (!first)
            tree.refresh(sentPids);
        ++figures.walks;
        const std::vector<ProcessNode> found = reachableDescendants(tree, root->pid);
        QList<FreezeEntry> fresh;
        std::vector<ProcessNode> freshNodes;
        bool settled = true;
        for (const ProcessNode &n : found) {
            if (!wasSent(n)) {
                fresh.append(signalEntry(*root, n));
                freshNodes.push_back(n);
            } else if (!n.stopped()) {
                settled = false;
            }
        }
        if (const auto r = tree.node(root->pid); first || (r && !r->stopped() && !r->zombie()))
            settled = false;
        if (fresh.isEmpty()) {
            if (settled)
                break;
            if (nowNs() > deadline) {
                NSLogString(QStringLiteral("pid %1: some of its processes did not stop in time; "
                                           "they stop as soon as they can")
                                .arg(pid));
                break;
            }
            ::sched_yield();
            continue;
        }
        ledger.add(fresh);
        for (const ProcessNode &n : freshNodes) {
            signalIdentity(n.pid, n.startTime, SIGSTOP);
            sent.push_back(n);
            sentPids.push_back(n.pid);
        }
        figures.lastSignalNs = nowNs() - began;
    }
    figures.processes = int(sent.size());
    figures.settledNs = nowNs() - began;
    qCDebug(lcEngine) << "pid" << pid << ":" << figures.processes << "processes stopped, last"
                      << "signal after" << figures.lastSignalNs / 1000
                      << "us, all seen stopped after" << figures.settledNs / 1000 << "us,"
                      << figures.walks << "walks";
    return true;
}

int Engine::resumeEntries(const QList<FreezeEntry> &entries)
{
    int resumed = 0;
    // The last stopped first, the listed process last.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const FreezeEntry &e = entries.at(i);
        if (e.method == FreezeEntry::Method::Cgroup)
            resumed += CgroupFreezer::setFrozen(e.cgroup, false) ? 1 : 0;
        else if (e.method == FreezeEntry::Method::CpuLimit)
            // A scope gone with its application has nothing to put back.
            resumed +=
                QFileInfo(e.cgroup).isDir() && CgroupFreezer::restoreCpuMax(e.cgroup, e.cpuMax) ? 1
                                                                                                : 0;
        else
            resumed += signalIdentity(e.pid, e.start, SIGCONT) ? 1 : 0;
    }
    return resumed;
}

bool Engine::playApplicationWithPid(uint32_t pid)
{
    if (pid > 0 && pid <= uint32_t(INT_MAX)) {
        if (const auto root = ProcessTree::readOne(table(), int32_t(pid))) {
            QList<FreezeEntry> entries =
                FreezeLedger::shared().takeApplication(root->pid, root->startTime);
            // The listed process gets its SIGCONT below, as it always did.
            entries.removeIf([&](const FreezeEntry &e) {
                return e.method == FreezeEntry::Method::Signal && e.pid == root->pid;
            });
            resumeEntries(entries);
        }
    }
    return playProcessWithPid(pid);
}

bool Engine::killApplicationWithPid(uint32_t pid)
{
    std::optional<ProcessNode> root;
    if (pid > 0 && pid <= uint32_t(INT_MAX))
        root = ProcessTree::readOne(table(), int32_t(pid));
    const bool killed = killProcessWithPid(pid);
    if (root) {
        QList<FreezeEntry> entries =
            FreezeLedger::shared().takeApplication(root->pid, root->startTime);
        entries.removeIf([&](const FreezeEntry &e) {
            return e.method == FreezeEntry::Method::Signal && e.pid == root->pid;
        });
        resumeEntries(entries);
    }
    return killed;
}

bool Engine::stopProcessWithPid(uint32_t pid)
{
    return sendSignal(pid, SIGSTOP, "stopProcessWithPid ", "stopProcessWithPid");
}

bool Engine::playProcessWithPid(uint32_t pid)
{
    return sendSignal(pid, SIGCONT, "continueProcessWithPid ", "continueProcessWithPid");
}

bool Engine::killProcessWithPid(uint32_t pid)
{
    return sendSignal(pid, SIGKILL, "killProcessWithPid ", "killProcessWithPid");
}

void Engine::playAllProcess()
{
    QVariantList pids;
    Workspace *workspace = Workspace::sharedWorkspace();
    const QList<QVariantMap> apps = workspace->launchedApplications();
    // Asked after the listing: the window system may have gone during it.
    if (!workspace->listsWindowSystemClients()) {
        NSLogString(QStringLiteral("no window list to go by; resumed only what Marvane froze"));
        return;
    }
    pids.reserve(apps.size());
    for (const QVariantMap &app : apps)
        pids.append(app.value(NSApplicationProcessIdentifier));
    playTheseApps(pids);
}

QString Engine::lockFilePath()
{
    return UserDefaults::configHome() + QStringLiteral("/.com.brindlemoor.marvane.mutex");
}

bool Engine::lockOnFile()
{
    const QByteArray path = lockFilePath().toLocal8Bit();
    // O_CLOEXEC: an application we launch must never inherit the lock, or
    // it would keep the watchdog waiting after we are gone.
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // A first try that does not wait tells the caller whether another
        // holder was there before it.
        int rc = ::flock(fd, LOCK_EX | LOCK_NB);
        const bool waited = rc != 0 && errno == EWOULDBLOCK;
        if (rc != 0) {
            do {
                rc = ::flock(fd, LOCK_EX);
            } while (rc < 0 && errno == EINTR);
        }
        if (rc == 0) {
            // Only the holder of the lock keeps the ledger on file: it is
            // the instance its watchdog waits for.
            resumeEntries(FreezeLedger::shared().attachDefaultFile());
            return waited; // held until the process ends; never closed
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    perror("Error open");
    fputs(path.constData(), stdout);
    fflush(stdout);
    return false;
}

int Engine::intValue(const QVariant &element)
{
    switch (element.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QByteArray s = element.toString().toUtf8();
        qsizetype i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        long long v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            if (v > INT_MAX)
                return negative ? INT_MIN : INT_MAX;
            ++i;
        }
        return int(negative ? -v : v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Converting a double outside the int range (or NaN) is undefined;
        // saturate the way the string form above does.
        const double d = element.toDouble();
        if (!(d == d))
            return 0;
        if (d >= double(INT_MAX))
            return INT_MAX;
        if (d <= double(INT_MIN))
            return INT_MIN;
        return int(d);
    }
    default: {
        bool ok = false;
        const long long v = element.toLongLong(&ok);
        if (!ok)
            return 0;
        return int(v); // wraps like a 32-bit intValue
    }
    }
}
