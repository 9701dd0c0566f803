// SPDX-License-Identifier: MIT
#include "support/FakeWorkspace.h"

#include <unistd.h>

// Answers workspace queries from lists and maps that a test fills, and counts or records the calls
// it gets. install() makes it the shared workspace, and the destructor takes it out again. Editing
// the application list posts nothing: the test sends launch and termination notices itself through
// the post methods, so it decides their order relative to the list. setActiveApplication() does
// signal by itself, when the pid changes.
FakeWorkspace::FakeWorkspace(QObject *parent) : Workspace(parent) {}

FakeWorkspace::~FakeWorkspace()
{
    // A fake left installed would dangle in every later test of the process.
    if (installed_)
        Workspace::setSharedWorkspace(nullptr);
    // Descriptors given to setPidfd() belong to the fake and are closed here.
    for (int fd : std::as_const(pidfds_))
        ::close(fd);
}

void FakeWorkspace::install()
{
    Workspace::setSharedWorkspace(this);
    installed_ = true;
}

QVariantMap FakeWorkspace::applicationDictionary(int pid, const QString &path, const QString &name)
{
    return QVariantMap{{NSApplicationProcessIdentifier, pid},
                       {NSApplicationPath, path},
                       {NSApplicationName, name}};
}

void FakeWorkspace::setApplications(const QList<QVariantMap> &applications)
{
    applications_ = applications;
}

void FakeWorkspace::addApplication(int pid, const QString &path, const QString &name)
{
    applications_.append(applicationDictionary(pid, path, name));
}

void FakeWorkspace::removeApplication(int pid)
{
    // Drops each entry with this pid; a descriptor set for it stays until replaced or until the
    // fake is destroyed.
    applications_.removeIf([pid](const QVariantMap &app) {
        return app.value(NSApplicationProcessIdentifier).toInt() == pid;
    });
}

void FakeWorkspace::setPidfd(int pid, int pidfd)
{
    // Replacing a descriptor closes the old one. Passing the same number again must not, or the
    // map would keep a closed descriptor.
    const auto old = pidfds_.constFind(pid);
    if (old != pidfds_.cend() && *old != pidfd)
        ::close(*old);
    pidfds_.insert(pid, pidfd);
}

int FakeWorkspace::pidfdForApplication(int pid)
{
    return pidfds_.value(pid, -1);
}

void FakeWorkspace::setIcon(const QString &path, const QIcon &icon)
{
    icons_.insert(path, icon);
}

int FakeWorkspace::iconForFileCalls() const
{
    int total = 0;
    for (int n : iconCalls_)
        total += n;
    return total;
}

void FakeWorkspace::postWillLaunch(const QVariantMap &application)
{
    center_.postNotificationName(NSWorkspaceWillLaunchApplicationNotification, this, application);
}

void FakeWorkspace::postDidLaunch(const QVariantMap &application)
{
    center_.postNotificationName(NSWorkspaceDidLaunchApplicationNotification, this, application);
}

void FakeWorkspace::postDidTerminate(const QVariantMap &application)
{
    center_.postNotificationName(NSWorkspaceDidTerminateApplicationNotification, this, application);
}

QList<QVariantMap> FakeWorkspace::launchedApplications()
{
    ++launchedCalls_;
    return applications_;
}

QIcon FakeWorkspace::iconForFile(const QString &fullPath)
{
    // Counted per path, even when no icon was set and the answer is a null QIcon.
    ++iconCalls_[fullPath];
    return icons_.value(fullPath);
}

bool FakeWorkspace::launchApplication(const QString &appPath)
{
    // The path is recorded even when launchResult_ reports a failure.
    launchedPaths_.append(appPath);
    return launchResult_;
}

void FakeWorkspace::hideOtherApplications()
{
    ++hideCalls_;
}

void FakeWorkspace::setActiveApplication(int pid)
{
    if (pid == activePid_)
        return;
    // Stored before the signal, so a slot that calls back with the same pid returns early instead
    // of recursing.
    activePid_ = pid;
    emit activeApplicationChanged(pid);
}
