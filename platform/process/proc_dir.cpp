// SPDX-License-Identifier: MIT
#include "process/proc_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

// Fills a stack buffer with raw directory records, steps through them by the length each one
// carries, and hands on the names that are numbers, until a fill brings nothing more.
int proc_dir_for_each_number(int dirfd, const std::function<void(int)> &entry)
{
    alignas(8) char buf[16384];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirfd, buf, sizeof buf);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        for (long off = 0; off < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
            unsigned short reclen;
            std::memcpy(&reclen, buf + off + 16, sizeof reclen);
            if (reclen == 0 || off + reclen > n)
                break;
            const char *name = buf + off + 19;
            off += reclen;
            char *end = nullptr;
            const long value = std::strtol(name, &end, 10);
            // The number must reach the end of the name: "12x" stops at the x, and "self" takes no
            // digits at all.
            if (end != name && *end == 0 && value > 0 && value <= 0x7fffffff)
                entry(int(value));
        }
    }
}
