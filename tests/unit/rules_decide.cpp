// SPDX-License-Identifier: MIT
// What a rule decides from what is known of its application.
#include "Rules/RuleEngine.h"

#include <gtest/gtest.h>

namespace {
using Act = RuleDecision::Act;
using State = RuleStatus::State;

// Sets only the key and the freeze delay and leaves the other fields at their defaults, so a test
// adds just the condition it is about.
AutomaticRule freezeAfter(int seconds)
{
    AutomaticRule r;
    r.application = QStringLiteral("XTerm");
    r.freezeAfterSeconds = seconds;
    return r;
}

TEST(DecideRule, ActsOnlyWhereNothingHoldsItBack)
{
    AutomaticRule limit;
    limit.application = QStringLiteral("XTerm");
    limit.limitPercent = 20;
    AutomaticRule battery = freezeAfter(60);
    battery.onBatteryOnly = true;
    AutomaticRule both = freezeAfter(60);
    both.limitPercent = 30;

    // 61 s lies one second past the 60 s delay of the freeze rules here. Unless a case sets a
    // shorter time itself, a Run therefore comes from the fact or the rule it names, not from the
    // delay.
    RuleFacts background;
    background.backgroundMs = 61'000;
    // Works on a copy of the background facts, so a change made for one case cannot reach another.
    auto with = [&](auto change) {
        RuleFacts f = background;
        change(f);
        return f;
    };
    struct Case {
        const char *name;
        std::optional<AutomaticRule> rule;
        RuleFacts facts;
        Act act;
        State state;
        const char *why;
        qint64 recheckMs;
    };
    // recheckMs is the time left until the answer can change by itself, -1 where none is expected.
    // Counting down leaves 60'000 - 20'000 = 40'000. A resume by hand 15 s ago leaves 60'000 -
    // 15'000 = 45'000, so the delay is measured anew from the resume. The rule with both parts is
    // limited for the last 2'000 before its freeze.
    const Case cases[] = {
        {"no rule", std::nullopt, background, Act::Run, State::NoRule, "", -1},
        {"due", freezeAfter(60), background, Act::Freeze, State::FrozenByRule, "", -1},
        {"counting down", freezeAfter(60), with([](RuleFacts &f) { f.backgroundMs = 20'000; }),
         Act::Run, State::Waiting, "", 40'000},
        {"in front", freezeAfter(60), with([](RuleFacts &f) { f.inFront = true; }), Act::Run,
         State::Running, "in front", -1},
        {"playing sound", freezeAfter(60), with([](RuleFacts &f) { f.playingSound = true; }),
         Act::Run, State::Skipped, "playing sound", kSoundRecheckMs},
        {"protected", freezeAfter(60), with([](RuleFacts &f) { f.isProtected = true; }), Act::Run,
         State::Skipped, "protected", -1},
        {"resumed by hand", freezeAfter(60), with([](RuleFacts &f) { f.sinceHandMs = 15'000; }),
         Act::Run, State::Skipped, "resumed by hand a moment ago", 45'000},
        {"resumed by hand long ago", freezeAfter(60),
         with([](RuleFacts &f) { f.sinceHandMs = 61'000; }), Act::Freeze, State::FrozenByRule, "",
         -1},
        {"stopped by hand", freezeAfter(60), with([](RuleFacts &f) { f.stoppedByHand = true; }),
         Act::Run, State::Running, "stopped by hand", -1},
        {"on mains", battery, background, Act::Run, State::Skipped, "on mains power", -1},
        {"on battery", battery, with([](RuleFacts &f) { f.onBattery = true; }), Act::Freeze,
         State::FrozenByRule, "", -1},
        {"limit in the background", limit, with([](RuleFacts &f) { f.backgroundMs = 1; }),
         Act::Limit, State::Limited, "", kSoundRecheckMs},
        {"limited until the freeze is due", both,
         with([](RuleFacts &f) { f.backgroundMs = 58'000; }), Act::Limit, State::Limited, "",
         2'000},
        {"no activation signal, not a battery rule", freezeAfter(60),
         with([](RuleFacts &f) { f.activationKnown = false; }), Act::Run, State::Skipped,
         "its windows do not say when they are in front", -1},
        {"no activation signal, on battery", battery, with([](RuleFacts &f) {
             f.activationKnown = false;
             f.onBattery = true;
         }),
         Act::Freeze, State::FrozenByRule, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RuleDecision d = decideRule(c.rule, c.facts);
        EXPECT_EQ(d.act, c.act);
        EXPECT_EQ(d.status.state, c.state);
        EXPECT_EQ(d.status.why, QString::fromLatin1(c.why));
        EXPECT_EQ(d.recheckMs, c.recheckMs);
    }
}

TEST(DecideRule, BreathingRunsTheLastSecondsOfEachPeriod)
{
    // The period is 2 min = 120'000 ms with 10 s of running at its end, so the application is
    // frozen from 0 to 110'000 and runs from there to 120'000.
    AutomaticRule r = freezeAfter(60);
    r.breatheSeconds = 10;
    r.breatheEveryMinutes = 2;
    struct Case {
        const char *name;
        qint64 frozenMs;
        Act act;
        State state;
        qint64 recheckMs;
    };
    // 112'000 falls in the running part, with 120'000 - 112'000 = 8'000 left. 125'000 is 5'000
    // into the second period, which leaves 110'000 - 5'000 = 105'000. With -1 nothing is frozen
    // yet, and the recheck covers the full 110'000 of the freeze about to start.
    const Case cases[] = {
        {"just frozen", 0, Act::Freeze, State::FrozenByRule, 110'000},
        {"breathing", 112'000, Act::Run, State::Breathing, 8'000},
        {"the next period", 125'000, Act::Freeze, State::FrozenByRule, 105'000},
        {"not frozen yet", -1, Act::Freeze, State::FrozenByRule, 110'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuleFacts f;
        // Adds the time frozen to the 61 s so that the two facts agree; the clamp keeps the -1
        // marker from taking a millisecond off.
        f.backgroundMs = 61'000 + std::max<qint64>(c.frozenMs, 0);
        f.frozenMs = c.frozenMs;
        const RuleDecision d = decideRule(r, f);
        EXPECT_EQ(d.act, c.act);
        EXPECT_EQ(d.status.state, c.state);
        EXPECT_EQ(d.recheckMs, c.recheckMs);
    }
}
} // namespace
