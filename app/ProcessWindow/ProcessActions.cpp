// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessActions.h"

#include "Globals.h"
#include "Rules/AutomaticRules.h"
#include "app-services/OrbAlertPanel.h"
#include "core/Engine.h"
#include "core/FreezeLedger.h"
#include "foundation/Bundle.h"
#include "process/ProcRoot.h"
#include "process/pidfd.h"

#include <QApplication>

#include <csignal>
#include <unistd.h>

const QString key_alwaysAskB4Killing = QStringLiteral("alwaysAskB4Killing");

void ProcessActions::stop(QVariantList pids, bool beepOnRefusal)
{
    // Never our own process (frozen, Marvane could not draw the window that
    // resumes it, and it would keep the watchdog waiting on its lock), nor
    // the desktop's own processes or another user's.
    const int self = int(getpid());
    const qsizetype before = pids.size();
    pids.removeIf([self](const QVariant &pid) {
        return pid.toInt() == self || !Engine::refusalToStop(pid.toInt()).isEmpty();
    });
    if (beepOnRefusal && pids.size() != before)
        QApplication::beep();
    // Stopped by the user: no rule resumes it on activation, no limit wakes it.
    for (const QVariant &pid : pids) {
        stopped_.insert(pid.toInt());
        RuleEngine::shared().stoppedByHand(pid.toInt());
    }
    if (core && !pids.isEmpty())
        core->stopTheseApps(pids);
}

void ProcessActions::play(const QVariantList &pids)
{
    for (const QVariant &pid : pids)
        stopped_.remove(pid.toInt());
    if (core && !pids.isEmpty())
        core->playTheseApps(pids);
    // Resumed by the user: no rule takes it again for a while.
    for (const QVariant &pid : pids)
        RuleEngine::shared().resumedByHand(pid.toInt());
}

void ProcessActions::kill(const QVariantList &pids)
{
    if (core && !pids.isEmpty())
        core->killTheseApps(pids);
}

void ProcessActions::stopProcesses(const std::vector<ProcessLine> &processes, bool beepOnRefusal)
{
    if (!core)
        return;
    const ProcRoot &proc = ProcRoot::system();
    const int self = int(getpid());
    bool refused = false;
    for (const ProcessLine &p : processes) {
        const ProcessFigures &m = p.member;
        if (m.pid == self || !Engine::refusalToStop(m.pid).isEmpty()) {
            refused = true;
            continue;
        }
        const auto applicationStart = proc.startTime(p.applicationPid);
        if (!applicationStart)
            continue; // the application has ended
        FreezeEntry e;
        e.root = p.applicationPid;
        e.rootStart = *applicationStart;
        e.pid = m.pid;
        e.start = m.startTime;
        // In the ledger before the signal goes, so a crash in between
        // leaves nothing frozen that nobody knows of.
        FreezeLedger::shared().add({e});
        if (!signalIfStarted(m.pid, m.startTime, SIGSTOP, proc))
            FreezeLedger::shared().forgetProcess(m.pid, m.startTime);
    }
    if (refused && beepOnRefusal)
        QApplication::beep();
}

void ProcessActions::playProcesses(const std::vector<ProcessLine> &processes)
{
    if (!core)
        return;
    const ProcRoot &proc = ProcRoot::system();
    for (const ProcessLine &p : processes) {
        signalIfStarted(p.member.pid, p.member.startTime, SIGCONT, proc);
        FreezeLedger::shared().forgetProcess(p.member.pid, p.member.startTime);
    }
}

void ProcessActions::killProcesses(const std::vector<ProcessLine> &processes)
{
    if (!core)
        return;
    const ProcRoot &proc = ProcRoot::system();
    for (const ProcessLine &p : processes) {
        if (p.member.pid == int(getpid()))
            continue; // never ourselves from a process line
        signalIfStarted(p.member.pid, p.member.startTime, SIGKILL, proc);
    }
    FreezeLedger::shared().forgetEnded();
}

void ProcessActions::askToKill(bool anySelected, QWidget *window, QObject *delegate)
{
    if (!anySelected) {
        QApplication::beep();
        return;
    }
    OrbBeginAlertSheetWithDontShowAgain(
        key_alwaysAskB4Killing, NSLocalizedString(QStringLiteral("AreYouSureToKill")),
        NSLocalizedString(QStringLiteral("YesKill")), NSLocalizedString(QStringLiteral("Cancel")),
        QString(), window, delegate, "didEndKill", "didDismissKill", nullptr,
        NSLocalizedString(QStringLiteral("YouWillLoseEverything")));
}
