// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>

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
    bool lockOnFile();

    // $XDG_CONFIG_HOME/.com.brindlemoor.marvane.mutex
    static QString lockFilePath();

    // The integer value of a list element, read the way a number or a
    // string gives its intValue: leading blanks, an optional sign, digits;
    // 0 when there is no number.
    static int intValue(const QVariant &element);
};
