// SPDX-License-Identifier: MIT
#pragma once

#include "core/CgroupFreezer.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

// An application scope of a test's own, made where the cgroup v2 hierarchy
// lets us make groups (root on a machine without a user manager, a CI
// container): a group named for the test at the top of the hierarchy,
// holding user@<uid>.service/app-marvane-test-<pid>.scope as the user's
// manager would. Everything in it is killed and the groups removed at the
// end.
class OwnAppScope
{
public:
    OwnAppScope()
    {
        const QString root = CgroupFreezer::root();
        top_ = root + QStringLiteral("/marvane-test-%1").arg(getpid());
        const QString path = QStringLiteral("%1/user@%2.service/app-marvane-test-%3.scope")
                                 .arg(top_)
                                 .arg(getuid())
                                 .arg(getpid());
        if (QFileInfo(root + QStringLiteral("/cgroup.procs")).isWritable() && QDir().mkpath(path) &&
            QFileInfo(path + QStringLiteral("/cgroup.freeze")).exists())
            scope = path;
    }
    ~OwnAppScope()
    {
        if (scope.isEmpty()) {
            QDir().rmpath(top_); // what mkpath made, if anything
            return;
        }
        QFile kill(scope + QStringLiteral("/cgroup.kill"));
        if (kill.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            kill.write("1", 1);
        waitFor(
            [&] {
                QFile procs(scope + QStringLiteral("/cgroup.procs"));
                return procs.open(QIODevice::ReadOnly) && procs.readAll().trimmed().isEmpty();
            },
            3000);
        const QString manager = QFileInfo(scope).path();
        QDir().rmdir(scope);
        QDir().rmdir(manager);
        QDir().rmdir(top_);
    }
    // Starts the busy family's root inside the scope, before it forks.
    pid_t startFamily() const
    {
        return spawnProcess(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("echo $$ > \"$1/cgroup.procs\" && exec \"$2\" "
                                            "--no-window 2 1"),
                             QStringLiteral("sh"), scope,
                             QStringLiteral(MARVANE_HELPERS_DIR) + QStringLiteral("/busy_family")});
    }
    QString scope;

private:
    QString top_;
};
