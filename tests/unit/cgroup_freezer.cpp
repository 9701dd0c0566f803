// SPDX-License-Identifier: MIT
// Which cgroup scope the freezer may use, decided on a fixture cgroup tree;
// the machine's own scopes are tried in engine_freeze.
#include "core/CgroupFreezer.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The user number is part of the manager's path, and it has to match the uid passed to scopeFor
// for a scope below it to qualify.
const QString kManager = QStringLiteral("/user.slice/user-1000.slice/user@1000.service");
const QString kScope = kManager + QStringLiteral("/app.slice/app-org.example.Viewer-42.scope");

// Creates the parent folders and replaces whatever the file held. ASSERT_TRUE needs a void
// function, and a failure leaves only this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Builds the text of a process's cgroup file. The v1 line comes first, so the reader has to look
// for the line starting with "0::" instead of taking the first one.
QByteArray cgroupLine(const QString &path)
{
    return "12:freezer:/\n0::" + path.toUtf8() + "\n";
}

TEST(CgroupFreezerDecision, OnlyAWritableScopeHoldingExactlyTheApplicationQualifies)
{
    // In every row the application consists of processes 10 and 11. A scope qualifies only if both
    // live in it or in a group below it and nobody else does, because freezing the scope stops
    // everything inside.
    const struct Case {
        const char *name;
        QString path;        // the application's group
        QByteArray procs;    // its cgroup.procs
        QByteArray subProcs; // a sub-group's, when not empty
        bool freezeFile;     // cgroup.freeze exists
        uint32_t uid;
        const char *whyNot; // empty: qualifies
    } cases[] = {
        {"the application's own scope", kScope, "10\n11\n", "", true, 1000, ""},
        {"with a sub-group of its own", kScope, "10\n", "11\n", true, 1000, ""},
        {"a service, not a scope", kManager + QStringLiteral("/app.slice/app-x.service"),
         "10\n11\n", "", true, 1000, "not an app-*.scope"},
        {"a session scope outside the manager",
         QStringLiteral("/user.slice/user-1000.slice/session-2.scope"), "10\n11\n", "", true, 1000,
         "not an app-*.scope"},
        {"another user's manager", kScope, "10\n11\n", "", true, 1001, "not an app-*.scope"},
        {"the scope holds a stranger", kScope, "10\n11\n99\n", "", true, 1000, "also holds pid 99"},
        {"a sub-group holds a stranger", kScope, "10\n11\n", "98\n", true, 1000,
         "also holds pid 98"},
        {"a descendant lives elsewhere", kScope, "10\n", "", true, 1000, "process 11 is outside"},
        {"no freezer file", kScope, "10\n11\n", "", false, 1000, "cgroup.freeze"},
        {"no v2 line", QString(), "", "", true, 1000, "no cgroup v2 group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh tree, so a sub-group or freezer file from an earlier row cannot
        // affect the next.
        ScratchDir root;
        // The row without a path keeps this text as it is: a v1 line only, with no v2 group to
        // find.
        QByteArray procCgroup = "12:freezer:/\n";
        if (!c.path.isEmpty()) {
            const QString folder = root.path() + c.path;
            writeFile(folder + QStringLiteral("/cgroup.procs"), c.procs);
            if (!c.subProcs.isEmpty())
                writeFile(folder + QStringLiteral("/helper/cgroup.procs"), c.subProcs);
            if (c.freezeFile)
                writeFile(folder + QStringLiteral("/cgroup.freeze"), "0\n");
            procCgroup = cgroupLine(c.path);
        }
        // The decision carries either a scope or a reason. A qualifying row must give the full
        // path under the root, while a refused one must have an empty scope and say why.
        const auto d = CgroupFreezer::scopeFor(root.path(), procCgroup, c.uid, {10, 11});
        if (*c.whyNot == 0) {
            EXPECT_EQ(d.scope, root.path() + c.path) << d.whyNot.toStdString();
        } else {
            EXPECT_TRUE(d.scope.isEmpty());
            // Only part of the reason is compared, so the words around it can change freely.
            EXPECT_TRUE(d.whyNot.contains(QLatin1String(c.whyNot))) << d.whyNot.toStdString();
        }
    }
    // No v2 hierarchy at all.
    EXPECT_TRUE(CgroupFreezer::scopeFor(QString(), cgroupLine(kScope), 1000, {10})
                    .whyNot.contains(QLatin1String("no cgroup v2")));
}

TEST(CgroupFreezerDecision, FindsTheUnifiedHierarchyAndSetsTheFreezer)
{
    ScratchDir scratch;
    const struct {
        const char *name;
        QByteArray mounts;
        QString root;
    } layouts[] = {
        {"unified", "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid 0 0\n", "/sys/fs/cgroup"},
        {"hybrid",
         "tmpfs /sys/fs/cgroup tmpfs rw 0 0\ncgroup /sys/fs/cgroup/cpu cgroup rw,cpu 0 0\n"
         "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n",
         "/sys/fs/cgroup/unified"},
        {"v1 only", "cgroup /sys/fs/cgroup/cpu cgroup rw,cpu 0 0\n", ""},
    };
    // In the hybrid layout the v2 tree is mounted below the v1 ones, so the file system type
    // decides, not the first cgroup mount. With v1 only the root is empty, which scopeFor answers
    // with "no cgroup v2", as tested above.
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.name);
        writeFile(scratch.path() + QStringLiteral("/mounts"), l.mounts);
        EXPECT_EQ(CgroupFreezer::unifiedRoot(scratch.path() + QStringLiteral("/mounts")), l.root);
    }

    const QString scope = scratch.path() + kScope;
    writeFile(scope + QStringLiteral("/cgroup.freeze"), "0\n");
    // No kernel updates these plain files, so the frozen state is written beforehand for isFrozen
    // to find.
    writeFile(scope + QStringLiteral("/cgroup.events"), "populated 1\nfrozen 1\n");
    EXPECT_TRUE(CgroupFreezer::setFrozen(scope, true));
    QFile f(scope + QStringLiteral("/cgroup.freeze"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exact match also shows that the old "0" and its line end are gone.
    EXPECT_EQ(f.readAll(), "1");
    EXPECT_TRUE(CgroupFreezer::isFrozen(scope));
    // A scope can disappear when its application ends, so writing to a missing one reports false.
    EXPECT_FALSE(CgroupFreezer::setFrozen(scratch.path() + QStringLiteral("/gone.scope"), false));
}

} // namespace
