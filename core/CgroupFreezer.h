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
    // Where the v2 hierarchy is mounted, read from `mountsFile` (empty: the
    // machine's mounts); empty when there is none. setRoot() overrides it
    // (tests: a fixture tree).
    static QString unifiedRoot(const QString &mountsFile = {});
    static QString root();
    static void setRoot(const QString &root);

    // The v2 path in a process's cgroup text ("0::/user.slice/..."), empty
    // when the process has none.
    static QString unifiedPath(const QByteArray &procCgroup);
    // Whether the path alone looks like an application scope of the user's
    // manager: .../user@<uid>.service/.../app-*.scope.
    static bool looksLikeAppScope(const QString &path, uint32_t uid);

    struct Decision {
        QString scope;  // the folder to freeze; empty when not usable
        QString whyNot; // the reason, for the log and the tests
    };
    // Decides whether the application whose first process has `procCgroup`
    // as its cgroup text, and whose processes are `members`
    // (the listed one and its descendants), can be frozen through its
    // scope below `cgroupRoot`: the scope is an application scope under the
    // user's manager, holds exactly `members` (its sub-groups included),
    // and its freezer is writable.
    static Decision scopeFor(const QString &cgroupRoot, const QByteArray &procCgroup, uint32_t uid,
                             const std::vector<int32_t> &members);

    // Freezes or thaws the scope; false with a log line when it cannot.
    static bool setFrozen(const QString &scope, bool frozen);
    // Whether the scope's events say it is frozen.
    static bool isFrozen(const QString &scope);

    // The same scope's cpu.max, where the cpu controller is delegated to
    // us: a share of one core (1..99 %), 0 to lift it. False with a log
    // line when it cannot be written.
    static bool cpuMaxWritable(const QString &scope);
    static bool setCpuShare(const QString &scope, int percent);
    // cpu.max as it stands, to be put back with restoreCpuMax; empty when
    // it cannot be read.
    static QByteArray cpuMax(const QString &scope);
    static bool restoreCpuMax(const QString &scope, const QByteArray &value);
};
