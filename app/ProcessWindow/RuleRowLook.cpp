// SPDX-License-Identifier: MIT
#include "ProcessWindow/RuleRowLook.h"

#include "OrbCode/OrbNamedImage.h"
#include "foundation/Bundle.h"
#include "workspace/Workspace.h"

#include <QStringList>

namespace {
// Returning a reference to one static lets the setter and statusFor share the same function
// object, built on first use.
std::function<RuleStatus(int)> &statusSource()
{
    static std::function<RuleStatus(int)> source;
    return source;
}

// Whole minutes read as minutes and the rest stays exact in seconds: 300 gives "5 min", 90 gives
// "90 s".
QString minutes(int seconds)
{
    if (seconds % 60 != 0)
        return NSLocalizedString(QStringLiteral("%1 s")).arg(seconds);
    return NSLocalizedString(QStringLiteral("%1 min")).arg(seconds / 60);
}
} // namespace

RuleStatus RuleRowLook::statusFor(int pid)
{
    // An empty function tests false; calling it would throw, so the engine is asked instead.
    if (statusSource())
        return statusSource()(pid);
    return RuleEngine::shared().statusFor(pid);
}

void RuleRowLook::setStatusSourceForTesting(std::function<RuleStatus(int)> source)
{
    statusSource() = std::move(source);
}

QString RuleRowLook::stateText(const RuleStatus &status)
{
    using S = RuleStatus::State;
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a state is added. The return after the switch covers values outside the
    // enumeration.
    switch (status.state) {
    case S::NoRule:
        return {};
    case S::Waiting:
        return NSLocalizedString(QStringLiteral("in the background, waiting to freeze"));
    case S::Running:
        return NSLocalizedString(QStringLiteral("running"));
    case S::FrozenByRule:
        return NSLocalizedString(QStringLiteral("frozen by its rule"));
    case S::Limited:
        return NSLocalizedString(QStringLiteral("limited by its rule"));
    case S::Breathing:
        return NSLocalizedString(QStringLiteral("frozen, running for a moment"));
    case S::Skipped:
        // The engine always says why; a status without a reason still
        // says that the rule did not act.
        return status.why.isEmpty()
                   ? NSLocalizedString(QStringLiteral("not acting"))
                   : NSLocalizedString(QStringLiteral("not acting: %1")).arg(status.why);
    }
    return {};
}

QString RuleRowLook::toolTip(const RuleStatus &status)
{
    const QString text = stateText(status);
    // Without this a row with no rule would show a bare "Rule: ".
    if (text.isEmpty())
        return {};
    return NSLocalizedString(QStringLiteral("Rule: %1")).arg(text);
}

// Each part of the rule that is set adds one phrase, in a fixed order. A delay of 90 seconds with
// a limit of 20 reads "freeze after 90 s, limit to 20 %"; a rule with nothing set gives an empty
// string.
QString RuleRowLook::describe(const AutomaticRule &rule)
{
    QStringList parts;
    if (rule.freezeAfterSeconds)
        parts << NSLocalizedString(QStringLiteral("freeze after %1"))
                     .arg(minutes(*rule.freezeAfterSeconds));
    if (rule.limitPercent)
        parts << NSLocalizedString(QStringLiteral("limit to %1 %")).arg(*rule.limitPercent);
    // The phrase needs both numbers, so a rule that has only one of them says nothing about
    // breathing.
    if (rule.breatheSeconds && rule.breatheEveryMinutes)
        parts << NSLocalizedString(QStringLiteral("run %1 s every %2 min"))
                     .arg(*rule.breatheSeconds)
                     .arg(*rule.breatheEveryMinutes);
    if (rule.onBatteryOnly)
        parts << NSLocalizedString(QStringLiteral("only on battery"));
    return parts.join(QStringLiteral(", "));
}

QIcon RuleRowLook::frozenByRuleImage()
{
    return OrbNamedImage::iconNamed(QStringLiteral("stopClock"));
}
