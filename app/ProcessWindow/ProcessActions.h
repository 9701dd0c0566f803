// SPDX-License-Identifier: MIT
#pragma once

#include <QSet>
#include <QString>
#include <QVariantList>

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
    // The kill confirmation as a sheet on `window`, answered to `delegate`'s
    // didEndKill and didDismissKill; only a beep when nothing is selected.
    static void askToKill(bool anySelected, QWidget *window, QObject *delegate);

    const QSet<int> &stopped() const { return stopped_; }

private:
    QSet<int> stopped_;
};
