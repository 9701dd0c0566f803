// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

// A process and what /proc says of it right now, read by the tests on their
// own so they do not check the tree walk with itself.
struct FamilyMember {
    pid_t pid = 0;
    pid_t ppid = 0;
    char state = 0;             // the stat file's letter
    unsigned long long cpu = 0; // utime + stime, in clock ticks
};

// Every live descendant of `root` (not `root`), parents first.
std::vector<FamilyMember> descendantsOf(pid_t root);
// The root and its descendants.
std::vector<FamilyMember> familyOf(pid_t root);

// Makes the test process the subreaper of everything it starts, so that a
// family whose head was killed stays its descendants; at destruction every
// descendant of the test process still alive is killed and reaped.
class FamilyReaper
{
public:
    FamilyReaper();
    ~FamilyReaper();
};

// tests/helpers/busy_family with `args` (see there); waits until its three
// children and `grandchildren` grandchildren run. -1 on failure.
pid_t startBusyFamily(const QStringList &args, int grandchildren, int ms = 5000);

// A process that sleeps under `name` (its kernel name): a link of that name
// in `folder` to the idle helper. Its pid, or -1.
pid_t startNamedSleeper(const QString &folder, const QString &name);
// An idle helper that runs as another user (`uid`); needs root. -1 when it
// cannot be started.
pid_t startSleeperAsUser(uid_t uid);
