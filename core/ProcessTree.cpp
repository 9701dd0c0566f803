// SPDX-License-Identifier: MIT
#include "core/ProcessTree.h"

#include "bsd/ProcTable.h"
#include "bsd/ProcfsProcTable.h"
#include "bsd/sysctl_proc.h"
#include "mach/proc_dir.h"
#include "mach/task_parse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
ssize_t readAt(int dirfd, const std::string &name, char *buf, size_t cap)
{
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = ::read(fd, buf, cap);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n;
}

bool statOf(int dirfd, int32_t pid, ProcessNode *out)
{
    char buf[1024];
    const ssize_t n = readAt(dirfd, std::to_string(pid) + "/stat", buf, sizeof buf);
    task_stat_line s;
    if (n <= 0 || !task_parse_stat(std::string_view(buf, size_t(n)), &s) || s.pid != pid)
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

ProcessTree::ProcessTree(FamilyOf family, std::string procRoot) : familyRoot_(family.root)
{
    dirfd_ = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    refresh({});
}

ProcessTree::~ProcessTree()
{
    if (dirfd_ >= 0)
        ::close(dirfd_);
}

bool ProcessTree::readStat(int32_t pid, ProcessNode *out) const
{
    return statOf(dirfd_, pid, out);
}

void ProcessTree::refresh(const std::vector<int32_t> &reread)
{
    if (dirfd_ < 0)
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
    const auto readChildren = [&](const std::string &tid) {
        char buf[4096];
        const std::string name = std::to_string(n.pid) + "/task/" + tid + "/children";
        const int fd = ::openat(dirfd_, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Space-separated pids; a large family takes several reads.
        int32_t value = 0;
        bool inNumber = false;
        for (;;) {
            const ssize_t len = ::read(fd, buf, sizeof buf);
            if (len < 0 && errno == EINTR)
                continue;
            if (len <= 0)
                break;
            for (ssize_t i = 0; i < len; ++i) {
                const char c = buf[i];
                if (c >= '0' && c <= '9') {
                    value = value * 10 + (c - '0');
                    inNumber = true;
                } else if (inNumber) {
                    out->push_back(value);
                    value = 0;
                    inNumber = false;
                }
            }
        }
        if (inNumber)
            out->push_back(value);
        ::close(fd);
    };
    if (n.threads <= 1) {
        readChildren(std::to_string(n.pid));
        return;
    }
    const int tasks = ::openat(dirfd_, (std::to_string(n.pid) + "/task").c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return;
    std::vector<int> tids;
    proc_dir_for_each_number(tasks, [&](int tid) { tids.push_back(tid); });
    ::close(tasks);
    for (int tid : tids)
        readChildren(std::to_string(tid));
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
    const std::string probe =
        std::to_string(familyRoot_) + "/task/" + std::to_string(familyRoot_) + "/children";
    if (::faccessat(dirfd_, probe.c_str(), R_OK, 0) != 0) {
        // The root ended meanwhile, or the kernel keeps no children files.
        if (::faccessat(dirfd_, std::to_string(familyRoot_).c_str(), F_OK, 0) != 0)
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
    // A fresh descriptor for the listing: getdents on an old one would
    // continue where it stopped.
    const int list = ::openat(dirfd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0)
        return;
    std::vector<int32_t> pids;
    proc_dir_for_each_number(list, [&](int pid) { pids.push_back(int32_t(pid)); });
    ::close(list);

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
            // The owner of /proc/<pid> is its effective user, unless it is
            // not dumpable (then root): only then is the status file read.
            struct stat st;
            if (!uidKnown_.count(pid) &&
                ::fstatat(dirfd_, std::to_string(pid).c_str(), &st, 0) == 0 &&
                st.st_uid == ::getuid()) {
                n.uid = st.st_uid;
                uidKnown_.emplace(pid, true);
            }
            if (!uidKnown_.count(pid)) {
                char buf[4096];
                const ssize_t len =
                    readAt(dirfd_, std::to_string(pid) + "/status", buf, sizeof buf);
                uint32_t ruid = 0, euid = 0;
                // Unreadable: gone, or hidden from us, which is another
                // user's process in all that matters here.
                n.uid = len > 0 && task_parse_status_uids(std::string_view(buf, size_t(len)), &ruid,
                                                          &euid)
                            ? euid
                            : uint32_t(-1);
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
    if (pid <= 0)
        return std::nullopt;
    ProcessNode n;
    bool ok;
    if (procRoot == "/proc") {
        // Asked before every signal of a stop: the folder stays open.
        static const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = proc >= 0 && statOf(proc, pid, &n);
    } else {
        const int dir = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return std::nullopt;
        ok = statOf(dir, pid, &n);
        ::close(dir);
    }
    if (!ok)
        return std::nullopt;
    return n.startTime;
}
