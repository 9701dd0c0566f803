// SPDX-License-Identifier: MIT
// The preferences window of the built Marvane on a real X server with
// openbox, opened from the corner image's menu and driven with real input
// (xdotool): the corner moves at once, a hot key captured from the keyboard
// toggles the process window, both survive a restart, a combination held by
// another client is said to be so when the hot key is switched on, and with the kill question
// switched off a kill asks nothing.
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {
// The virtual screen of scripts/run-under-x and the corner image's size.
constexpr int kScreenW = 1280, kImage = 32;
const QRect kTopRightCorner(kScreenW - kImage, 0, kImage, kImage);
// X11: the key C, and Super+Shift as a grab's modifier mask.
constexpr int kKeyC = 54, kSuperShift = 0x40 | 0x1;

void click(int x, int y, int button = 1)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {"mousemove", "--sync", QString::number(x), QString::number(y), "click",
                       QString::number(button)});
}

void key(const QString &keys)
{
    QProcess::execute(QStringLiteral("xdotool"), {"key", keys});
}

// What the probe's `state` says of a widget.
struct WidgetState {
    bool visible = false, enabled = false, checked = false;
    QString text;
    bool focused = false, active = false;
};
} // namespace

class PreferencesE2E : public MarvaneSessionTest
{
protected:
    std::optional<WidgetState> state(const QString &name) const
    {
        const auto lines = session.probe(QStringLiteral("state ") + name);
        if (!lines || lines->isEmpty())
            return std::nullopt;
        const QStringList f = lines->first().split(u'\t');
        if (f.size() < 4)
            return std::nullopt;
        WidgetState s;
        s.visible = f[0] == u'1';
        s.enabled = f[1] == u'1';
        s.checked = f[2] == u'1';
        s.text = f[3];
        s.focused = f.value(4) == u'1';
        s.active = f.value(5) == u'1';
        return s;
    }
    bool waitForState(const QString &name, const std::function<bool(const WidgetState &)> &holds,
                      int ms = 3000) const
    {
        return waitFor(
            [&] {
                const auto s = state(name);
                return s && holds(*s);
            },
            ms);
    }

    // Whether `window` (an object name) is the active window, waited for.
    bool becomesActive(const QString &window) const
    {
        return waitForState(window, [](const WidgetState &s) { return s.active; });
    }
    // Keys typed into the preferences window. Shown is not yet focused:
    // keys pressed before the window manager hands it the focus (after a
    // click on the menu, or once the panel above it closed) go to the
    // window that had it.
    void keyIntoPreferences(const QString &keys)
    {
        ASSERT_TRUE(becomesActive(QStringLiteral("Preferences")))
            << "the preferences window never had the focus for " << keys.toStdString();
        key(keys);
    }

    // Preferences… in the corner image's menu, as a user opens it.
    void openPreferences()
    {
        const auto menuShown = [&] {
            const auto item = session.probe(QStringLiteral("action preferences"));
            return item && item->size() == 1;
        };
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            const auto c = session.corner();
            ASSERT_TRUE(c && c->shown);
            click(c->frame.center().x(), c->frame.center().y(), 3);
            open = waitFor(menuShown, 1500);
        }
        ASSERT_TRUE(open) << "a right click on the corner image opens the menu";
        const QStringList f =
            session.probe(QStringLiteral("action preferences"))->first().split(u'\t');
        ASSERT_EQ(f.value(2), QStringLiteral("1")) << "Preferences… is greyed out";
        click(f[0].toInt(), f[1].toInt());
        ASSERT_TRUE(waitForState(QStringLiteral("Preferences"), [](const WidgetState &s) {
            return s.visible;
        })) << "the preferences window did not open";
    }
    // Ctrl+2: the Process Window page.
    void showProcessWindowPage()
    {
        keyIntoPreferences(QStringLiteral("ctrl+2"));
        ASSERT_TRUE(waitForState(QStringLiteral("enableShowWindowHotkeyButton"),
                                 [](const WidgetState &s) { return s.visible; }));
    }
    // Set… on the page, the keys pressed in the panel, then OK; answers
    // the text the panel showed for them.
    QString captureHotKey(const QString &keys)
    {
        if (!becomesActive(QStringLiteral("Preferences")))
            return QStringLiteral("(the preferences window never had the focus)");
        key(QStringLiteral("alt+e"));
        if (!waitForState(QStringLiteral("KeyComboPanel"),
                          [](const WidgetState &s) { return s.visible; }))
            return QStringLiteral("(no panel)");
        // Shown is not yet focused: keys pressed before the window manager
        // hands the panel the focus go to the window behind it.
        if (!waitForState(QStringLiteral("mBroadcaster"),
                          [](const WidgetState &s) { return s.focused; }))
            return QStringLiteral("(the panel never had the focus)");
        key(keys);
        std::optional<WidgetState> field;
        waitFor(
            [&] {
                field = state(QStringLiteral("mTextField"));
                return field && field->text != QLatin1String("none") && !field->text.isEmpty();
            },
            3000);
        const auto ok = session.probe(QStringLiteral("widget okButton"));
        if (!ok || ok->size() != 1)
            return QStringLiteral("(no OK button)");
        const QStringList f = ok->first().split(u'\t');
        click(f[0].toInt(), f[1].toInt());
        waitForState(QStringLiteral("KeyComboPanel"),
                     [](const WidgetState &s) { return !s.visible; });
        return field ? field->text : QString();
    }
};

TEST_F(PreferencesE2E, CornerAndHotKeyChosenHereTakeEffectAtOnceAndSurviveARestart)
{
    session.showWindowAtStart = false;
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitForWindow(false));
    openPreferences();
    // In the middle of the screen, its title bar on it.
    const auto middle = session.probe(QStringLiteral("widget Preferences"));
    ASSERT_TRUE(middle && middle->size() == 1);
    EXPECT_NEAR(middle->first().split(u'\t').value(0).toInt(), kScreenW / 2, 2);

    // Top right, by its mnemonic: the corner image is there at once.
    keyIntoPreferences(QStringLiteral("alt+r"));
    EXPECT_TRUE(waitFor([&] { return session.corner()->frame == kTopRightCorner; }, 1000))
        << "corner at " << session.corner()->frame.x() << "," << session.corner()->frame.y();
    EXPECT_TRUE(state(QStringLiteral("topRightCell"))->checked);

    showProcessWindowPage();
    keyIntoPreferences(QStringLiteral("alt+h"));
    ASSERT_TRUE(waitForState(QStringLiteral("setHotkeyForShowWinButton"), [](const WidgetState &s) {
        return s.enabled;
    })) << "ticking the hot key box enables Set…";
    const QString shown = captureHotKey(QStringLiteral("super+shift+c"));
    EXPECT_EQ(shown, QStringLiteral("Super+Shift+C"));
    EXPECT_TRUE(waitForState(QStringLiteral("showWindowHotkeyField"),
                             [&](const WidgetState &s) { return s.text == shown; }));
    EXPECT_FALSE(state(QStringLiteral("hotkeyMessageField"))->visible);

    // Closing the window brings the process window back; the hot key
    // toggles it from then on.
    keyIntoPreferences(QStringLiteral("Escape"));
    ASSERT_TRUE(session.waitForWindow(true)) << "closing did not bring the process window back";
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(session.waitForWindow(false));
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(session.waitForWindow(true));
    ASSERT_TRUE(session.quit());

    // The same configuration, a new Marvane.
    ASSERT_TRUE(session.start());
    EXPECT_TRUE(waitFor([&] { return session.corner()->frame == kTopRightCorner; }, 3000));
    ASSERT_TRUE(session.waitForWindow(false));
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(session.waitForWindow(true)) << "the hot key did not survive the restart";
    const auto w = session.window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frame.right(), kScreenW - 1) << "the window comes out of the top right corner";
}

TEST_F(PreferencesE2E, CombinationHeldByAnotherClientIsSaidToBeSo)
{
    const QString result = session.home() + QStringLiteral("/grab.result");
    client(QStringLiteral(MARVANE_HELPERS_DIR "/xclient_keygrab"),
           {result, QString::number(kKeyC), QString::number(kSuperShift)});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(result); }, 5000));
    QFile f(result);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(f.readAll(), QByteArray("ok"));

    // Chosen before, switched off: the grab sends the keys to the other
    // client, so the panel could not capture them now.
    session.showWindowAtStart = false;
    session.defaults.insert(QStringLiteral("openWindowHotkey"), QByteArray("KeyCombo:54:768"));
    session.defaults.insert(QStringLiteral("openWindowHotkeyEnabled"), false);
    ASSERT_TRUE(session.start());
    openPreferences();
    showProcessWindowPage();
    EXPECT_FALSE(state(QStringLiteral("hotkeyMessageField"))->visible);
    keyIntoPreferences(QStringLiteral("alt+h"));
    ASSERT_TRUE(waitForState(QStringLiteral("setHotkeyForShowWinButton"),
                             [](const WidgetState &s) { return s.enabled; }));
    EXPECT_EQ(state(QStringLiteral("showWindowHotkeyField"))->text,
              QStringLiteral("Super+Shift+C"));
    EXPECT_TRUE(waitForState(QStringLiteral("hotkeyMessageField"), [](const WidgetState &s) {
        return s.visible &&
               s.text == QLatin1String("Another application uses this key combination.");
    })) << "no word of the other application";
}

TEST_F(PreferencesE2E, WithTheKillQuestionSwitchedOffAKillAsksNothing)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitFor([&] { return session.row(logo).has_value(); }, 5000));
    openPreferences();
    showProcessWindowPage();
    ASSERT_TRUE(state(QStringLiteral("alwaysAskBeforeKill"))->checked);
    keyIntoPreferences(QStringLiteral("alt+k"));
    ASSERT_TRUE(waitForState(QStringLiteral("alwaysAskBeforeKill"),
                             [](const WidgetState &s) { return !s.checked; }));
    keyIntoPreferences(QStringLiteral("Escape"));
    ASSERT_TRUE(session.waitForWindow(true));

    // The row until it is the selection: the window may still be settling.
    const QStringList wanted{QString::number(logo)};
    bool selected = false;
    for (int attempt = 0; attempt < 5 && !selected; ++attempt) {
        const auto r = session.row(logo);
        ASSERT_TRUE(r);
        click(r->x, r->y);
        selected =
            waitFor([&] { return session.probe(QStringLiteral("selected")) == wanted; }, 500);
    }
    ASSERT_TRUE(selected);
    const auto kill = session.probe(QStringLiteral("button kill"));
    ASSERT_TRUE(kill && kill->size() == 1);
    const QStringList k = kill->first().split(u'\t');
    click(k[0].toInt(), k[1].toInt());
    EXPECT_TRUE(waitFor([&] { return processGone(logo); }, 2000)) << "xlogo still runs";
    const auto sheet = session.probe(QStringLiteral("sheet"));
    EXPECT_TRUE(sheet && sheet->isEmpty()) << "a question was asked";
}
