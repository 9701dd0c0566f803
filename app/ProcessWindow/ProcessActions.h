// SPDX-License-Identifier: MIT
#pragma once

#include "ProcessWindow/ProcessFigures.h"

#include <QSet>
#include <QString>
#include <QVariantList>

#include <vector>

class QObject;
class QWidget;

// The kill confirmation's don't-show-again key.
extern const QString key_alwaysAskB4Killing; // "alwaysAskB4Killing"

// Stop, play and kill on a list of applications, as the window's buttons
// and the scripting interface ask for them: which may be stopped, what the
// engine is told, and the set of those Marvane stopped, which the table's
// stop column shows. Redrawing the table is the caller's.
class ProcessActions
{
public:
    // Stops those of `pids` that may be stopped; the rest are refused, with
    // a beep when `beepOnRefusal`.
    void stop(QVariantList pids, bool beepOnRefusal);
    void play(const QVariantList &pids);
    // Asks nothing and leaves the stopped set alone.
    static void kill(const QVariantList &pids);
    // The same on single processes of applications' families, each alone
    // and only while it is the process that was listed (a reused pid is
    // never signalled). A stopped process is written to the freeze ledger
    // with its application, so the watchdog, or resuming the application,
    // lets it run again; resuming it takes it out of the ledger. Our own
    // process and protected ones are refused, with a beep when asked.
    static void stopProcesses(const std::vector<ProcessLine> &processes, bool beepOnRefusal);
    static void playProcesses(const std::vector<ProcessLine> &processes);
    static void killProcesses(const std::vector<ProcessLine> &processes);
    // The kill confirmation as a sheet on `window`, answered to `delegate`'s
    // didEndKill and didDismissKill; only a beep when nothing is selected.
    static void askToKill(bool anySelected, QWidget *window, QObject *delegate);

    const QSet<int> &stopped() const { return stopped_; }

private:
    QSet<int> stopped_;
};
