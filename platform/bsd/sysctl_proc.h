// SPDX-License-Identifier: MIT
#pragma once

// The process table and the argument area, queried by name the way the
// statistics expect: CTL_KERN / KERN_PROC with a selector (all, pid,
// group, terminal, user, real user) answers an array of kinfo_proc
// records; CTL_KERN / KERN_PROCARGS / pid answers the process's argument
// area (exec path, 0 bytes, argv strings, environment strings).

#include <cstddef>
#include <cstdint>
#include <memory>

class ProcTable;

constexpr int CTL_KERN = 1;
constexpr int KERN_PROC = 14;
constexpr int KERN_PROCARGS = 38;

constexpr int KERN_PROC_ALL = 0;
constexpr int KERN_PROC_PID = 1;
constexpr int KERN_PROC_PGRP = 2;
constexpr int KERN_PROC_TTY = 4;
constexpr int KERN_PROC_UID = 5;
constexpr int KERN_PROC_RUID = 6;

// p_stat
constexpr char SIDL = 1;
constexpr char SRUN = 2;
constexpr char SSLEEP = 3;
constexpr char SSTOP = 4;
constexpr char SZOMB = 5;

constexpr int MAXCOMLEN = 16;

struct extern_proc {
    int32_t p_pid;
    char p_stat;
    char p_comm[MAXCOMLEN + 1]; // the kernel's short name
    // When the process started, in clock ticks after boot, as the kernel
    // keeps it: with the pid it names one process, since a reused pid
    // comes with a later start.
    uint64_t p_starttime;
};
struct kinfo_ucred {
    uint32_t cr_uid; // effective user
};
struct kinfo_pcred {
    uint32_t p_ruid; // real user
};
struct eproc {
    int32_t e_ppid;
    int32_t e_pgid;
    int32_t e_tdev;  // controlling terminal's device number, 0 for none
    int32_t e_tpgid; // its foreground process group, -1 or 0 for none
    kinfo_ucred e_ucred;
    kinfo_pcred e_pcred;
};
struct kinfo_proc {
    extern_proc kp_proc;
    eproc kp_eproc;
};

// sysctl's contract: with oldp null, *oldlenp receives a size large enough
// for the answer (with room for a few more processes, as the table may
// grow before the second call). With a buffer, *oldlenp is its size on
// entry and the length delivered on return. Answers 0, or -1 with errno
// set: ENOMEM when the buffer was too small (what fits is delivered),
// ESRCH for no such process, EACCES when the process's files cannot be
// read, EINVAL for an unknown name.
int sysctl_proc(const int *name, unsigned namelen, void *oldp, size_t *oldlenp);
int sysctl_proc_in(ProcTable &table, const int *name, unsigned namelen, void *oldp,
                   size_t *oldlenp);
