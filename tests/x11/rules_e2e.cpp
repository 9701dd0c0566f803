// SPDX-License-Identifier: MIT
// Automatic rules set by hand in the built Marvane on a real X server with
// openbox, with real input (xdotool): a right click on a row opens its rule
// menu, "Freeze when in the background…" opens the sheet, the minutes typed
// there and Return store the rule in Marvane.conf, and the Rules page of the
// preferences (Ctrl+4) lists it. With MARVANE_SCREENSHOT_DIR set, the menu
// and the page are written there as rule-menu.png and rules-page.png.
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {
// No --sync: xdotool then waits for the pointer to move, and a second
// click at the same place (a retried right click) waited 15 s for it.
// The move and the click go over one connection, in order.
void click(int x, int y, int button = 1)
{
    QProcess::execute(
        QStringLiteral("xdotool"),
        {"mousemove", QString::number(x), QString::number(y), "click", QString::number(button)});
}

void key(const QString &keys)
{
    QProcess::execute(QStringLiteral("xdotool"), {"key", keys});
}

void screenshot(const char *name)
{
    const QString dir = qEnvironmentVariable("MARVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 dir + u'/' + QString::fromLatin1(name)});
}
} // namespace

class RulesE2E : public MarvaneSessionTest
{
protected:
    // visible, enabled, checked, text, focused: the probe's `state` fields.
    std::optional<QStringList> state(const QString &name) const
    {
        const auto lines = session.probe(QStringLiteral("state ") + name);
        if (!lines || lines->isEmpty())
            return std::nullopt;
        return lines->first().split(u'\t');
    }
    bool waitForState(const QString &name, const std::function<bool(const QStringList &)> &holds,
                      int ms = 3000) const
    {
        return waitFor(
            [&] {
                const auto s = state(name);
                return s && s->size() >= 5 && holds(*s);
            },
            ms);
    }
    // The rules Marvane.conf holds now.
    QVariantList storedRules() const
    {
        QSettings conf(session.home() + QStringLiteral("/Brindlemoor/Marvane.conf"),
                       QSettings::IniFormat);
        return conf.value(QStringLiteral("AutomaticRules")).toList();
    }
};

TEST_F(RulesE2E, FreezeRuleChosenFromTheRowMenuIsStoredAndListed)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    const auto row = session.row(logo);
    ASSERT_TRUE(row);

    // A right click on the row opens its menu.
    const auto itemShown = [&] {
        const auto item = session.probe(QStringLiteral("action freezeRuleAction"));
        return item && item->size() == 1;
    };
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        // Asked again at each attempt, the window at rest: read while the
        // window manager still placed it, the place was where the window no
        // longer is.
        ASSERT_TRUE(session.waitForWindow(true));
        const auto at = session.row(logo);
        ASSERT_TRUE(at);
        click(at->x, at->y, 3);
        open = waitFor(itemShown, 1500);
        if (!open)
            screenshot("no-menu.png");
    }
    ASSERT_TRUE(open) << "a right click on the row opens the rule menu";
    screenshot("rule-menu.png");
    const QStringList f =
        session.probe(QStringLiteral("action freezeRuleAction"))->first().split(u'\t');
    ASSERT_EQ(f.value(2), QStringLiteral("1")) << "the item is greyed out: the row has no key";
    click(f[0].toInt(), f[1].toInt());

    // The sheet asks for the minutes, which have the focus.
    ASSERT_TRUE(waitForState(QStringLiteral("freezeMinutes"), [](const QStringList &s) {
        return s[0] == u'1' && s[4] == u'1';
    })) << "the sheet did not open with its minutes focused";
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("2"));
    key(QStringLiteral("Return"));
    QVariantMap stored;
    EXPECT_TRUE(waitFor(
        [&] {
            const QVariantList rules = storedRules();
            stored = rules.isEmpty() ? QVariantMap() : rules.first().toMap();
            return rules.size() == 1;
        },
        3000))
        << "no rule in Marvane.conf";
    EXPECT_EQ(stored.value(QStringLiteral("freezeAfterSeconds")).toInt(), 120);
    const QString application = stored.value(QStringLiteral("application")).toString();
    // xlogo names no desktop entry: its window class.
    EXPECT_TRUE(application == QLatin1String("XLogo") || application.endsWith(u".desktop"))
        << application.toStdString();

    // Preferences… from the corner image's menu, then Ctrl+4: the Rules page.
    const auto prefsShown = [&] {
        const auto item = session.probe(QStringLiteral("action preferences"));
        return item && item->size() == 1;
    };
    open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        const auto c = session.corner();
        ASSERT_TRUE(c && c->shown);
        click(c->frame.center().x(), c->frame.center().y(), 3);
        open = waitFor(prefsShown, 1500);
    }
    ASSERT_TRUE(open);
    const QStringList p = session.probe(QStringLiteral("action preferences"))->first().split(u'\t');
    click(p[0].toInt(), p[1].toInt());
    // Ctrl+4 goes to the window with the keyboard: the preferences, once
    // the window manager has made them active.
    ASSERT_TRUE(waitForState(QStringLiteral("Preferences"), [](const QStringList &s) {
        return s[0] == u'1' && s.value(5) == u'1';
    })) << "the preferences window did not open in front";
    key(QStringLiteral("ctrl+4"));
    QString listed;
    EXPECT_TRUE(waitForState(QStringLiteral("rulesList"),
                             [&](const QStringList &s) {
                                 listed = s[3];
                                 return s[0] == u'1' &&
                                        s[3].contains(QLatin1String("freeze after 2 min"));
                             }))
        << "the Rules page lists (shown: "
        << state(QStringLiteral("rulesList"))->value(0).toStdString()
        << "): " << listed.toStdString();
    // xlogo is behind Marvane's window: the engine counts its time down
    // (or, in front, lets it run).
    EXPECT_TRUE(listed.contains(QLatin1String("waiting to freeze")) ||
                listed.contains(QLatin1String("running")))
        << listed.toStdString();
    screenshot("rules-page.png");
}
