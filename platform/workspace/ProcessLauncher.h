// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Starts applications detached from the caller: in a session of their own,
// not our child (so nothing is left to reap), with no descriptor of ours but
// 0-2, and without a shell between us and the program.
class ProcessLauncher
{
public:
    // True for an absolute path naming an existing regular file we may execute.
    static bool isLaunchable(const QString &path);
    // Runs `path` with argv = {path}; answers the new process's pid, or -1
    // (with errno set) when the path is refused or the program could not be
    // executed.
    static pid_t launchDetached(const QString &path);
    // The same with argv = {path, arguments...}, each passed as it is.
    static pid_t launchDetached(const QString &path, const QStringList &arguments);
};
