// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The cgroup v2 freezer for an application the desktop started in a scope
// of its own: one write freezes every process of the scope at once,
// processes forked meanwhile included. Used only where the scope holds
// exactly the application, so nothing else is frozen with it.
class CgroupFreezer
{
public:
    // Where the v2 hierarchy is mounted ("/sys/fs/cgroup" on a unified
    // system, ".../unified" on a hybrid one), read from `mountsFile`; empty
    // when there is none. setRoot() overrides it (tests: a fixture tree).
    static QString unifiedRoot(const QString &mountsFile = QStringLiteral("/proc/self/mounts"));
    static QString root();
    static void setRoot(const QString &root);

    // The v2 path in /proc/<pid>/cgroup's text ("0::/user.slice/..."),
    // empty when the process has none.
    static QString unifiedPath(const QByteArray &procCgroup);
    // Whether the path alone looks like an application scope of the user's
    // manager: .../user@<uid>.service/.../app-*.scope.
    static bool looksLikeAppScope(const QString &path, uint32_t uid);

    struct Decision {
        QString scope;  // the folder to freeze; empty when not usable
        QString whyNot; // the reason, for the log and the tests
    };
    // Decides whether the application whose first process has `procCgroup`
    // as its /proc/<pid>/cgroup text, and whose processes are `members`
    // (the listed one and its descendants), can be frozen through its
    // scope below `cgroupRoot`: the scope is an application scope under the
    // user's manager, holds exactly `members` (its sub-groups included),
    // and its cgroup.freeze is writable.
    static Decision scopeFor(const QString &cgroupRoot, const QByteArray &procCgroup, uint32_t uid,
                             const std::vector<int32_t> &members);

    // Writes "1" or "0" to the scope's cgroup.freeze; false with a log
    // line when it cannot.
    static bool setFrozen(const QString &scope, bool frozen);
    // Whether cgroup.events says the scope is frozen.
    static bool isFrozen(const QString &scope);
};
