// SPDX-License-Identifier: MIT
#include "core/CpuLimiter.h"

#include "bsd/ProcTable.h"
#include "core/CgroupFreezer.h"
#include "core/FreezeLedger.h"
#include "core/ProcessTree.h"
#include "core/ProtectedProcesses.h"
#include "foundation/NSLog.h"
#include "process/ProcRoot.h"
#include "process/pidfd.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {
// Holds applications to a share of one processor, either by writing cpu.max of their own scope or
// by stopping and continuing their processes with signals. limit tries the scope first and falls
// back to signals; an entry's empty scope marks the signal method everywhere else. One timer and
// one period serve all signal-held families: tick continues them at the start of a period and
// stops each when its share is used up, and schedule sets the next wake-up. What is about to be
// limited or stopped goes into FreezeLedger first and is taken out only after the release.
constexpr int64_t kPeriodNs = int64_t(CpuLimiter::kPeriodMs) * 1'000'000;

FreezeEntry entryOf(int32_t root, uint64_t rootStart, int32_t pid, uint64_t start)
{
    FreezeEntry e;
    e.root = root;
    e.rootStart = rootStart;
    e.pid = pid;
    e.start = start;
    return e;
}

// The application's own scope where its cpu.max is ours to write and it
// holds exactly the family; empty otherwise.
QString writableScope(const ProcessNode &root, ProcessTree &tree)
{
    // The path is tested before the descendants are gathered, so an application in no such scope
    // costs one cgroup read.
    const uint32_t uid = uint32_t(::getuid());
    const QByteArray cgroup = QByteArray::fromStdString(ProcRoot::system().cgroup(root.pid));
    if (!CgroupFreezer::looksLikeAppScope(CgroupFreezer::unifiedPath(cgroup), uid))
        return {};
    std::vector<int32_t> members{root.pid};
    // The kernel does not list zombies in a cgroup's processes, so one counted here would make
    // scopeFor report a member outside the scope.
    for (const ProcessNode &n : tree.descendants(root.pid))
        if (!n.zombie())
            members.push_back(n.pid);
    const auto decision = CgroupFreezer::scopeFor(CgroupFreezer::root(), cgroup, uid, members);
    if (decision.scope.isEmpty() || !CgroupFreezer::cpuMaxWritable(decision.scope))
        return {};
    return decision.scope;
}
} // namespace

CpuLimiter &CpuLimiter::shared()
{
    static CpuLimiter limiter;
    return limiter;
}

CpuLimiter::~CpuLimiter()
{
    // Otherwise a family could stay stopped, or a scope stay limited, after the limiter is gone.
    releaseAll();
}

CpuLimiter::Method CpuLimiter::limit(int32_t pid, int percent)
{
    percent = std::clamp(percent, 1, 99);
    // An application already held keeps its method. A scope gets the new quota at once; a
    // signal-held family follows the new percent from the next tick, which reads it from the
    // entry.
    for (Held &h : held_) {
        if (h.root == pid) {
            h.percent = percent;
            if (!h.scope.isEmpty())
                CgroupFreezer::setCpuShare(h.scope, percent);
            return h.scope.isEmpty() ? Method::Signals : Method::Cgroup;
        }
    }
    const auto root = ProcessTree::readOne(*ProcTable::defaultTable(), pid);
    if (!root || root->zombie())
        return Method::None;
    const QString why = ProtectedProcesses::shared().reason(*root);
    if (!why.isEmpty()) {
        NSLogString(QStringLiteral("limit: refused, %1").arg(why));
        return Method::None;
    }
    Held h;
    h.root = root->pid;
    h.rootStart = root->startTime;
    h.percent = percent;
    ProcessTree tree(ProcessTree::FamilyOf{root->pid});
    h.scope = writableScope(*root, tree);
    if (!h.scope.isEmpty() && limitScope(h))
        return Method::Cgroup;
    // From here on the entry counts as signal-held: tick, schedule, release and methodFor all go
    // by the empty scope.
    h.scope.clear();
    walk(h);
    if (h.members.empty())
        return Method::None;
    // The first walk may run before the clock does and then notes 0, which is close to the moment
    // the clock starts, so the next walk still falls due after kRewalkMs.
    if (!clock_.isValid())
        clock_.start();
    held_.push_back(std::move(h));
    // With the timer already running, a further family joins the current period instead of
    // beginning its own.
    if (!timer_.isActive()) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &CpuLimiter::tick, Qt::UniqueConnection);
        periodStartNs_ = clock_.nsecsElapsed();
        schedule();
    }
    return Method::Signals;
}

bool CpuLimiter::limitScope(Held &h)
{
    // The value to put back is in the ledger before the limit is written,
    // so the watchdog lifts it should we end with it in force.
    FreezeEntry e;
    e.method = FreezeEntry::Method::CpuLimit;
    e.root = h.root;
    e.rootStart = h.rootStart;
    e.cgroup = h.scope;
    e.cpuMax = CgroupFreezer::cpuMax(h.scope);
    // Without the old value there would be nothing to put back at release, so the scope is left
    // alone.
    if (e.cpuMax.isEmpty())
        return false;
    FreezeLedger::shared().add({e});
    if (!CgroupFreezer::setCpuShare(h.scope, h.percent)) {
        // The limit never took hold, so the entry must not stay behind for the watchdog to act on.
        FreezeLedger::shared().remove(e);
        return false;
    }
    h.scopeEntry = e;
    held_.push_back(h);
    return true;
}

// Brings the members up to the process tree, keeping the descriptors of those already known. Both
// callers run it while the family is not stopped, so newcomers match h.stopped and a member that
// drops out is not left stopped. When the first process has ended, the member list comes back
// empty.
void CpuLimiter::walk(Held &h)
{
    if (h.tree)
        h.tree->refresh({});
    else
        h.tree = std::make_shared<ProcessTree>(ProcessTree::FamilyOf{h.root});
    ProcessTree &tree = *h.tree;
    const auto root = tree.node(h.root);
    // A different start time means the pid now belongs to another process.
    if (!root || root->startTime != h.rootStart || root->zombie()) {
        drop(h);
        return;
    }
    std::vector<ProcessNode> family{*root};
    ProtectedProcesses &guard = ProtectedProcesses::shared();
    const uint32_t uid = uint32_t(::getuid());
    const auto isMember = [&](const ProcessNode &n) {
        return std::any_of(h.members.begin(), h.members.end(), [&](const Member &m) {
            return m.pid == n.pid && m.start == n.startTime;
        });
    };
    // A member was weighed when it joined; asking the desktop again for each
    // one at every walk costs an X connection and a bus call every few
    // seconds, and a process does not become the desktop's.
    const auto shielded = [&](const ProcessNode &d) {
        return !isMember(d) && guard.shieldsSubtree(d);
    };
    for (const ProcessNode &n : tree.descendants(h.root, shielded))
        if (n.uid == uid && !n.zombie())
            family.push_back(n);

    QList<FreezeEntry> fresh;
    std::vector<Member> members;
    for (const ProcessNode &n : family) {
        auto known = std::find_if(h.members.begin(), h.members.end(), [&](const Member &m) {
            return m.pid == n.pid && m.start == n.startTime;
        });
        if (known != h.members.end()) {
            members.push_back(*known);
            known->pidfd = -1; // moved
            continue;
        }
        const int fd = pidfdOpenIfStarted(n.pid, n.startTime, ProcRoot::system());
        // ESRCH means the process is gone. After another failure it still joins, with descriptor
        // -1, and send reaches it by pid and start time instead.
        if (fd < 0 && errno == ESRCH)
            continue;
        members.push_back({n.pid, n.startTime, fd});
        fresh << entryOf(h.root, h.rootStart, n.pid, n.startTime);
    }
    // Descriptors carried over were set to -1 in the old list, so this closes just those of
    // members that left; closing a carried one would break later signals.
    for (Member &m : h.members)
        if (m.pidfd >= 0)
            ::close(m.pidfd);
    h.members = std::move(members);
    // Recorded before the first stop that reaches them.
    if (!fresh.isEmpty())
        FreezeLedger::shared().add(fresh);
    h.walkedNs = clock_.isValid() ? clock_.nsecsElapsed() : 0;
}

void CpuLimiter::send(Held &h, int sig)
{
    // Stops go parent first, so it forks no more; continues the other way.
    auto one = [&](const Member &m) {
        if (m.pidfd >= 0)
            pidfdSendSignal(m.pidfd, sig);
        else
            signalIfStarted(m.pid, m.start, sig, ProcRoot::system());
    };
    if (sig == SIGSTOP)
        std::for_each(h.members.begin(), h.members.end(), one);
    else
        std::for_each(h.members.rbegin(), h.members.rend(), one);
    // Set for the family as a whole, whatever became of single signals; tick and release go by it
    // to decide whether a continue is due.
    h.stopped = sig == SIGSTOP;
}

// Closes descriptors but sends no signal, so a stopped family has to be continued beforehand. The
// emptied member list is what makes tick remove the entry.
void CpuLimiter::drop(Held &h)
{
    for (Member &m : h.members)
        if (m.pidfd >= 0)
            ::close(m.pidfd);
    h.members.clear();
    h.tree.reset();
}

void CpuLimiter::release(int32_t pid)
{
    QElapsedTimer took;
    took.start();
    auto it =
        std::find_if(held_.begin(), held_.end(), [&](const Held &h) { return h.root == pid; });
    if (it == held_.end())
        return;
    if (!it->scope.isEmpty()) {
        CgroupFreezer::restoreCpuMax(it->scope, it->scopeEntry.cpuMax);
        FreezeLedger::shared().remove(it->scopeEntry);
    } else {
        // The continue goes out before the ledger forgets the family, so an end between the two
        // steps still leaves a record of the stopped processes.
        if (it->stopped)
            send(*it, SIGCONT);
        lastReleaseNs_ = took.nsecsElapsed();
        // Running now: the ledger may forget it.
        FreezeLedger::shared().takeApplication(it->root, it->rootStart);
        drop(*it);
    }
    held_.erase(it);
    if (held_.empty())
        timer_.stop();
}

void CpuLimiter::releaseAll()
{
    // Each release erases the entry it finds, so the list shrinks every round and the loop ends.
    while (!held_.empty())
        release(held_.front().root);
}

CpuLimiter::Method CpuLimiter::methodFor(int32_t pid) const
{
    for (const Held &h : held_)
        if (h.root == pid)
            return h.scope.isEmpty() ? Method::Signals : Method::Cgroup;
    return Method::None;
}

QList<int32_t> CpuLimiter::held() const
{
    QList<int32_t> out;
    for (const Held &h : held_)
        out << h.root;
    return out;
}

void CpuLimiter::tick()
{
    int64_t now = clock_.nsecsElapsed();
    if (now - periodStartNs_ >= kPeriodNs) {
        // A late wake-up starts the period afresh rather than run short
        // periods to catch up.
        periodStartNs_ = now - periodStartNs_ >= 2 * kPeriodNs ? now : periodStartNs_ + kPeriodNs;
        for (Held &h : held_) {
            if (!h.scope.isEmpty())
                continue;
            if (h.stopped)
                send(h, SIGCONT);
            // Comes after the continue above, so the family is running when its membership
            // changes.
            if (now - h.walkedNs >= int64_t(kRewalkMs) * 1'000'000)
                walk(h);
        }
        // A family that ended leaves with its ledger entries.
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->scope.isEmpty() && it->members.empty()) {
                FreezeLedger::shared().takeApplication(it->root, it->rootStart);
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
    }
    const int64_t into = now - periodStartNs_;
    // At 25 percent a family is stopped once a quarter of the period has passed. schedule uses the
    // same expression, so the wake-up and this test agree.
    for (Held &h : held_)
        if (h.scope.isEmpty() && !h.stopped && into >= kPeriodNs * h.percent / 100)
            send(h, SIGSTOP);
    schedule();
}

void CpuLimiter::schedule()
{
    bool any = false;
    const int64_t now = clock_.nsecsElapsed();
    // The period's end is the latest wake-up. With families at 20 and 60 percent the timer fires
    // at 20, at 60 and then at the end, where both are continued.
    int64_t next = periodStartNs_ + kPeriodNs;
    for (const Held &h : held_) {
        if (!h.scope.isEmpty())
            continue;
        any = true;
        const int64_t stopAt = periodStartNs_ + kPeriodNs * h.percent / 100;
        if (!h.stopped && stopAt < next)
            next = stopAt;
    }
    // Scopes are held to their quota by the kernel and need no timer.
    if (!any) {
        timer_.stop();
        return;
    }
    // Rounded up to whole milliseconds, so the timer is not set short of the deadline: 2.3 ms left
    // becomes 3. A deadline already past gives 0, an immediate tick.
    timer_.start(int(std::max<int64_t>(0, (next - now + 999'999) / 1'000'000)));
}
