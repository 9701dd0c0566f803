// SPDX-License-Identifier: MIT
#pragma once

// Rules that freeze or slow an application while it is in the background
// and bring it back the moment it is needed. A rule belongs to an
// application by its desktop entry id, else by its WM_CLASS; the rules are
// kept in Marvane.conf under kAutomaticRulesKey, one dictionary per
// application.
//
// RuleBook holds and stores the rules; RuleEngine
// watches the applications and acts on them. The shell (context menu,
// Rules page, row images, tray tooltip) and the scripting interface talk
// to these two only.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

inline constexpr char kAutomaticRulesKey[] = "AutomaticRules";

struct AutomaticRule {
    // The application's desktop entry id ("org.gnome.TextEditor.desktop"),
    // else its WM_CLASS class ("XTerm").
    QString application;
    // Freeze once the application has had no active window, or all its
    // windows minimised, for this long.
    std::optional<int> freezeAfterSeconds;
    // While in the background, at most this share of one core (1..99).
    std::optional<int> limitPercent;
    // A frozen application runs for breatheSeconds every breatheEveryMinutes.
    std::optional<int> breatheSeconds;
    std::optional<int> breatheEveryMinutes;
    // Acts only while the machine runs on battery.
    bool onBatteryOnly = false;

    bool isEmpty() const { return !freezeAfterSeconds && !limitPercent; }
    bool operator==(const AutomaticRule &) const = default;
};

class RuleBook : public QObject
{
    Q_OBJECT
public:
    static RuleBook &shared();
    // The name a listed application's rule goes by: its desktop entry id,
    // else its WM_CLASS class; empty when the workspace knows neither (no
    // rule can name it). The engine, the shell and scripting all ask here.
    static QString keyFor(const QVariantMap &application);

    QList<AutomaticRule> rules() const;
    std::optional<AutomaticRule> ruleFor(const QString &application) const;
    // Replaces the application's rule; an empty rule clears it.
    void setRule(const AutomaticRule &rule);
    void clearRule(const QString &application);

signals:
    void changed();
};

// What a rule is doing to one listed application, for the row's image and
// tooltip, the Rules page and `marvane rule list`.
struct RuleStatus {
    enum class State {
        NoRule,
        Waiting,      // in the background, the freeze is counted down
        Running,      // in front or otherwise not acted on
        FrozenByRule, // frozen by its rule (the row shows a clock)
        Limited,      // held to its share
        Breathing,    // frozen, let run for a moment
        Skipped,      // the rule would act but may not: see why
    };
    State state = State::NoRule;
    // Said to the user when Skipped: "in front", "playing sound",
    // "protected", "resumed by hand a moment ago", "on mains power".
    QString why;
};

// Watches the listed applications and applies their rules. Every stop it
// sends goes through the freeze ledger, so the watchdog resumes it should
// Marvane end at any moment.
class RuleEngine : public QObject
{
    Q_OBJECT
public:
    explicit RuleEngine(QObject *parent = nullptr);
    ~RuleEngine() override;
    static RuleEngine &shared();

    // Starts following the workspace, the rule book and the power source;
    // called once the lock is held. Until then no rule acts.
    void start();
    // keyFor() of the listed application `pid`; empty when it is not listed.
    static QString applicationFor(int pid);
    // The user stopped the application by hand: no rule holds or resumes
    // it until the user resumes it.
    void stoppedByHand(int pid);

    RuleStatus statusFor(int pid) const;
    // How many listed applications their rules hold frozen now.
    int frozenByRuleCount() const;
    // The user resumed the application, double-clicked its row or asked
    // through scripting: it runs at once, and no rule acts on it for a
    // minute.
    void resumedByHand(int pid);

signals:
    // Some application's status changed.
    void statusChanged();

private:
    struct State;
    struct Track;
    void activated(int pid);
    void release(Track &track);
    void reconsider();
    std::unique_ptr<State> d_;
};
