// SPDX-License-Identifier: MIT
#include "process/pidfd.h"

#include "process/ProcRoot.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

int pidfdOpen(int32_t pid)
{
#ifdef SYS_pidfd_open
    // pidfd_open gives close-on-exec descriptors by itself.
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdSendSignal(int pidfd, int sig)
{
#ifdef SYS_pidfd_send_signal
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdOpenIfStarted(int32_t pid, uint64_t startTime, const ProcRoot &root)
{
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    const int fd = pidfdOpen(pid);
    if (fd < 0)
        return -1;
    // The pidfd names whichever process held the pid when it was opened;
    // that is the one asked for only if its start time is the same.
    if (root.startTime(pid) != startTime) {
        ::close(fd);
        errno = ESRCH;
        return -1;
    }
    return fd;
}

bool signalIfStarted(int32_t pid, uint64_t startTime, int sig, const ProcRoot &root,
                     const std::function<void()> &beforeSend)
{
    const int fd = pidfdOpenIfStarted(pid, startTime, root);
    if (fd >= 0) {
        if (beforeSend)
            beforeSend();
        const bool sent = pidfdSendSignal(fd, sig) == 0;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return sent;
    }
    if (errno != ENOSYS)
        return false;
    if (pid <= 0 || root.startTime(pid) != startTime) {
        errno = ESRCH;
        return false;
    }
    if (beforeSend)
        beforeSend();
    return ::kill(pid_t(pid), sig) == 0;
}
