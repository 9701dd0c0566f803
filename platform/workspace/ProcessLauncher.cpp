// SPDX-License-Identifier: MIT
#include "workspace/ProcessLauncher.h"

#include "workspace/WorkspaceLogging.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Closes every descriptor from `from` on, in the child between fork and
// exec, where only async-signal-safe calls are allowed.
void closeFrom(int from, int keep)
{
#ifdef SYS_close_range
    if (keep < from) {
        if (::syscall(SYS_close_range, unsigned(from), ~0U, 0) == 0)
            return;
    } else if (::syscall(SYS_close_range, unsigned(from), unsigned(keep - 1), 0) == 0 &&
               ::syscall(SYS_close_range, unsigned(keep + 1), ~0U, 0) == 0) {
        return;
    }
#endif
    long max = ::sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (int fd = from; fd < max; ++fd) {
        if (fd != keep)
            ::close(fd);
    }
}

bool readAll(int fd, void *buf, size_t len)
{
    char *p = static_cast<char *>(buf);
    while (len > 0) {
        ssize_t n = ::read(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

void writeAll(int fd, const void *buf, size_t len)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        len -= size_t(n);
    }
}

} // namespace

bool ProcessLauncher::isLaunchable(const QString &path)
{
    if (!path.startsWith(u'/'))
        return false;
    const QByteArray p = QFile::encodeName(path);
    if (p.contains('\0'))
        return false;
    struct stat st;
    if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(p.constData(), X_OK) == 0;
}

pid_t ProcessLauncher::launchDetached(const QString &path)
{
    return launchDetached(path, {});
}

pid_t ProcessLauncher::launchDetached(const QString &path, const QStringList &arguments)
{
    if (!isLaunchable(path)) {
        errno = ENOEXEC;
        return -1;
    }
    // Everything the child needs is prepared before fork: afterwards only
    // async-signal-safe calls are allowed (we may have other threads).
    QList<QByteArray> strings{QFile::encodeName(path)};
    for (const QString &a : arguments)
        strings << a.toLocal8Bit();
    std::vector<char *> pointers;
    for (QByteArray &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    char *const *argv = pointers.data();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = err;
        return -1;
    }
    if (middle == 0) {
        // The middle child: a new session, then the real child, then out.
        // The application is re-parented to init and never becomes our
        // zombie.
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) {
            const int err = errno;
            const pid_t none = -1;
            writeAll(report[1], &none, sizeof none);
            writeAll(report[1], &err, sizeof err);
            ::_exit(1);
        }
        if (child > 0) {
            writeAll(report[1], &child, sizeof child);
            ::_exit(0);
        }
        // Signal handling of the launcher (ignored SIGPIPE, blocked signals)
        // must not leak into an unrelated application.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        closeFrom(3, report[1]);
        ::execve(argv[0], argv, environ);
        const int err = errno;
        writeAll(report[1], &err, sizeof err);
        ::_exit(127);
    }

    ::close(report[1]);
    pid_t child = -1;
    int err = 0;
    const bool gotPid = readAll(report[0], &child, sizeof child);
    // The pipe closes on a successful exec; an errno arrives before that
    // when exec (or the second fork) failed.
    const bool failed = readAll(report[0], &err, sizeof err);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!gotPid || child <= 0 || failed) {
        errno = failed ? err : ECHILD;
        qCDebug(lcWorkspace) << "could not start" << path << strerror(errno);
        return -1;
    }
    qCDebug(lcWorkspace) << "started" << path << "as" << child;
    return child;
}
