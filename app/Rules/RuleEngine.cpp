// SPDX-License-Identifier: MIT
#include "Rules/RuleEngine.h"

#include "bsd/ProcTable.h"
#include "core/CpuLimiter.h"
#include "core/Engine.h"
#include "core/FreezeLedger.h"
#include "core/ProcessTree.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PowerSource.h"
#include "foundation/SoundStreams.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

// Decides what each listed application's rule asks for and carries it out by freezing, limiting or
// resuming the application. decideRule() weighs plain facts and touches nothing; reconsider()
// gathers those facts, applies the answer and sets one timer for the next look. Events such as a
// launch, a rule change or a switch of power queue a single pass through evaluateSoon(), while
// activated() and the by-hand calls first update the application's Track at once. Track::applied
// records what a rule itself did, so release() undoes only that.
Q_LOGGING_CATEGORY(lcRules, "marvane.app.rules", QtInfoMsg)

namespace {
// Whether `pid` is `root` or one of its descendants, by the parent links.
bool inFamilyOf(int pid, int root)
{
    for (int step = 0; pid > 1 && step < 64; ++step) {
        if (pid == root)
            return true;
        const auto n = ProcessTree::readOne(*ProcTable::defaultTable(), pid);
        if (!n)
            return false;
        pid = n->ppid;
    }
    return false;
}

RuleStatus status(RuleStatus::State s, const QString &why = {})
{
    return RuleStatus{s, why};
}

// The act is Run, so a skipped rule also lets go of an application it had held. A recheck of -1
// asks for no timer.
RuleDecision skip(const QString &why, qint64 recheck = -1)
{
    return {RuleDecision::Act::Run, status(RuleStatus::State::Skipped, why), recheck};
}
} // namespace

// The first condition that matches decides, so the order is the priority: a stop by hand beats
// everything a rule wants, and being in front beats power, protection and sound. The last part of
// each decision is the wait in milliseconds until time alone could change the answer, or -1 if it
// cannot.
RuleDecision decideRule(const std::optional<AutomaticRule> &rule, const RuleFacts &f)
{
    using State = RuleStatus::State;
    using Act = RuleDecision::Act;
    if (!rule || rule->isEmpty())
        return {Act::Run, status(State::NoRule), -1};
    if (f.stoppedByHand)
        return {Act::Run, status(State::Running, QStringLiteral("stopped by hand")), -1};
    if (f.activationKnown && f.inFront)
        return {Act::Run, status(State::Running, QStringLiteral("in front")), -1};
    if (rule->onBatteryOnly && !f.onBattery)
        return skip(QStringLiteral("on mains power"));
    if (!f.activationKnown && !rule->onBatteryOnly)
        // Nothing would tell when the user comes back to it.
        return skip(QStringLiteral("its windows do not say when they are in front"));

    const bool freezeDue =
        rule->freezeAfterSeconds && f.backgroundMs >= qint64(*rule->freezeAfterSeconds) * 1000;
    // The rule is not empty and has no limit, so freezeAfterSeconds must be set and can be read
    // here. With 300 seconds set and 120000 ms in the background, the next look is due in 180000
    // ms.
    if (!freezeDue && !rule->limitPercent)
        return {Act::Run, status(State::Waiting),
                qint64(*rule->freezeAfterSeconds) * 1000 - f.backgroundMs};
    if (f.isProtected)
        return skip(QStringLiteral("protected"));
    if (f.sinceHandMs >= 0 && f.sinceHandMs < kHandResumeGraceMs)
        return skip(QStringLiteral("resumed by hand a moment ago"),
                    kHandResumeGraceMs - f.sinceHandMs);
    if (f.playingSound)
        return skip(QStringLiteral("playing sound"), kSoundRecheckMs);

    if (freezeDue) {
        if (rule->breatheSeconds && rule->breatheEveryMinutes && f.frozenMs >= 0) {
            // Frozen for most of each period, let run for its last seconds.
            const qint64 period = qint64(*rule->breatheEveryMinutes) * 60'000;
            // Capped at half the period, so that some frozen time remains: 60 seconds every minute
            // becomes 30 seconds.
            const qint64 run = std::min<qint64>(qint64(*rule->breatheSeconds) * 1000, period / 2);
            // With 30 seconds every 10 minutes the period is 600000 ms and the run starts at phase
            // 570000. At 100000 the application stays frozen for another 470000 ms; at 580000 it
            // breathes for another 20000 ms.
            const qint64 phase = f.frozenMs % period;
            if (phase >= period - run)
                return {Act::Run, status(State::Breathing), period - phase};
            return {Act::Freeze, status(State::FrozenByRule), period - run - phase};
        }
        // The application is not frozen yet, so there is no phase to measure. The wait is the
        // first frozen stretch, the period less the run: 570000 ms for 30 seconds every 10
        // minutes.
        if (rule->breatheSeconds && rule->breatheEveryMinutes)
            return {Act::Freeze, status(State::FrozenByRule),
                    qint64(*rule->breatheEveryMinutes) * 60'000 -
                        std::min<qint64>(qint64(*rule->breatheSeconds) * 1000,
                                         qint64(*rule->breatheEveryMinutes) * 30'000)};
        return {Act::Freeze, status(State::FrozenByRule), -1};
    }
    // Limited until the freeze is due, if one is set; sound may start.
    qint64 recheck = kSoundRecheckMs;
    if (rule->freezeAfterSeconds)
        recheck = std::min(recheck, qint64(*rule->freezeAfterSeconds) * 1000 - f.backgroundMs);
    return {Act::Limit, status(State::Limited), recheck};
}

enum class Applied { None, Frozen, Limited };

// Times are readings of State::clock, and -1 means unset. frozenAt marks the start of the
// breathing cycle, not of the latest stop, and so outlasts a breath.
struct RuleEngine::Track {
    int pid = 0;
    qint64 backgroundSince = -1; // clock ms; -1 while in front
    qint64 handAt = -1;
    qint64 frozenAt = -1;
    bool stoppedByHand = false;
    Applied applied = Applied::None;
    RuleStatus status;
};

struct RuleEngine::State {
    QHash<int, Track> tracks;
    QTimer timer;
    QElapsedTimer clock;
    int activePid = 0;
    // Stands in for the time in the background when an application's activation is not reported.
    qint64 batterySince = -1;
    bool started = false;
    // Guards against a second pass starting inside a running one.
    bool evaluating = false;
    bool queued = false;

    qint64 now() const { return clock.elapsed(); }
};

RuleEngine::RuleEngine(QObject *parent) : QObject(parent), d_(std::make_unique<State>())
{
    // Started here and not in start(), because resumedByHand() may need a valid time before that.
    d_->clock.start();
    d_->timer.setSingleShot(true);
}

RuleEngine::~RuleEngine() = default;

RuleEngine &RuleEngine::shared()
{
    static RuleEngine engine;
    return engine;
}

QString RuleEngine::applicationFor(int pid)
{
    for (const QVariantMap &app : Workspace::sharedWorkspace()->launchedApplications())
        if (app.value(NSApplicationProcessIdentifier).toInt() == pid)
            return RuleBook::keyFor(app);
    return {};
}

namespace {
// Carried out on the main thread, one at a time.
void evaluateSoon(RuleEngine *engine, bool *queued, const std::function<void()> &evaluate)
{
    // Several events in a row share one pass; the one already queued will see the state they all
    // left.
    if (*queued)
        return;
    *queued = true;
    QMetaObject::invokeMethod(
        engine,
        [queued, evaluate] {
            *queued = false;
            // The flag is cleared before the pass runs, so an event that arrives during it can
            // queue another one.
            evaluate();
        },
        Qt::QueuedConnection);
}
} // namespace

void RuleEngine::start()
{
    // A second call would connect every signal twice.
    if (d_->started)
        return;
    d_->started = true;
    Workspace *ws = Workspace::sharedWorkspace();
    auto evaluate = [this] { evaluateSoon(this, &d_->queued, [this] { reconsider(); }); };
    connect(&d_->timer, &QTimer::timeout, this, [this] { reconsider(); });
    connect(ws, &Workspace::activeApplicationChanged, this, [this](int pid) { activated(pid); });
    connect(&RuleBook::shared(), &RuleBook::changed, this, evaluate);
    PowerSource &power = PowerSource::shared();
    connect(&power, &PowerSource::onBatteryChanged, this, [this, evaluate](bool on) {
        d_->batterySince = on ? d_->now() : -1;
        evaluate();
    });
    power.startWatching();
    // Already on battery: the count begins now, without waiting for a change of power.
    if (power.onBattery())
        d_->batterySince = d_->now();
    NotificationCenter *nc = ws->notificationCenter();
    nc->addObserver(this, NSWorkspaceDidLaunchApplicationNotification,
                    [evaluate](const Notification &) { evaluate(); });
    nc->addObserver(this, NSWorkspaceDidTerminateApplicationNotification,
                    [evaluate](const Notification &) { evaluate(); });
    // A limit is no freeze the user asked for: it ends with us.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this,
                [] { CpuLimiter::shared().releaseAll(); });
    d_->activePid = ws->activeApplicationPid();
    evaluate();
}

void RuleEngine::activated(int pid)
{
    d_->activePid = pid;
    // Back at once, before anything is listed or weighed again.
    auto it = d_->tracks.find(pid);
    // Only a rule's own hold ends here. After a stop by hand `applied` is None, so bringing the
    // application to the front does not resume it.
    if (it != d_->tracks.end()) {
        release(*it);
        it->backgroundSince = -1;
        it->frozenAt = -1;
    }
    evaluateSoon(this, &d_->queued, [this] { reconsider(); });
}

// Does nothing when no hold is recorded, so it can be called repeatedly. frozenAt is left to the
// caller, since a breath must keep it while other resumes clear it.
void RuleEngine::release(Track &t)
{
    if (t.applied == Applied::Frozen)
        Engine().playApplicationWithPid(uint32_t(t.pid));
    else if (t.applied == Applied::Limited)
        CpuLimiter::shared().release(t.pid);
    t.applied = Applied::None;
}

void RuleEngine::reconsider()
{
    // Before start() no rule acts; what the user did by hand is only noted.
    if (!d_->started || d_->evaluating)
        return;
    d_->evaluating = true;
    // One reading serves the whole pass, so all the applications are measured against the same
    // moment.
    const qint64 now = d_->now();
    Workspace *ws = Workspace::sharedWorkspace();
    const QList<QVariantMap> apps = ws->launchedApplications();
    QHash<QString, AutomaticRule> rules;
    for (const AutomaticRule &r : RuleBook::shared().rules())
        rules.insert(r.application, r);

    QList<int> seen;
    bool changed = false;
    std::optional<QList<int>> sound; // asked once, only when a rule would act
    qint64 next = -1;
    const int self = int(::getpid());
    for (const QVariantMap &app : apps) {
        const int pid = app.value(NSApplicationProcessIdentifier).toInt();
        if (pid <= 0)
            continue;
        seen << pid;
        // Creates the entry the first time an application is seen. QHash may move its entries when
        // it grows, so nothing may be inserted while `t` is in use.
        Track &t = d_->tracks[pid];
        t.pid = pid;
        const QString key = RuleBook::keyFor(app);
        std::optional<AutomaticRule> rule;
        if (auto r = rules.constFind(key); !key.isEmpty() && r != rules.constEnd())
            rule = *r;

        RuleFacts f;
        f.activationKnown = ws->reportsActivationOf(pid);
        f.inFront = pid == d_->activePid;
        if (f.inFront)
            t.backgroundSince = -1;
        else if (t.backgroundSince < 0)
            t.backgroundSince = now;
        // Counts from when the application left the front if that is reported, else from the
        // switch to battery, else stays 0. For the application in front the value goes unused,
        // because decideRule() returns before reading it.
        f.backgroundMs = f.activationKnown       ? now - t.backgroundSince
                         : d_->batterySince >= 0 ? now - d_->batterySince
                                                 : 0;
        f.onBattery = PowerSource::shared().onBattery();
        f.isProtected = pid == self || !Engine::refusalToStop(pid).isEmpty();
        f.sinceHandMs = t.handAt >= 0 ? now - t.handAt : -1;
        f.stoppedByHand = t.stoppedByHand;
        f.frozenMs = t.frozenAt >= 0 ? now - t.frozenAt : -1;

        RuleDecision d = decideRule(rule, f);
        if (d.act != RuleDecision::Act::Run) {
            // Sound is looked up only before a new freeze and on every pass for a limit, since a
            // limited application still runs and may start to play.
            const bool acting =
                (d.act == RuleDecision::Act::Freeze && t.applied != Applied::Frozen) ||
                d.act == RuleDecision::Act::Limit;
            if (acting) {
                if (!sound)
                    sound = SoundStreams::playingProcessIds();
                // The family's streams count: a browser plays from a child.
                const bool playing = std::any_of(sound->cbegin(), sound->cend(),
                                                 [pid](int s) { return inFamilyOf(s, pid); });
                if (playing) {
                    f.playingSound = true;
                    // The first decision was made with playingSound false; deciding again turns it
                    // into a skip that carries its own recheck time.
                    d = decideRule(rule, f);
                }
            }
        }

        switch (d.act) {
        case RuleDecision::Act::Run:
            release(t);
            // A breath keeps frozenAt so that the cycle goes on: resumed at 570000 of 600000 ms,
            // the application is frozen again at phase 0. Any other reason to run ends the cycle.
            if (d.status.state != RuleStatus::State::Breathing)
                t.frozenAt = -1;
            break;
        case RuleDecision::Act::Freeze:
            // `applied` holds one value, so the limit must be released before Frozen overwrites
            // it, or nothing would release it later.
            if (t.applied == Applied::Limited)
                release(t);
            if (t.applied != Applied::Frozen) {
                if (Engine().stopApplicationWithPid(uint32_t(pid))) {
                    t.applied = Applied::Frozen;
                    // Set only for a new cycle; a freeze after a breath keeps the old start and
                    // with it the phase.
                    if (t.frozenAt < 0)
                        t.frozenAt = now;
                    qCInfo(lcRules) << "pid" << pid << "frozen by its rule";
                } else {
                    // The stop was refused, so the status shown must not claim a freeze. The new
                    // decision also drops the recheck time, and this application sets no timer.
                    d = skip(QStringLiteral("protected"));
                }
            }
            break;
        case RuleDecision::Act::Limit:
            if (t.applied == Applied::Frozen)
                release(t);
            // Called on every pass, also when already limited, so a changed percentage reaches the
            // limiter. limitPercent is set whenever the decision is Limit.
            if (CpuLimiter::shared().limit(pid, *rule->limitPercent) != CpuLimiter::Method::None)
                t.applied = Applied::Limited;
            else
                d = skip(QStringLiteral("protected"));
            break;
        }
        // Only a real difference counts as a change, so passes that confirm the old status emit no
        // signal.
        if (!(t.status.state == d.status.state && t.status.why == d.status.why)) {
            t.status = d.status;
            changed = true;
        }
        // Keeps the shortest wait: 180000 and 5000 give 5000. The timer below is capped at a day,
        // which is harmless for longer waits, as an early pass just works out the rest again.
        if (d.recheckMs >= 0)
            next = next < 0 ? d.recheckMs : std::min(next, d.recheckMs);
    }
    for (auto it = d_->tracks.begin(); it != d_->tracks.end();) {
        if (!seen.contains(it.key())) {
            if (it->applied == Applied::Limited)
                CpuLimiter::shared().release(it->pid);
            // erase() returns the next entry, so the iterator advances only in the other branch.
            it = d_->tracks.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // One timer, at the next moment some rule has to look again.
    if (next >= 0)
        d_->timer.start(int(std::clamp<qint64>(next, 0, 24 * 3600 * 1000)));
    else
        d_->timer.stop();
    // Cleared before the signal, so that a slot which leads back here is not turned away.
    d_->evaluating = false;
    if (changed)
        emit statusChanged();
}

RuleStatus RuleEngine::statusFor(int pid) const
{
    // value() adds no entry: an unknown pid gets a default Track, whose status is NoRule.
    return d_->tracks.value(pid).status;
}

int RuleEngine::frozenByRuleCount() const
{
    // An application that is breathing has been released and is not counted.
    return int(std::count_if(d_->tracks.cbegin(), d_->tracks.cend(),
                             [](const Track &t) { return t.applied == Applied::Frozen; }));
}

void RuleEngine::resumedByHand(int pid)
{
    Track &t = d_->tracks[pid];
    t.pid = pid;
    release(t);
    // Starts the grace time during which decideRule() skips the rule; once it has passed, the
    // recheck brings the rule back without another event.
    t.handAt = d_->now();
    t.frozenAt = -1;
    t.stoppedByHand = false;
    evaluateSoon(this, &d_->queued, [this] { reconsider(); });
}

void RuleEngine::stoppedByHand(int pid)
{
    Track &t = d_->tracks[pid];
    t.pid = pid;
    if (t.applied == Applied::Limited)
        CpuLimiter::shared().release(pid);
    // A freeze by rule becomes the user's own: activation no longer undoes it.
    t.applied = Applied::None;
    t.frozenAt = -1;
    // Makes decideRule() answer Run until resumedByHand() clears the flag. The release() which
    // follows in reconsider() finds `applied` at None, so the application stays stopped.
    t.stoppedByHand = true;
    evaluateSoon(this, &d_->queued, [this] { reconsider(); });
}
