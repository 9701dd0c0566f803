// SPDX-License-Identifier: MIT
// The key combination panel on a real X server (scripts/run-under-x): keys
// typed with xdotool reach the broadcaster with their X11 keycode, an
// shortcut on the same keys stays silent, and OK clicked with
// the pointer hands the capture back. With MARVANE_SCREENSHOT set to a file
// name, the open panel is written there (`import -window root`).
#include "AppServices/Hotkeys/KeyBroadcaster.h"
#include "AppServices/Hotkeys/KeyCombo.h"
#include "AppServices/Hotkeys/KeyComboAdditions.h"
#include "AppServices/Hotkeys/KeyComboPanel.h"
#include "foundation/UserDefaults.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kDeadlineMs = 5000;
// Keycode 38 is the key left of the home row's second key on every PC
// keyboard, whatever letter the layout puts on it.
constexpr int16_t kKeycode = 38;

TEST(HotKeysPanelX11, TypedCombinationIsCapturedAndOkHandsItBack)
{
    ensureQtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    KeyComboPanel *panel = KeyComboPanel::sharedPanel();
    ASSERT_NE(panel, nullptr);
    QDialog *window = panel->window();
    auto *broadcaster = window->findChild<KeyBroadcaster *>("mBroadcaster");
    auto *field = window->findChild<QLineEdit *>("mTextField");
    auto *ok = window->findChild<QPushButton *>("okButton");
    ASSERT_TRUE(broadcaster && field && ok);

    // A shortcut of the panel's own window on the same keys (a menu item's,
    // say): while the broadcaster captures, it must not fire.
    int shortcutFired = 0;
    auto shortcut = std::make_unique<QShortcut>(QKeySequence(QStringLiteral("Ctrl+Alt+A")), window);
    QObject::connect(shortcut.get(), &QShortcut::activated, [&] { ++shortcutFired; });

    const KeyCombo expected(kKeycode, controlKey | optionKey);
    bool typed = false;
    bool captured = false;
    QString shownBefore;
    QString shownAfter;
    QTimer::singleShot(0, [&] {
        if (!spinUntil([&] { return window->isActiveWindow() && broadcaster->hasFocus(); },
                       kDeadlineMs)) {
            ADD_FAILURE() << "the panel never became the active window";
            panel->cancel();
            return;
        }
        shownBefore = field->text();
        typed = runToCompletion(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                 QStringLiteral("ctrl+alt+%1").arg(kKeycode)});
        captured = spinUntil([&] { return panel->keyCombo() == expected; }, kDeadlineMs);
        shownAfter = field->text();
        const QByteArray shot = qgetenv("MARVANE_SCREENSHOT");
        if (!shot.isEmpty())
            runToCompletion(
                QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(shot)});
        const QPoint p = ok->mapToGlobal(ok->rect().center());
        if (!runToCompletion(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                              QString::number(p.x()), QString::number(p.y()),
                              QStringLiteral("click"), QStringLiteral("1")})) {
            ADD_FAILURE() << "xdotool could not click OK";
            panel->cancel();
            return;
        }
        // A pointer click that misses OK would leave the run open forever.
        QTimer::singleShot(kDeadlineMs, window, [panel] {
            ADD_FAILURE() << "OK was not clicked";
            panel->cancel();
        });
    });
    const int code = panel->runModal();

    EXPECT_TRUE(typed);
    EXPECT_TRUE(captured);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(panel->keyCombo(), expected);
    EXPECT_TRUE(panel->keyCombo().isValid());
    EXPECT_EQ(shownBefore, QStringLiteral("none"));
    EXPECT_NE(shownAfter, QStringLiteral("none"));
    EXPECT_FALSE(shownAfter.isEmpty());
    EXPECT_EQ(shortcutFired, 0);
    EXPECT_FALSE(window->isVisible());
    // Kept as the preferences keep it, it reads back the same; the text
    // shown is the desktop's way of writing it.
    ScratchDir scratch;
    UserDefaults store(scratch.path() + QStringLiteral("/Marvane.conf"));
    setKeyCombo(store, panel->keyCombo(), QStringLiteral("openWindowHotkey"));
    EXPECT_EQ(keyComboForKey(store, QStringLiteral("openWindowHotkey")), expected);
    EXPECT_EQ(shownAfter, expected.userDisplayRep());
}

} // namespace
