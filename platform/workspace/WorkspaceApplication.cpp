// SPDX-License-Identifier: MIT
#include "workspace/WorkspaceApplication.h"

#include "workspace/Workspace.h"

QVariantMap WorkspaceApplication::dictionary() const
{
    QVariantMap d{{NSApplicationProcessIdentifier, pid},
                  {NSApplicationPath, path},
                  {NSApplicationName, name}};
    // A window that names its entry is that entry's even where no file of
    // that id is installed (a Flatpak export, a Wayland app id).
    QString entry = desktopEntryId;
    if (entry.isEmpty() && !desktopIds.isEmpty())
        entry = desktopIds.first() + QStringLiteral(".desktop");
    if (!entry.isEmpty())
        d.insert(kApplicationDesktopEntryId, entry);
    if (!wmClass.isEmpty())
        d.insert(kApplicationWMClass, wmClass);
    return d;
}

bool WorkspaceApplication::launchedBefore(const WorkspaceApplication &a,
                                          const WorkspaceApplication &b)
{
    if (a.startTime != b.startTime)
        return a.startTime < b.startTime;
    return a.pid < b.pid;
}
