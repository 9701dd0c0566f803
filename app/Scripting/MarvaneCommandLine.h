// SPDX-License-Identifier: MIT
#pragma once

#include "Scripting/MarvaneScriptingTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The `marvane` verbs: a client of the running Marvane's scripting
// interface. It never starts a Marvane, forks no watchdog and needs no
// display.

// Exit codes of the verbs.
enum MarvaneCommandExit { kCommandDone = 0, kCommandNoMarvane = 1, kCommandBadArguments = 2 };

// Runs the verb in `argv` and answers its exit code, or -1 when there is
// no argument at all (Marvane itself is to start).
int MarvaneCommandLine(int argc, char *argv[]);

// The text of `marvane --help`.
QString MarvaneCommandUsage();

// Words naming applications turned into the pids of `list`, in the order
// given and each once: a number is a pid of the list, anything else the
// name of exactly one listed application, compared without regard to case.
// `error` holds a one-line reason when a word names none or several.
// With `unlistedPidsToo`, a number that is no pid of the list is passed on
// as it is, for Marvane to say why it refuses it (the stop verb: the X
// server or the bus daemon is never listed, and the reason matters).
struct MarvaneResolvedApplications {
    QList<int> pids;
    QString error;
};
MarvaneResolvedApplications MarvaneResolveApplications(const QStringList &words,
                                                       const MarvaneApplicationList &list,
                                                       bool unlistedPidsToo = false);

// One line of `marvane list`: pid, state, name, processor share (percent of
// one processor, one decimal) and memory (KiB) separated by tabs; tabs,
// line ends and other control characters of the name become blanks. The
// figures follow the name so that the first three fields stay as they were.
QString MarvaneListLine(const MarvaneApplication &application);

// `marvane rule set NAME OPTION...` read into the dictionary SetRule takes:
// --freeze-after DURATION (30s, 5m, 1h; a bare number is minutes),
// --limit PERCENT (20% or 20), --on-battery, --breathe DURATION with
// --every DURATION (whole minutes). `error` holds a one-line reason.
struct MarvaneRuleArguments {
    QString application;
    QVariantMap values;
    QString error;
};
MarvaneRuleArguments MarvaneParseRuleSet(const QStringList &words);

// One line of `marvane rule list`: the application, what the rule does and
// its state, separated by tabs.
QString MarvaneRuleLine(const QVariantMap &rule);
// One line of `marvane list --processes`: the application's pid, then the
// process's pid, state, name, share and memory, in the same forms.
QString MarvaneProcessLine(const MarvaneFamilyProcess &process);
