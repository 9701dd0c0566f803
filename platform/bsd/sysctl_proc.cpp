// SPDX-License-Identifier: MIT
#include "bsd/sysctl_proc.h"

#include "bsd/ProcTable.h"

#include <cerrno>
#include <cstring>

namespace {

// Room for this many more processes in a size estimate: the table may grow
// between the size query and the read.
constexpr size_t kSlop = 8;
constexpr size_t kArgumentAreaSize = 4096;

bool matches(const kinfo_proc &k, int selector, int value)
{
    switch (selector) {
    case KERN_PROC_ALL:
        return true;
    case KERN_PROC_PGRP:
        return k.kp_eproc.e_pgid == value;
    case KERN_PROC_TTY:
        return k.kp_eproc.e_tdev == value;
    case KERN_PROC_UID:
        return k.kp_eproc.e_ucred.cr_uid == uint32_t(value);
    case KERN_PROC_RUID:
        return k.kp_eproc.e_pcred.p_ruid == uint32_t(value);
    default:
        return false;
    }
}

int fail(int e)
{
    errno = e;
    return -1;
}

// A record that could not be read for want of descriptors or memory says
// nothing about the process; the answer fails rather than leave it out.
bool isShortage(int e)
{
    return e == EMFILE || e == ENFILE || e == ENOMEM;
}

int procQuery(ProcTable &table, int selector, int value, void *oldp, size_t *oldlenp)
{
    if (selector == KERN_PROC_PID) {
        if (!oldp) {
            *oldlenp = sizeof(kinfo_proc);
            return 0;
        }
        kinfo_proc k;
        // No such process is an empty answer, not an error.
        if (!table.record(value, &k)) {
            const int e = errno;
            if (isShortage(e))
                return fail(e);
            *oldlenp = 0;
            return 0;
        }
        if (*oldlenp < sizeof k)
            return fail(ENOMEM);
        std::memcpy(oldp, &k, sizeof k);
        *oldlenp = sizeof k;
        return 0;
    }
    if (selector != KERN_PROC_ALL && selector != KERN_PROC_PGRP && selector != KERN_PROC_TTY &&
        selector != KERN_PROC_UID && selector != KERN_PROC_RUID)
        return fail(EINVAL);
    std::vector<int32_t> pids;
    if (const int e = table.processIdentifiers(&pids))
        return fail(e);
    if (!oldp) {
        *oldlenp = (pids.size() + kSlop) * sizeof(kinfo_proc);
        return 0;
    }
    size_t room = *oldlenp / sizeof(kinfo_proc);
    size_t n = 0;
    bool tooSmall = false;
    auto *out = static_cast<kinfo_proc *>(oldp);
    for (int32_t pid : pids) {
        kinfo_proc k;
        // A process that ended since the listing, or that is hidden from
        // us, is simply not there.
        if (!table.record(pid, &k)) {
            const int e = errno;
            if (isShortage(e))
                return fail(e);
            continue;
        }
        if (!matches(k, selector, value))
            continue;
        if (n == room) {
            tooSmall = true;
            break;
        }
        std::memcpy(out + n, &k, sizeof k);
        ++n;
    }
    *oldlenp = n * sizeof(kinfo_proc);
    return tooSmall ? fail(ENOMEM) : 0;
}

} // namespace

int sysctl_proc_in(ProcTable &table, const int *name, unsigned namelen, void *oldp, size_t *oldlenp)
{
    if (!name || !oldlenp || namelen < 2 || name[0] != CTL_KERN)
        return fail(EINVAL);
    if (name[1] == KERN_PROC) {
        if (namelen == 3 && name[2] == KERN_PROC_ALL)
            return procQuery(table, KERN_PROC_ALL, 0, oldp, oldlenp);
        if (namelen != 4 || name[2] == KERN_PROC_ALL)
            return fail(EINVAL);
        return procQuery(table, name[2], name[3], oldp, oldlenp);
    }
    if (name[1] == KERN_PROCARGS) {
        if (namelen != 3)
            return fail(EINVAL);
        if (!oldp) {
            *oldlenp = kArgumentAreaSize;
            return 0;
        }
        size_t len = *oldlenp;
        int e = table.argumentArea(name[2], static_cast<char *>(oldp), &len);
        if (e != 0)
            return fail(e);
        *oldlenp = len;
        return 0;
    }
    return fail(EINVAL);
}

int sysctl_proc(const int *name, unsigned namelen, void *oldp, size_t *oldlenp)
{
    std::shared_ptr<ProcTable> table = ProcTable::defaultTable();
    return sysctl_proc_in(*table, name, namelen, oldp, oldlenp);
}
