// SPDX-License-Identifier: MIT
#pragma once

#include "Rules/AutomaticRules.h"

#include <QtGlobal>

#include <optional>

// What the engine knows of one listed application when it weighs its rule.
struct RuleFacts {
    // The window system tells when it comes to the front (X11 windows).
    bool activationKnown = true;
    bool inFront = false;
    // How long it has been in the background; where activation is unknown,
    // how long the machine has been on battery.
    qint64 backgroundMs = 0;
    bool onBattery = false;
    bool playingSound = false;
    bool isProtected = false;
    // Since the user resumed it by hand; -1 never.
    qint64 sinceHandMs = -1;
    // The user stopped it by hand and has not resumed it.
    bool stoppedByHand = false;
    // Since its rule froze it (breathing included); -1 when not frozen.
    qint64 frozenMs = -1;
};

struct RuleDecision {
    enum class Act { Run, Freeze, Limit };
    Act act = Act::Run;
    RuleStatus status;
    // Weigh again after this long even if nothing happens; -1: on news only.
    qint64 recheckMs = -1;
};

// How long a resume by hand keeps every rule off the application.
inline constexpr qint64 kHandResumeGraceMs = 60'000;
// How often a limited or waiting application is asked about sound.
inline constexpr qint64 kSoundRecheckMs = 5'000;

// The rule's verdict on these facts alone; the engine carries it out.
RuleDecision decideRule(const std::optional<AutomaticRule> &rule, const RuleFacts &facts);
