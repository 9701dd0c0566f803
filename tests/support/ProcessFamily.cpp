// SPDX-License-Identifier: MIT
#include "support/ProcessFamily.h"

#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Reads process trees out of /proc and starts the helper processes tests watch. A query parses the
// stat file of each numbered folder into one snapshot, then walks that snapshot by parent pid;
// nothing is cached, so two calls can differ. The start functions poll /proc until the new process
// is in the state the caller needs, and the reaper repeats query, kill and wait until no
// descendant is left or its rounds run out.
bool readMember(pid_t pid, FamilyMember *out)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.readAll();
    // The name may itself hold spaces or ')', so fields are counted from the last ')'.
    const qsizetype close = s.lastIndexOf(')');
    if (close < 0)
        return false;
    // After the name: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime ...
    const QList<QByteArray> f3 = s.mid(close + 2).split(' ');
    if (f3.size() < 13)
        return false;
    out->pid = pid;
    out->state = f3.at(0).isEmpty() ? 0 : f3.at(0).at(0);
    out->ppid = pid_t(f3.at(1).toInt());
    // Counted from the state at index 0: "S 1 7 7 0 -1 0 0 0 0 0 5 3" gives 5 + 3 = 8 ticks.
    out->cpu = f3.at(11).toULongLong() + f3.at(12).toULongLong();
    return true;
}

std::vector<FamilyMember> everyProcess()
{
    std::vector<FamilyMember> all;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        FamilyMember m;
        // A process that ended since the listing fails to read and is left out; zombies are
        // dropped too, so a killed child stops counting before it is reaped.
        if (ok && readMember(pid_t(pid), &m) && m.state != 'Z' && m.state != 'X')
            all.push_back(m);
    }
    return all;
}
} // namespace

std::vector<FamilyMember> descendantsOf(pid_t root)
{
    const std::vector<FamilyMember> all = everyProcess();
    std::multimap<pid_t, FamilyMember> byParent;
    for (const FamilyMember &m : all)
        byParent.emplace(m.ppid, m);
    std::vector<FamilyMember> out;
    std::vector<pid_t> frontier{root};
    // The frontier grows while it is walked, hence an index and not iterators. With 11 and 12
    // under root 10, and 13 under 11, the result is 11, 12, 13.
    for (size_t i = 0; i < frontier.size(); ++i) {
        const auto range = byParent.equal_range(frontier[i]);
        for (auto it = range.first; it != range.second; ++it) {
            out.push_back(it->second);
            frontier.push_back(it->second.pid);
        }
    }
    return out;
}

std::vector<FamilyMember> familyOf(pid_t root)
{
    std::vector<FamilyMember> out;
    FamilyMember m;
    // Read without the state filter, so a zombie root is still listed.
    if (readMember(root, &m))
        out.push_back(m);
    for (const FamilyMember &d : descendantsOf(root))
        out.push_back(d);
    return out;
}

FamilyReaper::FamilyReaper()
{
    // Orphaned descendants are then handed to this process instead of init, which keeps them
    // within reach of descendantsOf(getpid()) and waitpid.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

FamilyReaper::~FamilyReaper()
{
    // Deepest first does not matter for SIGKILL; stopped ones die too.
    for (int round = 0; round < 3; ++round) {
        // Taken anew each round, to catch what was forked after the last snapshot.
        const std::vector<FamilyMember> left = descendantsOf(getpid());
        if (left.empty())
            break;
        for (const FamilyMember &m : left)
            ::kill(m.pid, SIGKILL);
        for (const FamilyMember &m : left)
            waitFor([&] { return processGone(m.pid); }, 2000);
    }
    // Zombies never show in the snapshot, so they are collected here; this takes any ended child
    // of the test process.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

pid_t startBusyFamily(const QStringList &args, int grandchildren, int ms)
{
    const pid_t root =
        spawnProcess(QStringLiteral(MARVANE_HELPERS_DIR) + QStringLiteral("/busy_family"), args);
    if (root <= 0)
        return -1;
    // With 2 grandchildren this waits for 5 descendants. Each poll scans all of /proc, hence the 5
    // ms step.
    const bool grown =
        waitFor([&] { return int(descendantsOf(root).size()) >= 3 + grandchildren; }, ms, 5);
    return grown ? root : -1;
}

pid_t startNamedSleeper(const QString &folder, const QString &name)
{
    const QString link = folder + u'/' + name;
    // Linking fails when the name is already taken.
    QFile::remove(link);
    if (!QFile::link(QStringLiteral(MARVANE_HELPERS_DIR) + QStringLiteral("/idle_sleep"), link))
        return -1;
    const pid_t pid = spawnProcess(link);
    // Answered once it runs under that name, not while it is still a fork.
    waitFor(
        [&] {
            // The kernel keeps only 15 bytes of the name, so a longer one never matches and uses
            // up the whole wait.
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8();
        },
        2000);
    return pid;
}

pid_t startSleeperAsUser(uid_t uid)
{
    if (::getuid() != 0)
        return -1;
    const QByteArray program =
        QFile::encodeName(QStringLiteral(MARVANE_HELPERS_DIR) + QStringLiteral("/idle_sleep"));
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(126);
        execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Answered once it runs as that user, so a check made at once sees it so.
    const bool switched = waitFor(
        [&] {
            QFile f(QStringLiteral("/proc/%1/status").arg(pid));
            return f.open(QIODevice::ReadOnly) &&
                   f.readAll().contains(QByteArray("\nUid:\t") + QByteArray::number(uid));
        },
        2000);
    // A failed fork ends here too: no status file opens for pid -1, and killAndReap ignores it.
    if (!switched) {
        killAndReap(pid);
        return -1;
    }
    return pid;
}
