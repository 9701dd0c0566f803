// SPDX-License-Identifier: MIT
#include "core/ApplicationFigures.h"

#include "core/CgroupFreezer.h"
#include "core/ProtectedProcesses.h"
#include "process/ProcRoot.h"
#include "process/cgroup_files.h"
#include "process/cpu_clock.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Application records nobody sampled for this long are dropped.
constexpr uint64_t kForgetAfterNs = 60'000'000'000;

// Ours for the life of the program; asked for every family at every look.
uint32_t ownUid()
{
    static const uint32_t uid = uint32_t(::getuid());
    return uid;
}
} // namespace

ApplicationFigures::ApplicationFigures(std::string procRoot)
    : procRootPath_(std::move(procRoot)), proc_(std::make_unique<ProcRoot>(procRootPath_))
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    tickNs_ = 1'000'000'000ull / uint64_t(hz > 0 ? hz : 100);
    // Half the descriptor limit at most: the display, the bus and the
    // listed applications' pidfds need theirs, and a member past the
    // budget is read by opening its file each time, as before.
    rlimit files{};
    const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                             ? files.rlim_cur
                             : 1024;
    heldBudget_ = size_t(std::min<rlim_t>(limit / 2, 16384));
    // The last pid given out is of our own namespace: only a tree of that
    // namespace may be kept while it stands still.
    ownNamespace_ = procRootPath_.empty() && proc_->selfPid() == int32_t(::getpid());
}

ApplicationFigures::~ApplicationFigures() = default;

ApplicationFigures &ApplicationFigures::shared()
{
    static ApplicationFigures figures;
    return figures;
}

std::vector<ProcessNode> ApplicationFigures::reachableDescendants(ProcessTree &tree, int32_t root)
{
    ProtectedProcesses &guard = ProtectedProcesses::shared();
    std::vector<ProcessNode> out;
    const uint32_t uid = ownUid();
    for (const ProcessNode &n :
         tree.descendants(root, [&](const ProcessNode &d) { return guard.shieldsSubtree(d); }))
        if (n.uid == uid && !n.zombie())
            out.push_back(n);
    return out;
}

void ApplicationFigures::refreshTableIfDue(uint64_t nowNs)
{
    if (tree_ && nowNs >= lastRefreshNs_ && nowNs - lastRefreshNs_ < kRefreshNs)
        return;
    lastRefreshNs_ = nowNs;
    // A family changes only by a fork, which gives out a pid, or by an
    // exit, which a member's reading sees. With neither since the last
    // listing the table is the one already held, and the members are only
    // read again (for the children they waited for).
    const std::optional<int32_t> last =
        ownNamespace_ ? proc_->lastCreatedPid() : std::optional<int32_t>();
    if (!tree_ || listingDue_ || !last || (*last != lastPid_ && !childrenCheckPays()))
        listTable();
    else
        listedNow_ = false;
    // The pids given out since may be anyone's: the relists look for a
    // child of a member that the table does not hold, and list it then.
    checkChildren_ = !listedNow_ && last && *last != lastPid_;
    lastPid_ = last.value_or(-1);
    ++generation_;
    heldFiles_ = 0;
    for (auto it = applications_.begin(); it != applications_.end();) {
        if (nowNs - it->second.lastUsedNs > kForgetAfterNs) {
            it = applications_.erase(it);
            continue;
        }
        for (const Member &m : it->second.members)
            heldFiles_ += (m.stat.isOpen() ? 1 : 0) + (m.stat.holdsChildren() ? 1 : 0);
        ++it;
    }
}

void ApplicationFigures::listTable()
{
    if (!tree_)
        tree_ = std::make_unique<ProcessTree>(procRootPath_);
    else
        tree_->refresh({});
    listingDue_ = false;
    listedNow_ = true;
    checkChildren_ = false;
}

bool ApplicationFigures::childrenCheckPays()
{
    if (childrenFiles_ < 0) {
        const std::optional<int32_t> self = proc_->selfPid();
        childrenFiles_ = self && proc_->hasChildrenFiles(*self) ? 1 : 0;
    }
    if (childrenFiles_ == 0)
        return false;
    // One children file per thread against one entry per process of the
    // table, and the stat line of every process that is new in it.
    const size_t most = tree_->size() / 4;
    size_t reads = 0;
    for (const auto &[key, a] : applications_) {
        if (!key.second)
            continue;
        for (const Member &m : a.members) {
            if (const ProcessNode *n = tree_->find(m.figures.pid))
                reads += size_t(std::max<int32_t>(1, n->threads));
            if (reads > most)
                return false;
        }
    }
    return true;
}

bool ApplicationFigures::childrenListed(Member &m, int64_t threads)
{
    const int32_t pid = m.figures.pid;
    std::vector<int32_t> kids;
    // A one-thread member's list is in one file: held open beside its stat
    // file while the budget allows, read again with a single pread.
    const bool held = m.stat.holdsChildren();
    if (threads <= 1 && m.stat.isOpen() && (held || heldFiles_ < heldBudget_)) {
        if (!m.stat.readChildren(*proc_, &kids))
            proc_->children(pid, threads, &kids);
        else if (!held)
            ++heldFiles_;
    } else {
        proc_->children(pid, threads, &kids);
    }
    const std::vector<int32_t> *known = tree_->knownChildren(pid);
    for (int32_t kid : kids)
        if (!known || std::find(known->begin(), known->end(), kid) == known->end())
            return false;
    return true;
}

bool ApplicationFigures::readStat(Member &m, ProcessStat *out) const
{
    if (m.stat.isOpen())
        return m.stat.read(out);
    ProcessStat s;
    if (!proc_->stat(m.figures.pid, &s) || s.starttime != m.figures.startTime)
        return false;
    *out = s;
    return true;
}

ApplicationFigures::Application *ApplicationFigures::application(int32_t root, bool wholeFamily,
                                                                 uint64_t nowNs)
{
    refreshTableIfDue(nowNs);
    const ProcessNode *node = tree_->find(root);
    if (!node || node->zombie()) {
        // Its members' held files go with it.
        applications_.erase({root, wholeFamily});
        return nullptr;
    }
    Application &a = applications_[{root, wholeFamily}];
    if (a.rootStart != node->startTime) {
        // A new application, or its pid went to another one.
        a = Application{};
        a.rootStart = node->startTime;
    }
    a.lastUsedNs = nowNs;
    if (a.generation != generation_ && !relist(root, wholeFamily, a) && !listedNow_) {
        // A member ended since the table was listed: list it now, so that
        // the member leaves before its time comes back through its parent.
        listTable();
        ++generation_;
        return application(root, wholeFamily, nowNs);
    }
    return &a;
}

bool ApplicationFigures::relist(int32_t root, bool wholeFamily, Application &a)
{
    a.generation = generation_;
    bool allThere = true;
    std::vector<ProcessNode> family{*tree_->node(root)};
    if (wholeFamily)
        for (ProcessNode &n : reachableDescendants(*tree_, root))
            family.push_back(std::move(n));

    std::vector<Member> members;
    members.reserve(family.size());
    for (const ProcessNode &n : family) {
        const auto known = std::find_if(a.members.begin(), a.members.end(), [&](const Member &m) {
            return m.figures.pid == n.pid && m.figures.startTime == n.startTime;
        });
        if (known != a.members.end()) {
            // Waiting for a child and forking both take the member a turn
            // on a processor: while its clock reads as it did before the
            // last reading of its stat line (or of its children) there is
            // nothing new to read there. The reading serves the sample too.
            uint64_t clock = 0;
            const bool clocked = known->hasClock && readCpuClockNs(known->clock, &clock);
            if (clocked) {
                known->peek = clock;
                known->peekCall = calls_;
            }
            const bool childrenDue =
                checkChildren_ && wholeFamily && !(clocked && clock == known->clockAtChildren);
            if (clocked && clock == known->clockAtStat && !childrenDue) {
                // Idle since: the same waited-for time, no new child.
            } else if (ProcessStat s; readStat(*known, &s)) {
                // Children it waited for since the last look: their whole
                // lives, part of which may have been counted while they ran
                // as members (taken off below, as they leave).
                const uint64_t reaped = (s.cutime + s.cstime) * tickNs_;
                if (reaped > known->reaped)
                    a.pendingNs += double(reaped - known->reaped);
                known->reaped = reaped;
                known->clockAtStat = clocked ? clock : kNotRead;
                if (childrenDue) {
                    if (childrenListed(*known, s.num_threads))
                        known->clockAtChildren = clocked ? clock : kNotRead;
                    else
                        allThere = false; // a child the table does not hold yet
                }
            } else {
                allThere = false;
            }
            known->figures.pid = 0; // taken
            members.push_back(std::move(*known));
            members.back().figures.pid = n.pid;
            continue;
        }
        Member m;
        m.figures.pid = n.pid;
        m.figures.startTime = n.startTime;
        m.figures.name = n.comm;
        m.hasClock = procRootPath_.empty() && processCpuClock(n.pid, &m.clock);
        // A process that started since the last sample spent all its time
        // since then: it counts from zero. One older than that counts from
        // now on.
        const bool bornSinceLastSample =
            a.lastSampleNs != 0 && n.startTime * tickNs_ >= a.lastSampleNs;
        m.counter = 0;
        ProcessStat s;
        bool stat = false;
        if (heldFiles_ < heldBudget_ && m.stat.open(*proc_, n.pid, n.startTime, &s)) {
            ++heldFiles_;
            stat = true;
        } else {
            stat = readStat(m, &s);
        }
        allThere = allThere && stat;
        if (stat && checkChildren_ && wholeFamily && !childrenListed(m, s.num_threads))
            allThere = false;
        if (!bornSinceLastSample) {
            uint64_t now = 0;
            if (m.hasClock ? readCpuClockNs(m.clock, &now) : false)
                m.counter = now;
            else if (stat)
                m.counter = (s.utime + s.stime) * tickNs_;
            m.reaped = stat ? (s.cutime + s.cstime) * tickNs_ : 0;
            // Before the first sample the share is over the whole life.
            if (a.lastSampleNs == 0)
                m.counter = 0;
        }
        members.push_back(std::move(m));
    }
    // Members that left: what was counted of them comes back in their
    // parent's children's times once it waits for them.
    for (const Member &m : a.members)
        if (m.figures.pid != 0)
            a.pendingNs -= double(m.counter);
    a.members = std::move(members);

    // The scope path: only where the application's scope holds exactly
    // the family, as for a freeze.
    const std::string before = std::move(a.scope);
    a.scope.clear();
    if (!wholeFamily)
        return allThere;
    if (!a.cgroupRead) {
        a.cgroupRead = true;
        a.cgroupText = proc_->cgroup(root);
    }
    const QByteArray cgroup = QByteArray::fromStdString(a.cgroupText);
    if (!CgroupFreezer::looksLikeAppScope(CgroupFreezer::unifiedPath(cgroup), ownUid()))
        return allThere;
    std::vector<int32_t> pids;
    for (const Member &m : a.members)
        pids.push_back(m.figures.pid);
    const QString root_ =
        cgroupRoot_.empty() ? CgroupFreezer::root() : QString::fromStdString(cgroupRoot_);
    const auto decision = CgroupFreezer::scopeFor(root_, cgroup, ownUid(), pids);
    const std::string scope = QFile::encodeName(decision.scope).toStdString();
    if (scope != before)
        a.scopeCounted = false;
    a.scope = scope;
    return allThere;
}

std::optional<double> ApplicationFigures::sampleShare(int32_t root, bool wholeFamily)
{
    const uint64_t call = ++calls_;
    const uint64_t now = bootClockNs();
    Application *a = application(root, wholeFamily, now);
    if (!a)
        return std::nullopt;
    if (a->lastSampleNs != 0 && now - a->lastSampleNs < kMinIntervalNs)
        return a->share;

    const bool first = a->lastSampleNs == 0;
    const double seconds = first ? 0.0 : double(now - a->lastSampleNs) / 1e9;
    double sum = 0.0;
    for (Member &m : a->members) {
        uint64_t counter = m.peek;
        bool read = m.hasClock && (m.peekCall == call || readCpuClockNs(m.clock, &counter));
        if (!read && !m.hasClock) {
            ProcessStat s;
            read = readStat(m, &s);
            counter = read ? (s.utime + s.stime) * tickNs_ : 0;
        }
        // Gone since the last look: it adds nothing, and a counter that
        // ran backwards (another process under the pid) starts over.
        double share = 0.0;
        if (read && counter >= m.counter) {
            const double ns = double(counter - m.counter);
            const double over =
                first ? double(now - std::min(now, m.figures.startTime * tickNs_)) : seconds * 1e9;
            share = over > 0.0 ? ns / over : 0.0;
        }
        if (read)
            m.counter = counter;
        else
            listingDue_ = true; // it ended: the table changed
        m.figures.processorShare = share;
        sum += share;
    }
    if (!first && a->pendingNs != 0.0) {
        // Owed time goes into this sample as far as it keeps the sum at or
        // above zero; a debt waits for later growth.
        const double owed = a->pendingNs / (seconds * 1e9);
        const double taken = std::max(owed, -sum);
        sum += taken;
        a->pendingNs -= taken * seconds * 1e9;
    } else if (first) {
        a->pendingNs = 0.0;
    }

    a->fromScope = false;
    if (!a->scope.empty()) {
        uint64_t usec = 0;
        if (cgroupCpuUsageUsec(a->scope, &usec)) {
            if (a->scopeCounted && !first && usec >= a->scopeUsec) {
                sum = double(usec - a->scopeUsec) * 1000.0 / (seconds * 1e9);
                a->fromScope = true;
                a->pendingNs = 0.0; // the scope's counter holds it already
            }
            a->scopeUsec = usec;
            a->scopeCounted = true;
        }
    }
    a->lastSampleNs = now;
    a->share = sum;
    return sum;
}

std::optional<uint64_t> ApplicationFigures::sampleMemory(int32_t root, bool wholeFamily)
{
    Application *a = application(root, wholeFamily, bootClockNs());
    if (!a)
        return std::nullopt;
    uint64_t total = 0;
    bool any = false;
    for (Member &m : a->members) {
        uint64_t bytes = 0;
        m.figures.memoryKnown = proc_->pssBytes(m.figures.pid, &bytes);
        if (!m.figures.memoryKnown) {
            // No rollup to read (an old kernel, a process of another
            // user): its resident size is the nearest figure.
            ProcessStat s;
            if (readStat(m, &s) && s.rss > 0) {
                bytes = uint64_t(s.rss) * uint64_t(::sysconf(_SC_PAGESIZE));
                m.figures.memoryKnown = true;
            }
        }
        m.figures.memoryBytes = m.figures.memoryKnown ? bytes : 0;
        total += m.figures.memoryBytes;
        any = any || m.figures.memoryKnown;
    }
    if (!any)
        return std::nullopt;
    return total;
}

std::vector<FamilyProcess> ApplicationFigures::processes(int32_t root, bool wholeFamily)
{
    std::vector<FamilyProcess> out;
    Application *a = application(root, wholeFamily, bootClockNs());
    if (!a)
        return out;
    for (Member &m : a->members) {
        FamilyProcess p = m.figures;
        ProcessStat s;
        // Ended since the last look; a process that ended but was not
        // waited for yet is no process of the application any more either.
        if (!readStat(m, &s) || s.state == 'Z' || s.state == 'X')
            continue;
        p.state = s.state;
        p.name.assign(s.comm);
        out.push_back(std::move(p));
    }
    return out;
}

bool ApplicationFigures::sharesFromScope(int32_t root, bool wholeFamily) const
{
    const auto it = applications_.find({root, wholeFamily});
    return it != applications_.end() && it->second.fromScope;
}

std::optional<char> ApplicationFigures::rootState(int32_t root, bool wholeFamily)
{
    const auto it = applications_.find({root, wholeFamily});
    if (it == applications_.end() || it->second.members.empty())
        return std::nullopt;
    Member &m = it->second.members.front();
    if (m.figures.pid != root || !m.stat.isOpen())
        return std::nullopt;
    uint64_t clock = 0;
    const bool clocked = m.hasClock && readCpuClockNs(m.clock, &clock);
    if (clocked && clock == m.clockAtState)
        return m.state;
    ProcessStat s;
    if (!m.stat.read(&s))
        return std::nullopt;
    m.state = s.state;
    m.clockAtState = clocked ? clock : kNotRead;
    return s.state;
}
