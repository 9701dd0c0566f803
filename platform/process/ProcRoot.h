// SPDX-License-Identifier: MIT
#pragma once

#include "process/process_parse.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A /proc tree, the machine's or a fixture's, held open as a directory so
// that every read is one openat below it. Reads never block on anything
// but the kernel, take no lock and may run on any thread; a process that
// ends meanwhile simply reads as absent (false, nothing, empty).
class ProcRoot
{
public:
    // An empty `path` is the machine's /proc.
    explicit ProcRoot(std::string path = {});
    ~ProcRoot();
    ProcRoot(const ProcRoot &) = delete;
    ProcRoot &operator=(const ProcRoot &) = delete;

    // The machine's /proc, opened once for the life of the program: a stop
    // asks it before every signal.
    static const ProcRoot &system();

    bool isOpen() const { return dirfd_ >= 0; }
    const std::string &path() const { return path_; }
    int dirfd() const { return dirfd_; }

    // The bounded reader. Reads the file at `relative` (below the root) into
    // `buf` until its end or `cap` bytes; the length, or -1 when it cannot
    // be opened or read. A file longer than `cap` is cut at `cap`.
    ssize_t read(const std::string &relative, char *buf, size_t cap) const;
    // The same into `out`, at most `limit` bytes; false when unreadable.
    // `truncated` (when given) tells whether the file went on past `limit`.
    bool read(const std::string &relative, size_t limit, std::string *out,
              bool *truncated = nullptr) const;
    // <pid>/<name>, as above.
    bool readOf(int32_t pid, const char *name, size_t limit, std::string *out) const;

    // <pid>/stat, parsed; false when gone or when the line is of another pid.
    bool stat(int32_t pid, ProcessStat *out) const;
    std::optional<uint64_t> startTime(int32_t pid) const;
    // <pid>/status's real and effective users.
    bool statusUids(int32_t pid, uint32_t *ruid, uint32_t *euid) const;
    // The owner of the <pid> folder: the effective user, or root when the
    // process is not dumpable.
    bool folderOwner(int32_t pid, uid_t *out) const;
    bool exists(int32_t pid) const;
    // <pid>/cgroup as the kernel wrote it; empty when unreadable.
    std::string cgroup(int32_t pid) const;

    // <pid>/smaps_rollup's proportional set size in bytes: the process's
    // share of every page it maps, a shared page divided among its users.
    bool pssBytes(int32_t pid, uint64_t *out) const;

    // Appends the children of every thread of `pid` (task/<tid>/children)
    // to `out`; `threads` <= 1 reads the main thread's file only.
    void children(int32_t pid, int64_t threads, std::vector<int32_t> *out) const;
    // Whether the kernel keeps children files (and `pid` still runs).
    bool hasChildrenFiles(int32_t pid) const;

    // The caller's own pid as this tree names it (its "self" link); a tree
    // of another pid namespace, or a fixture, answers another or nothing.
    std::optional<int32_t> selfPid() const;
    // The pid the kernel gave last in the caller's pid namespace (the
    // fifth field of loadavg). A process, or a thread, started since an
    // earlier reading has moved it. Nothing when unreadable.
    std::optional<int32_t> lastCreatedPid() const;

    // Every numeric entry of the tree, in the order the kernel lists them.
    void forEachPid(const std::function<void(int32_t)> &fn) const;

private:
    std::string path_;
    int dirfd_ = -1;
};
