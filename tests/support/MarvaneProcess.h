// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <utility>
#include <vector>

// Runs the built Marvane (or another bundle's copy of it) as a real process
// in its own process group, with a private configuration folder and no
// session bus unless one is set, and looks at it from outside: its lock,
// its watchdog, its standard error.
class MarvaneProcess
{
public:
    // `bundleDir` defaults to the build's Marvane.app.
    explicit MarvaneProcess(const QString &configHome, const QString &bundleDir = {});
    ~MarvaneProcess();

    // Sets `name` in Marvane's environment at the next start.
    void setEnvironment(const QByteArray &name, const QByteArray &value);
    bool start();
    pid_t pid() const { return pid_; }
    // Waits until Marvane holds the lock file's lock.
    bool waitUntilLocked(int ms) const;
    // Waits until Marvane itself waits for the lock (another one holds it).
    bool waitUntilBlockedOnLock(int ms) const;
    // Waits until its watchdog is blocked on the lock, and answers its pid.
    pid_t waitForBlockedWatchdog(int ms) const;
    // Sends `sig` to the process, or to its whole group (as Ctrl-C does).
    void signal(int sig, bool wholeGroup = false);
    bool waitForExit(int ms);
    // The wait status once waitForExit has seen the end, else -1.
    int exitStatus() const { return status_; }
    QByteArray standardError() const;

    QString lockFile() const;

private:
    QString configHome_, bundleDir_, errPath_;
    std::vector<std::pair<QByteArray, QByteArray>> environment_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Entries of /proc/locks on `file`: holders and blocked waiters.
struct FileLockEntry {
    pid_t pid;
    bool blocked;
};
std::vector<FileLockEntry> locksOnFile(const QString &file);
// Processes whose command name is `comm` (the kernel's short name).
std::vector<pid_t> processesNamed(const QByteArray &comm);
