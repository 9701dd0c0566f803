// SPDX-License-Identifier: MIT
// The family walk over a fixture process folder: the children files of
// every thread lead to the whole family, a child whose parent changed while
// the walk ran is not of it, and a kernel without children files gives the
// same family from the whole table.
#include "core/ProcessTree.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Proc {
    int pid, ppid, threads;
    // task id -> the pids its children file lists
    std::vector<std::pair<int, std::vector<int>>> tasks;
};

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A process folder as the kernel shows it, with or without children files.
void writeProc(const QString &root, const std::vector<Proc> &procs, bool childrenFiles)
{
    for (const Proc &p : procs) {
        const QString dir = QStringLiteral("%1/%2").arg(root).arg(p.pid);
        // pid (comm) state ppid, then the fields up to num_threads (20th)
        // and starttime (22nd) and a few beyond.
        QByteArray stat = QByteArray::number(p.pid) + " (p" + QByteArray::number(p.pid) + ") S " +
                          QByteArray::number(p.ppid);
        for (int field = 5; field <= 19; ++field)
            stat += " 0";
        stat += " " + QByteArray::number(p.threads) + " 0 " + QByteArray::number(1000 + p.pid);
        for (int field = 23; field <= 52; ++field)
            stat += " 0";
        writeFile(dir + QStringLiteral("/stat"), stat + "\n");
        for (const auto &[tid, kids] : p.tasks) {
            QDir().mkpath(QStringLiteral("%1/task/%2").arg(dir).arg(tid));
            if (!childrenFiles)
                continue;
            QByteArray list;
            for (int k : kids)
                list += QByteArray::number(k) + " ";
            writeFile(QStringLiteral("%1/task/%2/children").arg(dir).arg(tid), list);
        }
    }
}

std::vector<int32_t> familyPids(ProcessTree &tree, int32_t root)
{
    std::vector<int32_t> out;
    for (const ProcessNode &n : tree.descendants(root))
        out.push_back(n.pid);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ProcessTreeFamily, TheChildrenFilesAndTheWholeTableGiveTheSameFamily)
{
    // 10 is the application: single-threaded 11 with a child 14, and 12
    // with two threads, the second of which started 13. 20 is unrelated,
    // and 16 is still listed by 10 but has since been adopted by 1 (its
    // parent changed while the walk ran).
    const std::vector<Proc> procs{
        {1, 0, 1, {{1, {10, 20, 16}}}}, {10, 1, 1, {{10, {11, 12, 16}}}},
        {11, 10, 1, {{11, {14}}}},      {12, 10, 2, {{12, {}}, {30, {13}}}},
        {13, 12, 1, {{13, {}}}},        {14, 11, 1, {{14, {}}}},
        {16, 1, 1, {{16, {}}}},         {20, 1, 1, {{20, {}}}},
    };
    ScratchDir withFiles, without;
    writeProc(withFiles.path(), procs, true);
    writeProc(without.path(), procs, false);

    ProcessTree family(ProcessTree::FamilyOf{10}, withFiles.path().toStdString());
    EXPECT_EQ(familyPids(family, 10), (std::vector<int32_t>{11, 12, 13, 14}));
    EXPECT_FALSE(family.node(20)) << "the family walk reads nothing outside the family";
    ASSERT_TRUE(family.node(12));
    EXPECT_EQ(family.node(12)->threads, 2);
    EXPECT_EQ(family.node(13)->startTime, 1013u);

    ProcessTree table(ProcessTree::FamilyOf{10}, without.path().toStdString());
    EXPECT_EQ(familyPids(table, 10), (std::vector<int32_t>{11, 12, 13, 14}));
    EXPECT_TRUE(table.node(20)) << "without children files the whole table is read";

    // A child forked since: the next walk finds it.
    writeProc(withFiles.path(), {{17, 14, 1, {{17, {}}}}, {14, 11, 1, {{14, {17}}}}}, true);
    family.refresh({});
    EXPECT_EQ(familyPids(family, 10), (std::vector<int32_t>{11, 12, 13, 14, 17}));

    // The application gone: an empty family.
    QDir(withFiles.path() + QStringLiteral("/10")).removeRecursively();
    family.refresh({});
    EXPECT_TRUE(familyPids(family, 10).empty());
}

} // namespace
