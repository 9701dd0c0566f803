// SPDX-License-Identifier: MIT
#pragma once

#include "core/FreezeLedger.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <functional>

// The settings key: whether stop and resume act on the whole application
// (boolean, true when absent).
extern const QString key_FreezeChildProcesses; // "FreezeChildProcesses"

// Sends stop, continue and kill signals to lists of processes and holds the
// lock that tells the watchdog Marvane is alive. The same class runs in
// Marvane and in Revivall.
class Engine
{
public:
    using Command = bool (Engine::*)(uint32_t pid);

    void stopTheseApps(const QVariantList &appSelected);
    void playTheseApps(const QVariantList &appSelected);
    void killTheseApps(const QVariantList &appSelected);
    // Runs `method` once for every element whose integer value is above 0.
    void applyTo(const QVariantList &list, Command method);

    // The whole application `pid`: the listed process and, while the
    // "FreezeChildProcesses" setting is on (the default), every descendant
    // of the same user, through the application's own cgroup scope where it
    // has one, else with signals (the parent first, repeated until no
    // descendant runs). Everything is written to the freeze ledger before
    // it is stopped. A protected process (see refusalToStop) is refused with
    // a log line. Answers whether the listed process was stopped.
    bool stopApplicationWithPid(uint32_t pid);
    // Resumes what the ledger holds of the application, the last stopped
    // first, then sends the listed process SIGCONT as always.
    bool playApplicationWithPid(uint32_t pid);
    // SIGKILL to the listed process only; the descendants it froze with it
    // are let run again, so none stays frozen with no row to resume it.
    bool killApplicationWithPid(uint32_t pid);

    // Why `pid` is never stopped (Marvane, Revivall, the X server, the window
    // manager, the session bus daemon, another user's process), as a
    // sentence naming the pid; empty when it may be stopped.
    static QString refusalToStop(int pid);
    // The "FreezeChildProcesses" setting as the store holds it now (true when
    // absent).
    static bool freezeChildProcesses();
    // Whether the application `pid` is frozen through its cgroup by us.
    static bool isFrozenThroughCgroup(int pid);
    // What the last whole-application stop took, for the debug log and the
    // benchmark: processes signalled, table walks, and the nanoseconds from
    // the call to its last SIGSTOP and to seeing every process stopped.
    struct StopFigures {
        int processes = 0;
        int walks = 0;
        int64_t lastSignalNs = 0;
        int64_t settledNs = 0;
    };
    static StopFigures lastStopFigures();
    // Resumes ledger entries a gone instance left (a reused pid is never
    // touched); answers how many processes and groups were resumed.
    static int resumeEntries(const QList<FreezeEntry> &entries);
    // Told of every signal the engine sends, just before it goes, in the
    // order they go; for tests, which cannot see that order from outside.
    // Empty to stop.
    using SignalObserver = std::function<void(int32_t pid, int sig)>;
    static void setSignalObserver(SignalObserver observer);

    bool stopProcessWithPid(uint32_t pid);
    bool playProcessWithPid(uint32_t pid);
    bool killProcessWithPid(uint32_t pid);

    // SIGCONT to every application the workspace lists right now.
    void playAllProcess();

    // Opens the lock file with an exclusive lock, waiting while another
    // process holds it. The descriptor stays open for the rest of the
    // process's life; the kernel drops the lock when the process ends.
    // Answers true when the lock was taken only after waiting for another
    // holder to let go; false when it was free, or could not be taken.
    // Once the lock is held the freeze ledger is kept on file, and what a
    // gone instance left in it is resumed first.
    bool lockOnFile();

    // $XDG_CONFIG_HOME/.com.brindlemoor.marvane.mutex
    static QString lockFilePath();

    // The integer value of a list element, read the way a number or a
    // string gives its intValue: leading blanks, an optional sign, digits;
    // 0 when there is no number.
    static int intValue(const QVariant &element);
};
