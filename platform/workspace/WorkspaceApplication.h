// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

// One launched application as the workspace knows it: a process, the name
// the user sees and, under X11, its top-level windows.
struct WorkspaceApplication {
    int pid = 0;
    quint64 startTime = 0;
    QString path;
    QString name;
    QString wmInstance, wmClass;
    QString commandWord;
    QStringList desktopIds;  // the window's own desktop file ids, if it names any
    QString desktopEntryId;  // the id of the entry it was named from, ".desktop" included
    QList<uint32_t> windows; // X11 client windows, in the window list's order

    // The dictionary handed to callers and carried by the notifications.
    QVariantMap dictionary() const;
    // Launch order: process start time, ties by pid.
    static bool launchedBefore(const WorkspaceApplication &a, const WorkspaceApplication &b);
};
