// SPDX-License-Identifier: MIT
#include "support/MarvaneProcess.h"

#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts Marvane by fork and exec in a process group of its own and then watches it through /proc
// and waitpid. Each object puts a marker value of its own into the child's environment, and the
// scans for descendants and watchdogs look for that value, so they do not depend on the process
// group. Environment entries have to be added before start(), since the child applies them between
// fork and exec. The lock waits poll /proc/locks, matching by the lock file's inode.
const char kTestMarkerVariable[] = "MARVANE_TEST_MARKER";

namespace {
// A marker scan reads every process's environment: not every millisecond.
constexpr int kScanPollMs = 10;
} // namespace

// The pid keeps apart test processes running side by side, the serial keeps apart calls within
// one, and the time tells a reused pid from its earlier owner. The second call in process 4711
// gives "4711-2-" and the seconds since the epoch.
QByteArray uniqueTestMarker()
{
    static int serial = 0;
    return QByteArray::number(qlonglong(getpid())) + '-' + QByteArray::number(++serial) + '-' +
           QByteArray::number(qulonglong(::time(nullptr)));
}

QByteArray processName(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

std::vector<pid_t> processesCarrying(const QByteArray &marker)
{
    std::vector<pid_t> out;
    // Compared with whole entries after the split at NUL bytes, so a marker that is only the
    // beginning of another does not match it.
    const QByteArray entry = QByteArray(kTestMarkerVariable) + '=' + marker;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        // Another user's environment is unreadable: never ours.
        QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A zombie's environment reads empty, so it is not listed.
        if (f.readAll().split('\0').contains(entry))
            out.push_back(pid);
    }
    return out;
}

MarvaneProcess::MarvaneProcess(const QString &configHome, const QString &bundleDir)
    : configHome_(configHome),
      bundleDir_(bundleDir.isEmpty() ? QStringLiteral(MARVANE_BUNDLE_DIR) : bundleDir),
      marker_(uniqueTestMarker())
{
    errPath_ =
        configHome_ + QStringLiteral("/marvane-stderr-%1.txt").arg(QString::fromLatin1(marker_));
}

MarvaneProcess::~MarvaneProcess()
{
    // Without a child the kill below would hit a wrong target: with the initial -1, -pid_ is
    // process 1.
    if (pid_ <= 0)
        return;
    // Once reaped, the pid may already belong to another process, so only an unreaped child is
    // signalled.
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Its watchdog ends by itself once the lock is free; one that outlived
    // this test could resume the next test's frozen clients.
    if (!waitForWatchdogsToEnd(15000))
        for (pid_t w : watchdogs())
            ::kill(w, SIGKILL);
}

void MarvaneProcess::setEnvironment(const QByteArray &name, const QByteArray &value)
{
    environment_.emplace_back(name, value);
}

std::vector<pid_t> MarvaneProcess::descendants() const
{
    return pid_ > 0 ? processesCarrying(marker_) : std::vector<pid_t>();
}

std::vector<pid_t> MarvaneProcess::watchdogs() const
{
    std::vector<pid_t> out;
    for (pid_t p : descendants())
        if (processName(p) == "Revivall")
            out.push_back(p);
    return out;
}

bool MarvaneProcess::waitForWatchdogsToEnd(int ms) const
{
    return waitFor([this] { return watchdogs().empty(); }, ms, kScanPollMs);
}

QString MarvaneProcess::lockFile() const
{
    return configHome_ + QStringLiteral("/.com.brindlemoor.marvane.mutex");
}

QString MarvaneProcess::runtimeDir() const
{
    return configHome_ + QStringLiteral("/runtime");
}

bool MarvaneProcess::start()
{
    QDir().mkpath(configHome_);
    QDir().mkpath(runtimeDir());
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray runtime = runtimeDir().toLocal8Bit();
    const QByteArray exe = (bundleDir_ + QStringLiteral("/Contents/bin/Marvane")).toLocal8Bit();
    const QByteArray err = errPath_.toLocal8Bit();
    const QByteArray home = configHome_.toLocal8Bit();
    // Marvane serves its scripting interface on the session bus; unless the
    // test gives it a bus of its own, it gets one nobody listens on, never
    // the bus of the desktop the tests run on.
    const QByteArray noBus = "unix:path=" + home + "/no-session-bus";
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none); // the crash case must not leave cores
        setenv("XDG_CONFIG_HOME", home.constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        setenv(kTestMarkerVariable, marker_.constData(), 1);
        unsetenv("QT_QPA_PLATFORM");
        setenv("DBUS_SESSION_BUS_ADDRESS", noBus.constData(), 1);
        // Applied after the defaults above and in the order added, so a test's entry replaces a
        // default and a later one replaces an earlier.
        for (const auto &[name, value] : environment_) {
            // Null and empty differ: QByteArray() removes the variable, QByteArray("") sets it to
            // an empty string.
            if (value.isNull())
                unsetenv(name.constData());
            else
                setenv(name.constData(), value.constData(), 1);
        }
        // This descriptor closes at exec, but the copy made by dup2 does not inherit the flag and
        // stays open as standard error.
        const int fd = open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            dup2(fd, STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        execl(exe.constData(), exe.constData(), static_cast<char *>(nullptr));
        // Reached only when exec failed. _exit skips the exit handlers and buffered output copied
        // from the test process; the 127 shows up in the wait status, since start() answers only
        // whether the fork worked.
        _exit(127);
    }
    // Parent and child both set the group because either may run first; this way it exists by the
    // time start() returns.
    setpgid(pid_, pid_);
    return pid_ > 0;
}

namespace {
bool waitForLockEntry(const QString &file, pid_t pid, bool blocked, int ms)
{
    return waitFor(
        [&] {
            for (const FileLockEntry &e : locksOnFile(file))
                if (e.pid == pid && e.blocked == blocked)
                    return true;
            return false;
        },
        ms);
}
} // namespace

bool MarvaneProcess::waitUntilLocked(int ms) const
{
    return waitForLockEntry(lockFile(), pid_, false, ms);
}

bool MarvaneProcess::waitUntilBlockedOnLock(int ms) const
{
    return waitForLockEntry(lockFile(), pid_, true, ms);
}

pid_t MarvaneProcess::waitForBlockedWatchdog(int ms) const
{
    pid_t found = -1;
    waitFor(
        [&] {
            // Both lists are read anew at each poll, as the watchdog may appear only later; on a
            // timeout the answer stays -1.
            const std::vector<pid_t> ours = watchdogs();
            for (const FileLockEntry &e : locksOnFile(lockFile())) {
                if (e.blocked && std::find(ours.begin(), ours.end(), e.pid) != ours.end()) {
                    found = e.pid;
                    return true;
                }
            }
            return false;
        },
        ms, kScanPollMs);
    return found;
}

void MarvaneProcess::signal(int sig, bool wholeGroup)
{
    if (pid_ > 0)
        ::kill(wholeGroup ? -pid_ : pid_, sig);
}

bool MarvaneProcess::waitForExit(int ms)
{
    // A reaped child cannot be waited for again, so later calls answer from the flag and status_
    // keeps the raw wait status.
    if (reaped_)
        return true;
    const bool ended = waitFor(
        [this] {
            if (waitpid(pid_, &status_, WNOHANG) == pid_)
                reaped_ = true;
            return reaped_;
        },
        ms);
    return ended;
}

QByteArray MarvaneProcess::standardError() const
{
    QFile f(errPath_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<FileLockEntry> locksOnFile(const QString &file)
{
    std::vector<FileLockEntry> out;
    struct stat st {
    };
    if (stat(file.toLocal8Bit().constData(), &st) != 0)
        return out;
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The leading colon makes the whole inode number match: ":123" is not the end of "08:01:4123".
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> t = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <maj:min:inode> 0 EOF", waiters with "->"
        const bool blocked = t.size() > 1 && t[1] == "->";
        // The arrow of a waiter shifts the fields by one. A holder "1: FLOCK ADVISORY WRITE 4711
        // 08:01:123 0 EOF" has its pid in t[4] and the inode in t[5]; a waiter has them in t[5]
        // and t[6].
        const int base = blocked ? 2 : 1;
        if (t.size() < base + 5 || t[base] != "FLOCK")
            continue;
        if (!t[base + 4].endsWith(inode))
            continue;
        out.push_back({pid_t(t[base + 3].toInt()), blocked});
    }
    return out;
}
