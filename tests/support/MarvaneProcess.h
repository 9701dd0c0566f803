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

    // Set (or, with a null value, removed) in Marvane's environment.
    void setEnvironment(const QByteArray &name, const QByteArray &value);

    bool start();
    pid_t pid() const { return pid_; }
    // Every process carrying this run's marker in its environment: Marvane,
    // the watchdog it forked, what it launched. The only processes besides
    // Marvane a test may signal; found by marker, never by name alone.
    std::vector<pid_t> descendants() const;
    // Those of them that are the watchdog.
    std::vector<pid_t> watchdogs() const;
    // Waits until no watchdog of this run is left.
    bool waitForWatchdogsToEnd(int ms) const;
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
    // Its XDG_RUNTIME_DIR (the freeze ledger's folder), inside the scratch
    // configuration folder.
    QString runtimeDir() const;

private:
    QString configHome_, bundleDir_, errPath_;
    QByteArray marker_;
    std::vector<std::pair<QByteArray, QByteArray>> environment_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// The environment variable that marks a test's own processes; a child
// inherits it, so everything started below a marked process carries it.
extern const char kTestMarkerVariable[];
// A marker value unique to this call in this test process.
QByteArray uniqueTestMarker();
// Processes of ours whose environment holds kTestMarkerVariable=`marker`.
std::vector<pid_t> processesCarrying(const QByteArray &marker);
// The kernel's short name of the process, empty when it is gone.
QByteArray processName(pid_t pid);

// Entries of /proc/locks on `file`: holders and blocked waiters.
struct FileLockEntry {
    pid_t pid;
    bool blocked;
};
std::vector<FileLockEntry> locksOnFile(const QString &file);
