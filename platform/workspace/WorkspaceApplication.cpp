// SPDX-License-Identifier: MIT
#include "workspace/WorkspaceApplication.h"

#include "workspace/Workspace.h"

QVariantMap WorkspaceApplication::dictionary() const
{
    return QVariantMap{{NSApplicationProcessIdentifier, pid},
                       {NSApplicationPath, path},
                       {NSApplicationName, name}};
}

bool WorkspaceApplication::launchedBefore(const WorkspaceApplication &a,
                                          const WorkspaceApplication &b)
{
    if (a.startTime != b.startTime)
        return a.startTime < b.startTime;
    return a.pid < b.pid;
}
