// SPDX-License-Identifier: MIT
#pragma once

#include "Rules/AutomaticRules.h"

#include <QIcon>
#include <QString>
#include <QVariantMap>

#include <functional>

// How automatic rules show in the shell: which rule an application's row
// belongs to, what its status says in words, and the stop image with a
// clock for a row its rule holds frozen. The process window, the tray and
// the Rules page all ask here, so they agree.
class RuleRowLook
{
public:
    // The application's rule key (RuleBook::keyFor).
    static QString ruleKey(const QVariantMap &application) { return RuleBook::keyFor(application); }

    // The engine's status of `pid`, or the test's stand-in.
    static RuleStatus statusFor(int pid);
    static bool isFrozenByRule(int pid)
    {
        return statusFor(pid).state == RuleStatus::State::FrozenByRule;
    }

    // The state in a few words ("frozen by its rule", "not acting: playing
    // sound"); empty for NoRule.
    static QString stateText(const RuleStatus &status);
    // The row's tooltip for that state; empty for NoRule.
    static QString toolTip(const RuleStatus &status);
    // The rule in a line: "freeze after 5 min, run 10 s every 15 min, only
    // on battery".
    static QString describe(const AutomaticRule &rule);

    // The stop image with a small clock in its lower right corner.
    static QIcon frozenByRuleImage();

    // Tests only: answers statuses instead of the engine; an empty function
    // restores the engine (see ScopedRuleStatus).
    static void setStatusSourceForTesting(std::function<RuleStatus(int)> source);
};
