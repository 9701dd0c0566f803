// SPDX-License-Identifier: MIT
#include "process/ProcRoot.h"

#include "process/proc_dir.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
int openAt(int dirfd, const std::string &relative)
{
    int fd;
    do {
        fd = ::openat(dirfd, relative.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads until the end of the file or `cap` bytes. A procfs file gives a
// short read at its end, never in the middle of a line, so the loop is one
// read for the small files and more only for the long ones.
ssize_t readFd(int fd, char *buf, size_t cap)
{
    size_t n = 0;
    while (n < cap) {
        const ssize_t r = ::read(fd, buf + n, cap - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return n > 0 ? ssize_t(n) : -1;
        if (r == 0)
            break;
        n += size_t(r);
    }
    return ssize_t(n);
}
} // namespace

ProcRoot::ProcRoot(std::string path) : path_(path.empty() ? "/proc" : std::move(path))
{
    dirfd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ProcRoot::~ProcRoot()
{
    if (dirfd_ >= 0)
        ::close(dirfd_);
}

const ProcRoot &ProcRoot::system()
{
    static const ProcRoot root;
    return root;
}

ssize_t ProcRoot::read(const std::string &relative, char *buf, size_t cap) const
{
    if (dirfd_ < 0)
        return -1;
    const int fd = openAt(dirfd_, relative);
    if (fd < 0)
        return -1;
    const ssize_t n = readFd(fd, buf, cap);
    ::close(fd);
    return n;
}

bool ProcRoot::read(const std::string &relative, size_t limit, std::string *out,
                    bool *truncated) const
{
    out->clear();
    if (truncated)
        *truncated = false;
    if (dirfd_ < 0)
        return false;
    const int fd = openAt(dirfd_, relative);
    if (fd < 0)
        return false;
    // Grown a page at a time: most of these files are far below the limit.
    constexpr size_t kStep = 4096;
    bool ok = true;
    while (out->size() < limit) {
        const size_t at = out->size();
        const size_t want = std::min(kStep, limit - at);
        out->resize(at + want);
        const ssize_t n = readFd(fd, out->data() + at, want);
        if (n < 0) {
            out->resize(at);
            ok = at > 0;
            break;
        }
        out->resize(at + size_t(n));
        if (size_t(n) < want)
            break;
    }
    if (ok && truncated && out->size() >= limit) {
        char probe;
        *truncated = readFd(fd, &probe, 1) == 1;
    }
    ::close(fd);
    return ok;
}

bool ProcRoot::readOf(int32_t pid, const char *name, size_t limit, std::string *out) const
{
    return read(std::to_string(pid) + '/' + name, limit, out);
}

bool ProcRoot::stat(int32_t pid, ProcessStat *out) const
{
    // A stat line is well under 1 KiB even with 64-bit fields throughout.
    char buf[1024];
    const ssize_t n = read(std::to_string(pid) + "/stat", buf, sizeof buf);
    ProcessStat s;
    if (n <= 0 || !parseStat(std::string_view(buf, size_t(n)), &s) || s.pid != pid)
        return false;
    *out = s;
    return true;
}

std::optional<uint64_t> ProcRoot::startTime(int32_t pid) const
{
    ProcessStat s;
    if (pid <= 0 || !stat(pid, &s))
        return std::nullopt;
    return s.starttime;
}

bool ProcRoot::statusUids(int32_t pid, uint32_t *ruid, uint32_t *euid) const
{
    // The Uid line is in the first kilobyte; the rest of the file is cut.
    char buf[4096];
    const ssize_t n = read(std::to_string(pid) + "/status", buf, sizeof buf);
    return n > 0 && parseStatusUids(std::string_view(buf, size_t(n)), ruid, euid);
}

bool ProcRoot::folderOwner(int32_t pid, uid_t *out) const
{
    struct stat st;
    if (dirfd_ < 0 || ::fstatat(dirfd_, std::to_string(pid).c_str(), &st, 0) != 0)
        return false;
    *out = st.st_uid;
    return true;
}

bool ProcRoot::exists(int32_t pid) const
{
    return dirfd_ >= 0 && ::faccessat(dirfd_, std::to_string(pid).c_str(), F_OK, 0) == 0;
}

std::string ProcRoot::cgroup(int32_t pid) const
{
    std::string out;
    readOf(pid, "cgroup", 64 * 1024, &out);
    return out;
}

void ProcRoot::children(int32_t pid, int64_t threads, std::vector<int32_t> *out) const
{
    // Space-separated pids; a large family takes several reads.
    std::string text;
    const auto ofThread = [&](int tid) {
        if (read(std::to_string(pid) + "/task/" + std::to_string(tid) + "/children", 1 << 20,
                 &text))
            parsePidList(text, out);
    };
    if (threads <= 1) {
        ofThread(pid);
        return;
    }
    const int tasks = ::openat(dirfd_, (std::to_string(pid) + "/task").c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return;
    std::vector<int> tids;
    proc_dir_for_each_number(tasks, [&](int tid) { tids.push_back(tid); });
    ::close(tasks);
    for (int tid : tids)
        ofThread(tid);
}

bool ProcRoot::hasChildrenFiles(int32_t pid) const
{
    const std::string probe = std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    return dirfd_ >= 0 && ::faccessat(dirfd_, probe.c_str(), R_OK, 0) == 0;
}

void ProcRoot::forEachPid(const std::function<void(int32_t)> &fn) const
{
    if (dirfd_ < 0)
        return;
    // A fresh descriptor for the listing: getdents on an old one would
    // continue where it stopped.
    const int list = ::openat(dirfd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0)
        return;
    proc_dir_for_each_number(list, [&](int pid) { fn(int32_t(pid)); });
    ::close(list);
}

bool ProcRoot::pssBytes(int32_t pid, uint64_t *out) const
{
    // The rollup is a dozen short lines; the kernel sums the mappings as
    // it writes them, so one read of a small buffer does it.
    char buf[2048];
    const ssize_t n = read(std::to_string(pid) + "/smaps_rollup", buf, sizeof buf);
    uint64_t kib = 0;
    if (n <= 0 || !parseKeyedU64(std::string_view(buf, size_t(n)), "Pss:", &kib))
        return false;
    *out = kib * 1024;
    return true;
}

std::optional<int32_t> ProcRoot::selfPid() const
{
    char buf[32];
    const ssize_t n = dirfd_ < 0 ? -1 : ::readlinkat(dirfd_, "self", buf, sizeof buf - 1);
    std::string_view text(buf, n > 0 ? size_t(n) : 0);
    uint64_t pid = 0;
    if (!parseTakeU64(text, &pid) || !text.empty() || pid == 0 || pid > 0x7fffffff)
        return std::nullopt;
    return int32_t(pid);
}

std::optional<int32_t> ProcRoot::lastCreatedPid() const
{
    // "0.52 0.58 0.59 2/611 12345\n"
    char buf[128];
    const ssize_t n = read("loadavg", buf, sizeof buf);
    if (n <= 0)
        return std::nullopt;
    std::string_view text(buf, size_t(n));
    const size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(blank + 1);
    uint64_t pid = 0;
    if (!parseTakeU64(text, &pid) || pid > 0x7fffffff || (!text.empty() && text != "\n"))
        return std::nullopt;
    return int32_t(pid);
}
