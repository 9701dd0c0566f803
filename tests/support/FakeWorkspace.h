// SPDX-License-Identifier: MIT
#pragma once

#include "foundation/NotificationCenter.h"
#include "workspace/Workspace.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A workspace whose applications, icons and notifications the test decides.
// Install it with Workspace::setSharedWorkspace(&fake), or with install(),
// which also takes it out again when the fake is destroyed.
class FakeWorkspace : public Workspace
{
    Q_OBJECT
public:
    explicit FakeWorkspace(QObject *parent = nullptr);
    ~FakeWorkspace() override;

    // Makes this the shared workspace until it is destroyed.
    void install();

    // One application dictionary with the three keys the system reads.
    static QVariantMap applicationDictionary(int pid, const QString &path, const QString &name);

    // The list launchedApplications() hands out (a fresh copy each call).
    void setApplications(const QList<QVariantMap> &applications);
    void addApplication(int pid, const QString &path, const QString &name);
    // Removes every dictionary with that identifier.
    void removeApplication(int pid);
    int launchedApplicationsCalls() const { return launchedCalls_; }

    // The pidfd pidfdForApplication() answers for `pid` (-1 for any other).
    // The fake owns it from here on, as the real service owns its own, and
    // closes it when replaced or when the fake is destroyed.
    void setPidfd(int pid, int pidfd);

    // Icons per path; a path without one gives a null icon.
    void setIcon(const QString &path, const QIcon &icon);
    int iconForFileCalls(const QString &path) const { return iconCalls_.value(path); }
    int iconForFileCalls() const;

    // What launchApplication() was asked for, in order, and what it answers.
    QStringList launchedPaths() const { return launchedPaths_; }
    void setLaunchResult(bool result) { launchResult_ = result; }
    int hideOtherApplicationsCalls() const { return hideCalls_; }

    // Post on the fake's own centre with the dictionary as user info and
    // the fake as sender, as the real service does.
    void postWillLaunch(const QVariantMap &application);
    void postDidLaunch(const QVariantMap &application);
    void postDidTerminate(const QVariantMap &application);

    QList<QVariantMap> launchedApplications() override;
    NotificationCenter *notificationCenter() override { return &center_; }
    QIcon iconForFile(const QString &fullPath) override;
    bool launchApplication(const QString &appPath) override;
    void hideOtherApplications() override;
    int pidfdForApplication(int pid) override;
    // As a listing from /proc answers once the window system is gone.
    void setListsWindowSystemClients(bool lists) { windowSystem_ = lists; }
    bool listsWindowSystemClients() const override { return windowSystem_; }

    // The owner of the active window; a change is told as the real service
    // tells it.
    void setActiveApplication(int pid);
    void setReportsActivation(bool reports) { reportsActivation_ = reports; }
    bool reportsActivationOf(int) override { return reportsActivation_; }
    int activeApplicationPid() override { return activePid_; }

private:
    bool windowSystem_ = true;
    bool reportsActivation_ = true;
    int activePid_ = 0;
    NotificationCenter center_;
    QList<QVariantMap> applications_;
    QHash<QString, QIcon> icons_;
    QHash<int, int> pidfds_;
    QHash<QString, int> iconCalls_;
    QStringList launchedPaths_;
    bool launchResult_ = true;
    bool installed_ = false;
    int hideCalls_ = 0;
    int launchedCalls_ = 0;
};
