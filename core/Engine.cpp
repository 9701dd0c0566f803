// SPDX-License-Identifier: MIT
#include "core/Engine.h"

#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"
#include "workspace/Workspace.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

void Engine::stopTheseApps(const QVariantList &appSelected)
{
    applyTo(appSelected, &Engine::stopProcessWithPid);
}

void Engine::playTheseApps(const QVariantList &appSelected)
{
    applyTo(appSelected, &Engine::playProcessWithPid);
}

void Engine::killTheseApps(const QVariantList &appSelected)
{
    // SIGKILL to ourselves ends us on the spot, so our own row goes last:
    // every other selected application is killed first.
    const int self = int(::getpid());
    QVariantList others, ourselves;
    for (const QVariant &element : appSelected)
        (intValue(element) == self ? ourselves : others).append(element);
    applyTo(others, &Engine::killProcessWithPid);
    applyTo(ourselves, &Engine::killProcessWithPid);
}

void Engine::applyTo(const QVariantList &list, Command method)
{
    const qsizetype count = list.size();
    for (qsizetype i = 0; i < count; ++i) {
        const int pid = intValue(list.at(i));
        // 0 would signal our own process group and -1 every process we may
        // signal; neither is ever a listed application.
        if (pid > 0)
            (this->*method)(uint32_t(pid));
    }
}

namespace {
// Through the pidfd the workspace holds for a listed application, so that a
// pid number reused since the listing never reaches the new process; by
// number for anything the workspace does not list.
int sendTo(pid_t pid, int sig)
{
#ifdef SYS_pidfd_send_signal
    const int pidfd = Workspace::sharedWorkspace()->pidfdForApplication(int(pid));
    if (pidfd >= 0)
        return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#endif
    return ::kill(pid, sig);
}

bool sendSignal(uint32_t pid, int sig, const char *perrorPrefix, const char *logLine)
{
    if (pid == 0 || pid > uint32_t(INT_MAX)) {
        // kill() would read this as a group or "every process": refuse it.
        errno = ESRCH;
    } else if (sendTo(pid_t(pid), sig) == 0) {
        return true;
    }
    perror(perrorPrefix);
    NSLog("%s", logLine);
    return false;
}
} // namespace

bool Engine::stopProcessWithPid(uint32_t pid)
{
    return sendSignal(pid, SIGSTOP, "stopProcessWithPid ", "stopProcessWithPid");
}

bool Engine::playProcessWithPid(uint32_t pid)
{
    return sendSignal(pid, SIGCONT, "continueProcessWithPid ", "continueProcessWithPid");
}

bool Engine::killProcessWithPid(uint32_t pid)
{
    return sendSignal(pid, SIGKILL, "killProcessWithPid ", "killProcessWithPid");
}

void Engine::playAllProcess()
{
    QVariantList pids;
    const QList<QVariantMap> apps = Workspace::sharedWorkspace()->launchedApplications();
    pids.reserve(apps.size());
    for (const QVariantMap &app : apps)
        pids.append(app.value(NSApplicationProcessIdentifier));
    playTheseApps(pids);
}

QString Engine::lockFilePath()
{
    return UserDefaults::configHome() + QStringLiteral("/.com.brindlemoor.marvane.mutex");
}

bool Engine::lockOnFile()
{
    const QByteArray path = lockFilePath().toLocal8Bit();
    // O_CLOEXEC: an application we launch must never inherit the lock, or
    // it would keep the watchdog waiting after we are gone.
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // A first try that does not wait tells the caller whether another
        // holder was there before it.
        int rc = ::flock(fd, LOCK_EX | LOCK_NB);
        const bool waited = rc != 0 && errno == EWOULDBLOCK;
        if (rc != 0) {
            do {
                rc = ::flock(fd, LOCK_EX);
            } while (rc < 0 && errno == EINTR);
        }
        if (rc == 0)
            return waited; // held until the process ends; never closed
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    perror("Error open");
    fputs(path.constData(), stdout);
    fflush(stdout);
    return false;
}

int Engine::intValue(const QVariant &element)
{
    switch (element.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QByteArray s = element.toString().toUtf8();
        qsizetype i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        long long v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            if (v > INT_MAX)
                return negative ? INT_MIN : INT_MAX;
            ++i;
        }
        return int(negative ? -v : v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Converting a double outside the int range (or NaN) is undefined;
        // saturate the way the string form above does.
        const double d = element.toDouble();
        if (!(d == d))
            return 0;
        if (d >= double(INT_MAX))
            return INT_MAX;
        if (d <= double(INT_MIN))
            return INT_MIN;
        return int(d);
    }
    default: {
        bool ok = false;
        const long long v = element.toLongLong(&ok);
        if (!ok)
            return 0;
        return int(v); // wraps like a 32-bit intValue
    }
    }
}
