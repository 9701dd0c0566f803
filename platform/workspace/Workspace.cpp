// SPDX-License-Identifier: MIT
#include "workspace/Workspace.h"

// Defines the workspace's notification names and dictionary keys, and decides which object serves
// as the shared workspace. An override set through setSharedWorkspace() wins at each lookup; the
// system service is built only when a lookup finds no override, so installing a fake first keeps
// it from being made.
const QString NSApplicationProcessIdentifier = QStringLiteral("NSApplicationProcessIdentifier");
const QString NSApplicationPath = QStringLiteral("NSApplicationPath");
const QString NSApplicationName = QStringLiteral("NSApplicationName");
const QString kApplicationDesktopEntryId = QStringLiteral("ApplicationDesktopEntryId");
const QString kApplicationWMClass = QStringLiteral("ApplicationWMClass");

const QString NSWorkspaceWillLaunchApplicationNotification =
    QStringLiteral("NSWorkspaceWillLaunchApplicationNotification");
const QString NSWorkspaceDidLaunchApplicationNotification =
    QStringLiteral("NSWorkspaceDidLaunchApplicationNotification");
const QString NSWorkspaceDidTerminateApplicationNotification =
    QStringLiteral("NSWorkspaceDidTerminateApplicationNotification");

namespace {
// A function-local static, so the slot is ready even for a caller that runs during static
// initialisation.
Workspace *&overrideSlot()
{
    static Workspace *w = nullptr;
    return w;
}
} // namespace

Workspace::Workspace(QObject *parent) : QObject(parent) {}
Workspace::~Workspace() = default;

Workspace *Workspace::sharedWorkspace()
{
    if (Workspace *w = overrideSlot())
        return w;
    // The real service, made on first use and kept for the process.
    static Workspace *system = makeSystemWorkspace();
    return system;
}

void Workspace::setSharedWorkspace(Workspace *workspace)
{
    overrideSlot() = workspace;
}

// The base class holds no pidfds, so the answer is -1 whatever the pid.
int Workspace::pidfdForApplication(int)
{
    return -1;
}
