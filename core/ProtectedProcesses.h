// SPDX-License-Identifier: MIT
#pragma once

#include "core/ProcessTree.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

// The processes Marvane never stops, because the desktop (or Marvane
// itself) would freeze with them: Marvane, its watchdog Revivall, the X
// server, the window manager, the session's D-Bus daemon, and every process
// of another user.
class ProtectedProcesses
{
public:
    struct Desktop {
        int32_t pid = 0;
        QString what; // "the X server", ...
    };
    // Where the desktop's own processes are found; the default asks the X
    // server and the session bus. Tests install one of their own.
    using DesktopSource = std::function<QList<Desktop>()>;

    static ProtectedProcesses &shared();

    // Why `node` must not be stopped, as a sentence naming the pid; empty
    // when it may be.
    QString reason(const ProcessNode &node);
    // The same for a pid; empty for a pid that does not exist (the stop
    // itself then reports it).
    QString reasonForPid(int32_t pid);
    // Whether the tree walk must leave `node` and everything below it alone:
    // the desktop's and Marvane's own processes (not other users' ones,
    // which are only skipped).
    bool shieldsSubtree(const ProcessNode &node);

    // nullptr puts the default back. Forgets what was found so far.
    void setDesktopSource(DesktopSource source);
    static QList<Desktop> askTheDesktop();

private:
    const QList<Desktop> &desktop();
    QString desktopReason(const ProcessNode &node);

    DesktopSource source_;
    QList<Desktop> desktop_;
    QList<uint64_t> desktopStarts_;
    QElapsedTimer age_;
    QElapsedTimer checked_;
};
