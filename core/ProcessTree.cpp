// SPDX-License-Identifier: MIT
#include "core/ProcessTree.h"

#include "bsd/ProcTable.h"
#include "bsd/ProcfsProcTable.h"
#include "bsd/sysctl_proc.h"
#include "mach/task_parse.h"
#include "process/ProcRoot.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <unordered_set>
#include <utility>

bool ProcessNode::stopped() const
{
    return stat == SSTOP;
}

bool ProcessNode::zombie() const
{
    return stat == SZOMB;
}

namespace {
bool statOf(const ProcRoot &root, int32_t pid, ProcessNode *out)
{
    ProcessStat s;
    if (!root.stat(pid, &s))
        return false;
    out->pid = pid;
    out->ppid = s.ppid;
    out->startTime = s.starttime;
    out->stat = pstatOfStateLetter(s.state);
    out->threads = s.num_threads > 0 ? int32_t(s.num_threads) : 1;
    out->comm.assign(s.comm, strnlen(s.comm, sizeof s.comm));
    return true;
}
} // namespace

ProcessTree::ProcessTree(std::string procRoot) : ProcessTree(FamilyOf{0}, std::move(procRoot)) {}

ProcessTree::ProcessTree(FamilyOf family, std::string procRoot)
    : root_(std::make_unique<ProcRoot>(std::move(procRoot))), familyRoot_(family.root)
{
    refresh({});
}

ProcessTree::~ProcessTree() = default;

bool ProcessTree::readStat(int32_t pid, ProcessNode *out) const
{
    return statOf(*root_, pid, out);
}

void ProcessTree::refresh(const std::vector<int32_t> &reread)
{
    if (!root_->isOpen())
        return;
    if (familyRoot_ > 0) {
        if (refreshFamily())
            return;
        // No children files: the whole table from now on.
        familyRoot_ = 0;
        nodes_.clear();
        uidKnown_.clear();
    }
    refreshTable(reread);
}

void ProcessTree::childrenOf(const ProcessNode &n, std::vector<int32_t> *out) const
{
    root_->children(n.pid, n.threads, out);
}

bool ProcessTree::refreshFamily()
{
    const auto gone = [this] {
        nodes_.clear();
        uidKnown_.clear();
        link();
        return true;
    };
    ProcessNode root;
    if (!readStat(familyRoot_, &root))
        return gone();
    if (!root_->hasChildrenFiles(familyRoot_)) {
        // The root ended meanwhile, or the kernel keeps no children files.
        if (!root_->exists(familyRoot_))
            return gone();
        return false;
    }

    std::unordered_map<int32_t, ProcessNode> next;
    const auto keep = [&](ProcessNode n) {
        // A reused pid is another process: what was known of the user goes.
        const auto known = nodes_.find(n.pid);
        if (known == nodes_.end() || known->second.startTime != n.startTime)
            uidKnown_.erase(n.pid);
        else
            n.uid = known->second.uid;
        next.emplace(n.pid, std::move(n));
    };
    std::vector<int32_t> frontier{familyRoot_};
    keep(root);
    std::vector<int32_t> kids;
    for (size_t i = 0; i < frontier.size(); ++i) {
        kids.clear();
        childrenOf(next.at(frontier[i]), &kids);
        for (int32_t pid : kids) {
            ProcessNode n;
            // Gone meanwhile, or no longer this parent's: not of the family.
            if (next.count(pid) || !readStat(pid, &n) || n.ppid != frontier[i])
                continue;
            keep(std::move(n));
            frontier.push_back(pid);
        }
    }
    for (auto it = uidKnown_.begin(); it != uidKnown_.end();)
        it = next.count(it->first) ? std::next(it) : uidKnown_.erase(it);
    nodes_ = std::move(next);
    link();
    return true;
}

void ProcessTree::refreshTable(const std::vector<int32_t> &reread)
{
    std::vector<int32_t> pids;
    root_->forEachPid([&](int32_t pid) { pids.push_back(pid); });

    const std::unordered_set<int32_t> again(reread.begin(), reread.end());
    std::unordered_map<int32_t, ProcessNode> next;
    next.reserve(pids.size());
    for (int32_t pid : pids) {
        const auto known = nodes_.find(pid);
        if (known != nodes_.end() && !again.count(pid)) {
            next.emplace(pid, std::move(known->second));
            continue;
        }
        ProcessNode n;
        if (!readStat(pid, &n))
            continue;
        // A reused pid is another process: what was known of the user goes.
        if (known == nodes_.end() || known->second.startTime != n.startTime)
            uidKnown_.erase(pid);
        else
            n.uid = known->second.uid;
        next.emplace(pid, std::move(n));
    }
    nodes_ = std::move(next);
    link();
}

void ProcessTree::link()
{
    children_.clear();
    for (const auto &[pid, n] : nodes_)
        children_[n.ppid].push_back(pid);
    // Rising pids are mostly creation order: parents tend to come first
    // within one level as well.
    for (auto &[parent, kids] : children_)
        std::sort(kids.begin(), kids.end());
}

std::optional<ProcessNode> ProcessTree::node(int32_t pid) const
{
    const auto it = nodes_.find(pid);
    if (it == nodes_.end())
        return std::nullopt;
    return it->second;
}

const ProcessNode *ProcessTree::find(int32_t pid) const
{
    const auto it = nodes_.find(pid);
    return it == nodes_.end() ? nullptr : &it->second;
}

const std::vector<int32_t> *ProcessTree::knownChildren(int32_t pid) const
{
    const auto it = children_.find(pid);
    return it == children_.end() ? nullptr : &it->second;
}

std::vector<ProcessNode>
ProcessTree::descendants(int32_t root, const std::function<bool(const ProcessNode &)> &prune)
{
    std::vector<ProcessNode> out;
    std::vector<int32_t> frontier{root};
    // Breadth first: a parent is stopped before the children it could
    // still be forking. The visited set guards against a table read while
    // pids were reused, which could in theory form a loop.
    std::unordered_set<int32_t> seen{root};
    for (size_t i = 0; i < frontier.size(); ++i) {
        const auto kids = children_.find(frontier[i]);
        if (kids == children_.end())
            continue;
        for (int32_t pid : kids->second) {
            if (!seen.insert(pid).second)
                continue;
            ProcessNode &n = nodes_.at(pid);
            if (prune && prune(n))
                continue;
            // The owner of a process's folder is its effective user, unless it is
            // not dumpable (then root): only then is the status file read.
            uid_t owner;
            if (!uidKnown_.count(pid) && root_->folderOwner(pid, &owner) && owner == ::getuid()) {
                n.uid = owner;
                uidKnown_.emplace(pid, true);
            }
            if (!uidKnown_.count(pid)) {
                uint32_t ruid = 0, euid = 0;
                // Unreadable: gone, or hidden from us, which is another
                // user's process in all that matters here.
                n.uid = root_->statusUids(pid, &ruid, &euid) ? euid : uint32_t(-1);
                uidKnown_.emplace(pid, true);
            }
            out.push_back(n);
            frontier.push_back(pid);
        }
    }
    return out;
}

std::optional<ProcessNode> ProcessTree::readOne(ProcTable &table, int32_t pid)
{
    kinfo_proc k{};
    if (pid <= 0 || !table.record(pid, &k))
        return std::nullopt;
    ProcessNode n;
    n.pid = k.kp_proc.p_pid;
    n.ppid = k.kp_eproc.e_ppid;
    n.uid = k.kp_eproc.e_ucred.cr_uid;
    n.startTime = k.kp_proc.p_starttime;
    n.stat = k.kp_proc.p_stat;
    n.comm.assign(k.kp_proc.p_comm, strnlen(k.kp_proc.p_comm, MAXCOMLEN));
    return n;
}

std::optional<uint64_t> ProcessTree::startTimeOf(int32_t pid, const std::string &procRoot)
{
    if (procRoot.empty())
        return ProcRoot::system().startTime(pid); // asked before every signal of a stop
    return ProcRoot(procRoot).startTime(pid);
}
