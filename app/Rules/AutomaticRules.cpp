// SPDX-License-Identifier: MIT
#include "Rules/AutomaticRules.h"

#include "foundation/UserDefaults.h"
#include "workspace/Workspace.h"

#include <QVariantList>
#include <QVariantMap>

namespace {
// Keeps the rules in the user defaults as a list of dictionaries under these keys and checks them
// each time they are read. Nothing is cached: rules() parses the stored list anew, and ruleFor()
// and setRule() build on it. A change goes through setRule(), which edits the parsed list, writes
// it back whole with store() and then emits changed(). Renaming a key here makes values already
// stored under the old name unreadable.
const QString kApplication = QStringLiteral("application");
const QString kFreezeAfter = QStringLiteral("freezeAfterSeconds");
const QString kLimit = QStringLiteral("limitPercent");
const QString kBreathe = QStringLiteral("breatheSeconds");
const QString kBreatheEvery = QStringLiteral("breatheEveryMinutes");
const QString kOnBattery = QStringLiteral("onBatteryOnly");

// Accepts 1 to `most` inclusive. A missing key or text that is no number leaves `ok` false, so it
// counts as not set.
std::optional<int> positive(const QVariantMap &m, const QString &key, int most)
{
    bool ok = false;
    const int v = m.value(key).toInt(&ok);
    if (!ok || v <= 0 || v > most)
        return std::nullopt;
    return v;
}

// A hand-edited entry with a value out of range loses that value only.
std::optional<AutomaticRule> fromDictionary(const QVariantMap &m)
{
    AutomaticRule r;
    r.application = m.value(kApplication).toString().trimmed();
    if (r.application.isEmpty())
        return std::nullopt;
    r.freezeAfterSeconds = positive(m, kFreezeAfter, 7 * 24 * 3600);
    r.limitPercent = positive(m, kLimit, 99);
    r.breatheSeconds = positive(m, kBreathe, 3600);
    r.breatheEveryMinutes = positive(m, kBreatheEvery, 24 * 60);
    // The two breathing values work only as a pair, so losing one drops both.
    if (!r.breatheSeconds || !r.breatheEveryMinutes)
        r.breatheSeconds = r.breatheEveryMinutes = std::nullopt;
    r.onBatteryOnly = m.value(kOnBattery).toBool();
    // Runs after the range checks: an entry whose only setting is a limit of 100 has lost it by
    // now and is dropped whole, whereas one with a limit of 100 and a freeze after 60 seconds
    // survives with the freeze.
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

QVariantMap toDictionary(const AutomaticRule &r)
{
    QVariantMap m;
    m.insert(kApplication, r.application);
    if (r.freezeAfterSeconds)
        m.insert(kFreezeAfter, *r.freezeAfterSeconds);
    if (r.limitPercent)
        m.insert(kLimit, *r.limitPercent);
    if (r.breatheSeconds && r.breatheEveryMinutes) {
        m.insert(kBreathe, *r.breatheSeconds);
        m.insert(kBreatheEvery, *r.breatheEveryMinutes);
    }
    if (r.onBatteryOnly)
        m.insert(kOnBattery, true);
    return m;
}

bool ruleIn(const QList<AutomaticRule> &rules, const QString &application)
{
    for (const AutomaticRule &r : rules)
        if (r.application == application)
            return true;
    return false;
}

// Replaces the whole stored list, so the caller must pass every rule that is to be kept.
void store(const QList<AutomaticRule> &rules)
{
    QVariantList list;
    for (const AutomaticRule &r : rules)
        list << toDictionary(r);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(list, QString::fromLatin1(kAutomaticRulesKey));
    // On disk before the D-Bus or command-line call that changed it returns:
    // QSettings would otherwise write at its next idle moment, after the
    // reply, and a Marvane killed in between would forget the change.
    defaults.synchronize();
}
} // namespace

RuleBook &RuleBook::shared()
{
    static RuleBook book;
    return book;
}

QList<AutomaticRule> RuleBook::rules() const
{
    QList<AutomaticRule> out;
    const QVariantList list = UserDefaults::standardUserDefaults()
                                  .objectForKey(QString::fromLatin1(kAutomaticRulesKey))
                                  .toList();
    for (const QVariant &v : list) {
        std::optional<AutomaticRule> r = fromDictionary(v.toMap());
        // When two entries name the same application, the first valid one wins.
        if (r && !ruleIn(out, r->application))
            out << *r;
    }
    return out;
}

std::optional<AutomaticRule> RuleBook::ruleFor(const QString &application) const
{
    for (const AutomaticRule &r : rules())
        if (r.application == application)
            return r;
    return std::nullopt;
}

void RuleBook::setRule(const AutomaticRule &rule)
{
    if (rule.application.trimmed().isEmpty())
        return;
    QList<AutomaticRule> list = rules();
    // Any old rule is taken out first, so a replaced rule moves to the end of the list and an
    // application never gets a second entry from here.
    list.removeIf([&](const AutomaticRule &r) { return r.application == rule.application; });
    if (!rule.isEmpty())
        list << rule;
    store(list);
    emit changed();
}

// Passes a rule with neither freeze nor limit, which setRule() removes without adding anything.
// changed() is emitted even if there was no rule to clear.
void RuleBook::clearRule(const QString &application)
{
    setRule(AutomaticRule{application, {}, {}, {}, {}, false});
}

QString RuleBook::keyFor(const QVariantMap &application)
{
    const QString entry = application.value(kApplicationDesktopEntryId).toString().trimmed();
    if (!entry.isEmpty())
        return entry;
    return application.value(kApplicationWMClass).toString().trimmed();
}
