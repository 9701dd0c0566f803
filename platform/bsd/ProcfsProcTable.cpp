// SPDX-License-Identifier: MIT
#include "bsd/ProcfsProcTable.h"

#include "process/proc_dir.h"

#include "bsd/procargs.h"
#include "mach/task_parse.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads up to `cap` bytes of a file; answers the length, or -1 with errno.
ssize_t readFile(const std::string &path, char *buf, size_t cap)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t n = 0;
    // One read may deliver less than asked, so it goes on until the end of the file or `cap`; a
    // longer file is cut there without an error.
    while (n < cap) {
        ssize_t r = ::read(fd, buf + n, cap - n);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            // close may change errno, and the caller needs the one from read.
            errno = saved;
            return -1;
        }
        if (r == 0)
            break;
        n += size_t(r);
    }
    ::close(fd);
    return ssize_t(n);
}

} // namespace

char pstatOfStateLetter(char state)
{
    // Linux has more states than p_stat: uninterruptible (D), idle (I) and parked (P) tasks count
    // as sleeping, dead ones (X, x) as zombies.
    switch (state) {
    case 'R':
        return SRUN;
    case 'S':
    case 'D':
    case 'I':
    case 'P':
        return SSLEEP;
    case 'T':
    case 't':
        return SSTOP;
    case 'Z':
    case 'X':
    case 'x':
        return SZOMB;
    default:
        return 0;
    }
}

ProcfsProcTable::ProcfsProcTable(std::string procRoot) : root_(std::move(procRoot)) {}

int ProcfsProcTable::processIdentifiers(std::vector<int32_t> *out)
{
    // Emptied before the open, so a failure there leaves no identifiers from an earlier call.
    out->clear();
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = proc_dir_for_each_number(fd, [&](int pid) { out->push_back(int32_t(pid)); });
    ::close(fd);
    return err;
}

namespace {

// Answers false so that a caller can set errno and leave in one return statement.
bool failWith(int e)
{
    errno = e;
    return false;
}

// A file of a process that has gone answers ENOENT (its folder is gone)
// or ESRCH (the folder was open while it went).
bool failReading()
{
    return failWith(errno == ENOENT ? ESRCH : errno);
}

// The process's stat file, read and checked to be the process `pid`.
bool readStat(const std::string &dir, int32_t pid, ProcessStat *out)
{
    char buf[4096];
    const ssize_t n = readFile(dir + "/stat", buf, sizeof buf);
    if (n < 0)
        return failReading();
    // The buffer has no 0 byte at its end; the length from readFile bounds the parse.
    if (!parseStat(std::string_view(buf, size_t(n)), out))
        return failWith(EINVAL);
    // A stat file that names another process is answered as if `pid` did not exist.
    if (out->pid != pid)
        return failWith(ESRCH);
    return true;
}

} // namespace

bool ProcfsProcTable::record(int32_t pid, kinfo_proc *out)
{
    // Zero and negative numbers name no single process, so no path is built from them.
    if (pid <= 0)
        return failWith(ESRCH);
    const std::string dir = root_ + "/" + std::to_string(pid);
    ProcessStat s;
    if (!readStat(dir, pid, &s))
        return false;
    char buf[4096];
    // A second file, read after stat: the process may end between the two, and that too comes out
    // as ESRCH.
    const ssize_t n = readFile(dir + "/status", buf, sizeof buf);
    if (n < 0)
        return failReading();
    uint32_t ruid, euid;
    if (!parseStatusUids(std::string_view(buf, size_t(n)), &ruid, &euid))
        return failWith(EINVAL);
    // Filled locally and copied out at the end, so a failure leaves `*out` as it was; fields not
    // set below are 0.
    kinfo_proc k{};
    k.kp_proc.p_pid = pid;
    k.kp_proc.p_stat = pstatOfStateLetter(s.state);
    k.kp_proc.p_starttime = s.starttime;
    // The size is that of the source, so p_comm must be at least as large as s.comm.
    std::memcpy(k.kp_proc.p_comm, s.comm, sizeof s.comm);
    k.kp_eproc.e_ppid = s.ppid;
    k.kp_eproc.e_pgid = s.pgrp;
    k.kp_eproc.e_tdev = s.tty_nr;
    k.kp_eproc.e_tpgid = s.tpgid;
    // The effective user goes in cr_uid and the real one in p_ruid; KERN_PROC_UID and
    // KERN_PROC_RUID queries compare against these two, so swapping them would mix up both
    // filters.
    k.kp_eproc.e_ucred.cr_uid = euid;
    k.kp_eproc.e_pcred.p_ruid = ruid;
    *out = k;
    return true;
}

bool ProcfsProcTable::processStat(int32_t pid, char *out)
{
    if (pid <= 0)
        return failWith(ESRCH);
    ProcessStat s;
    if (!readStat(root_ + "/" + std::to_string(pid), pid, &s))
        return false;
    *out = pstatOfStateLetter(s.state);
    return true;
}

// Unlike record, this returns the error number itself; `*len` is changed only on success.
int ProcfsProcTable::argumentArea(int32_t pid, char *buf, size_t *len)
{
    if (pid <= 0)
        return ESRCH;
    std::string dir = root_ + "/" + std::to_string(pid);
    char exe[4096];
    // readlink writes no 0 byte, so the length `e` marks the end of the path. A kernel thread has
    // no executable and gives ENOENT, hence ESRCH.
    ssize_t e = ::readlink((dir + "/exe").c_str(), exe, sizeof exe);
    if (e < 0)
        return errno == ENOENT ? ESRCH : errno;
    // Both files are read in full up to the room the caller has, since the
    // area is cut to that room anyway.
    size_t cap = *len;
    std::string cmdline(cap, '\0'), environment(cap, '\0');
    ssize_t c = readFile(dir + "/cmdline", cmdline.data(), cap);
    if (c < 0)
        return errno == ENOENT ? ESRCH : errno;
    ssize_t v = readFile(dir + "/environ", environment.data(), cap);
    if (v < 0)
        return errno == ENOENT ? ESRCH : errno;
    *len = procargs_synthesise(std::string_view(exe, size_t(e)),
                               std::string_view(cmdline.data(), size_t(c)),
                               std::string_view(environment.data(), size_t(v)), buf, cap);
    return 0;
}
