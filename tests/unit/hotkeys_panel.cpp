// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyBroadcaster.h"
#include "AppServices/Hotkeys/KeyCombo.h"
#include "AppServices/Hotkeys/KeyComboPanel.h"
#include "support/QtTestApp.h"

#include "foundation/NotificationCenter.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// X11 keycodes of a PC keyboard (evdev + 8).
constexpr quint32 kKeycodeC = 54;
// Return, for example, is evdev code 28, which gives 36 here.
constexpr quint32 kKeycodeReturn = 36;
constexpr quint32 kKeycodeEscape = 9;
constexpr quint32 kKeycodeTab = 23;
constexpr quint32 kKeycodeSpace = 65;
constexpr quint32 kKeycodeShiftL = 50;
constexpr quint32 kKeycodeControlL = 37;
constexpr quint32 kKeycodeSuperL = 133;
constexpr quint32 kKeycodeAltL = 64;
// X11 state bits that Qt leaves out of its modifiers.
constexpr quint32 kLockMask = 0x2;
// Num Lock is usually on Mod2, so this bit is often set during ordinary typing.
constexpr quint32 kMod2NumLock = 0x10;

// Notes every "KeyBraodcasterKeyEvent" while it lives.
class Recorder : public QObject
{
public:
    // The callback captures this object, so the recorder must stay at one address while it is
    // registered.
    Recorder()
    {
        NotificationCenter::defaultCenter()->addObserver(
            this, KeyBraodcasterKeyEvent, [this](const Notification &n) { seen.append(n); });
    }
    // Without this the center would keep a callback pointing to a destroyed recorder, and the next
    // key press would call it.
    ~Recorder() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    QList<Notification> seen;
};

// Sends a key press as the X11 platform delivers it: the shortcut override
// first, then the press itself. Answers whether the override was accepted
// (a shortcut would not fire) and whether the press was.
struct Delivery {
    bool overrideAccepted;
    bool pressAccepted;
};
// Events are sent synchronously, so the receiver has finished with them when the flags are read.
// The scan code goes in as the native scan code, with 0 for the native virtual key.
Delivery pressKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                  quint32 nativeModifiers = 0, const QString &text = {})
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, scanCode, 0, nativeModifiers,
                       text);
    // A new event starts out accepted. Ignoring it first means that an accepted flag afterwards is
    // the receiver's doing.
    override.ignore();
    QApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, nativeModifiers, text);
    press.ignore();
    QApplication::sendEvent(target, &press);
    // A button is clicked by Space on the release, not on the press, so leaving this out would
    // hide an unwanted click.
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, nativeModifiers, text);
    QApplication::sendEvent(target, &release);
    return {override.isAccepted(), press.isAccepted()};
}

// Works on the one shared panel and reaches its parts by object name. What a test leaves in the
// panel can be seen by the next one in the same process.
class HotKeysPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        // The center is shared, so its state is set before a test and put back after it, even when
        // the test switched it off.
        HotKeyCenter::sharedCenter()->setEnabled(true);
    }
    void TearDown() override { HotKeyCenter::sharedCenter()->setEnabled(true); }

    static KeyComboPanel *panel()
    {
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value; a null panel is reported and then returned.
        KeyComboPanel *p = KeyComboPanel::sharedPanel();
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The lookup gives null when no child has this name, so the names used in these helpers must
    // match those the panel sets.
    static QLineEdit *field() { return panel()->window()->findChild<QLineEdit *>("mTextField"); }
    static KeyBroadcaster *broadcaster()
    {
        return panel()->window()->findChild<KeyBroadcaster *>("mBroadcaster");
    }
    static QPushButton *button(const char *name)
    {
        return panel()->window()->findChild<QPushButton *>(name);
    }

    // Runs the panel; `during` is called once it is up and must end the run.
    static int runPanel(const std::function<void()> &during)
    {
        // Shows whether the callback ran at all; a runModal that returned without running its
        // event loop would otherwise skip the checks unnoticed.
        bool called = false;
        // The timer is set before runModal blocks and fires only inside the panel's own event
        // loop. The captured locals stay valid because this function does not return before that
        // loop has ended.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(panel()->window()->isVisible());
            called = true;
            during();
        });
        const int code = panel()->runModal();
        EXPECT_TRUE(called);
        EXPECT_FALSE(panel()->window()->isVisible());
        return code;
    }
};

// Runs first: the shared panel is made here, before anything was captured.
TEST_F(HotKeysPanelTest, FieldShowsNoneFirstThenEachCaptureReplacesTheLast)
{
    ASSERT_NE(field(), nullptr);
    ASSERT_NE(broadcaster(), nullptr);
    EXPECT_EQ(field()->text(), QStringLiteral("none"));
    EXPECT_EQ(panel()->keyCombo(), KeyCombo::clearKeyCombo());
    EXPECT_TRUE(field()->isReadOnly());

    struct Case {
        const char *name;
        Qt::KeyboardModifiers qtModifiers;
        KeyCombo expected;
        const char *textPrefix; // nullptr: the text is "none"
    };
    const Case cases[] = {
        {"super shift", Qt::MetaModifier | Qt::ShiftModifier,
         KeyCombo(int16_t(kKeycodeC), cmdKey | shiftKey), "Super+Shift+"},
        {"alt replaces it", Qt::AltModifier, KeyCombo(int16_t(kKeycodeC), optionKey), "Alt+"},
        {"no modifier is captured but shows none", Qt::NoModifier, KeyCombo(int16_t(kKeycodeC), 0),
         nullptr},
        {"shift alone shows none", Qt::ShiftModifier, KeyCombo(int16_t(kKeycodeC), shiftKey),
         nullptr},
        {"ctrl", Qt::ControlModifier, KeyCombo(int16_t(kKeycodeC), controlKey), "Ctrl+"},
    };
    // The cases run on one panel without clearing it in between, so each also shows that nothing
    // of the earlier capture remains: Super+Shift+ is followed by Alt+, not by a mixture.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pressKey(broadcaster(), Qt::Key_C, c.qtModifiers, kKeycodeC);
        EXPECT_EQ(panel()->keyCombo(), c.expected);
        // A capture can be held and still be invalid. Key C without a modifier gives keycode 54
        // with modifiers 0, which keyCombo() returns although the field says none.
        EXPECT_EQ(panel()->keyCombo().isValid(), c.textPrefix != nullptr);
        if (c.textPrefix) {
            // Only the modifier part is compared; the key's own name after it is left open.
            EXPECT_TRUE(field()->text().startsWith(QLatin1String(c.textPrefix)))
                << field()->text().toStdString();
            EXPECT_NE(field()->text(), QStringLiteral("none"));
        } else {
            EXPECT_EQ(field()->text(), QStringLiteral("none"));
        }
    }

    button("clearButton")->click();
    EXPECT_EQ(field()->text(), QStringLiteral("none"));
    EXPECT_EQ(panel()->keyCombo(), KeyCombo::clearKeyCombo());

    // No combo at all differs from a cleared one in the field, which is empty instead of none, yet
    // keyCombo() answers the cleared combo for both.
    panel()->setKeyCombo(std::nullopt);
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(panel()->keyCombo(), KeyCombo::clearKeyCombo());
}

// Checks the conversion by itself and then the whole way from a key event to the posted
// notification.
TEST_F(HotKeysPanelTest, BroadcasterPostsKeycodeAndHotKeyModifiers)
{
    KeyBroadcaster b;
    struct Case {
        const char *name;
        Qt::KeyboardModifiers qtModifiers;
        // The raw X11 state sent along with the event. For all four modifiers it is 0x40 + 0x8 +
        // 0x4 + 0x1 = 0x4d; with the locks it is 0x16, and the result must still be plain
        // controlKey.
        quint32 nativeModifiers;
        int32_t expected;
    };
    const Case cases[] = {
        {"none", Qt::NoModifier, 0, 0},
        {"super is command", Qt::MetaModifier, 0x40, cmdKey},
        {"alt is option", Qt::AltModifier, 0x8, optionKey},
        {"control", Qt::ControlModifier, 0x4, controlKey},
        {"shift", Qt::ShiftModifier, 0x1, shiftKey},
        {"all four", Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier,
         0x4d, cmdKey | optionKey | controlKey | shiftKey},
        {"caps lock and num lock dropped", Qt::ControlModifier, 0x4 | kLockMask | kMod2NumLock,
         controlKey},
        {"keypad and group switch dropped",
         Qt::AltModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier, 0x8, optionKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyBroadcaster::qtToHotKeyModifiers(c.qtModifiers), c.expected);
        // A new recorder for each case, so exactly one notification has to come from one press,
        // override and release.
        Recorder r;
        const Delivery d = pressKey(&b, Qt::Key_C, c.qtModifiers, kKeycodeC, c.nativeModifiers);
        // Accepting the override is what makes Qt deliver the key as a press instead of firing a
        // matching shortcut.
        EXPECT_TRUE(d.overrideAccepted);
        EXPECT_TRUE(d.pressAccepted);
        ASSERT_EQ(r.seen.size(), 1);
        const Notification &n = r.seen.first();
        EXPECT_EQ(n.name, QStringLiteral("KeyBraodcasterKeyEvent"));
        EXPECT_EQ(n.object, &b);
        const QVariant keyCode = n.userInfo.value(QStringLiteral("KeyCode"));
        const QVariant modifiers = n.userInfo.value(QStringLiteral("Modifiers"));
        // The stored types are checked apart from the values, because QVariant would convert
        // silently and hide a changed type.
        EXPECT_EQ(keyCode.metaType(), QMetaType::fromType<int16_t>());
        EXPECT_EQ(modifiers.metaType(), QMetaType::fromType<int32_t>());
        EXPECT_EQ(keyCode.value<int16_t>(), int16_t(kKeycodeC));
        EXPECT_EQ(modifiers.value<int32_t>(), c.expected);
    }
}

// A modifier by itself is no hot key, and without a hardware keycode there is nothing to register,
// even for an ordinary letter.
TEST_F(HotKeysPanelTest, ModifierKeysAloneAndKeysWithoutHardwareCodeCaptureNothing)
{
    KeyBroadcaster b;
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
    };
    const Case cases[] = {
        {"shift", Qt::Key_Shift, Qt::ShiftModifier, kKeycodeShiftL},
        {"control", Qt::Key_Control, Qt::ControlModifier, kKeycodeControlL},
        {"super", Qt::Key_Meta, Qt::MetaModifier, kKeycodeSuperL},
        {"super as Super_L", Qt::Key_Super_L, Qt::MetaModifier, kKeycodeSuperL},
        {"alt", Qt::Key_Alt, Qt::AltModifier, kKeycodeAltL},
        {"alt gr", Qt::Key_AltGr, Qt::NoModifier, 108},
        {"caps lock", Qt::Key_CapsLock, Qt::NoModifier, 66},
        {"no hardware keycode", Qt::Key_C, Qt::ControlModifier, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        const Delivery d = pressKey(&b, c.key, c.modifiers, c.scanCode);
        // The press is still accepted, so it does not travel on to a parent widget although
        // nothing was captured.
        EXPECT_TRUE(d.pressAccepted);
        EXPECT_TRUE(r.seen.isEmpty());
    }
    // The real key after a held modifier is captured.
    Recorder r;
    // pressKey also sends the release of Control, so the second press has to carry the modifier in
    // its own event.
    pressKey(&b, Qt::Key_Control, Qt::NoModifier, kKeycodeControlL);
    pressKey(&b, Qt::Key_C, Qt::ControlModifier, kKeycodeC);
    ASSERT_EQ(r.seen.size(), 1);
    EXPECT_EQ(r.seen.first().userInfo.value(QStringLiteral("Modifiers")).toInt(), controlKey);
}

// Return, Escape, Tab and Space are keys to capture, not a default button's
// press, a rejection, a focus move or a click.
TEST_F(HotKeysPanelTest, DialogKeysAreCapturedNotActedOn)
{
    QDialog dialog;
    // The dialog owns its children, so they are not deleted here.
    auto *b = new KeyBroadcaster(&dialog);
    auto *defaultButton = new QPushButton(QStringLiteral("Default"), &dialog);
    // In a dialog, Return clicks the default button unless the focused widget takes the key.
    defaultButton->setDefault(true);
    // Gives Tab another widget to move the focus to, so that a lost focus would be noticed.
    auto *other = new QLineEdit(&dialog);
    other->move(0, 40);
    int defaultClicks = 0;
    int ownClicks = 0;
    QObject::connect(defaultButton, &QPushButton::clicked, [&] { ++defaultClicks; });
    // The broadcaster is itself a push button, so Space would normally click it.
    QObject::connect(b, &QPushButton::clicked, [&] { ++ownClicks; });
    bool rejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&] { rejected = true; });
    dialog.show();
    dialog.activateWindow();
    b->setFocus();
    // Activation and focus arrive through the event loop, so they are waited for, up to two
    // seconds, before keys are sent.
    ASSERT_TRUE(spinUntil([&] { return b->hasFocus(); }, 2000));

    struct Case {
        const char *name;
        int key;
        quint32 scanCode;
        QString text;
    };
    const Case cases[] = {
        {"return", Qt::Key_Return, kKeycodeReturn, QStringLiteral("\r")},
        {"escape", Qt::Key_Escape, kKeycodeEscape, QStringLiteral("\x1b")},
        {"tab", Qt::Key_Tab, kKeycodeTab, QStringLiteral("\t")},
        {"space", Qt::Key_Space, kKeycodeSpace, QStringLiteral(" ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        pressKey(b, c.key, Qt::NoModifier, c.scanCode, 0, c.text);
        // Lets queued effects of the key happen before the checks look for them.
        QApplication::processEvents();
        ASSERT_EQ(r.seen.size(), 1);
        EXPECT_EQ(r.seen.first().userInfo.value(QStringLiteral("KeyCode")).toInt(),
                  int(c.scanCode));
        EXPECT_TRUE(b->hasFocus());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(rejected);
        // The counters run on through all the cases, so a single unwanted click fails its own case
        // and those after it.
        EXPECT_EQ(defaultClicks, 0);
        EXPECT_EQ(ownClicks, 0);
        // Space normally holds a button down between press and release; a button left down would
        // mean the key was partly handled as a click.
        EXPECT_FALSE(b->isDown());
    }
}

// Only the OK button gives 1. Return and Escape are sent to the broadcaster and must leave the
// panel up, so those cases end the run with a button afterwards.
TEST_F(HotKeysPanelTest, RunModalAnswersOneAfterOkAndZeroAfterCancelOrClose)
{
    struct Case {
        const char *name;
        // Called from inside the running panel, so it has to end the run itself.
        std::function<void()> end;
        int expected;
    };
    const Case cases[] = {
        {"ok", [] { button("okButton")->click(); }, 1},
        {"cancel", [] { button("cancelButton")->click(); }, 0},
        {"close button", [] { panel()->window()->close(); }, 0},
        {"return does not end it",
         [] {
             pressKey(broadcaster(), Qt::Key_Return, Qt::NoModifier, kKeycodeReturn, 0,
                      QStringLiteral("\r"));
             EXPECT_TRUE(panel()->window()->isVisible());
             button("okButton")->click();
         },
         1},
        {"escape does not end it",
         [] {
             pressKey(broadcaster(), Qt::Key_Escape, Qt::NoModifier, kKeycodeEscape, 0,
                      QStringLiteral("\x1b"));
             EXPECT_TRUE(panel()->window()->isVisible());
             button("cancelButton")->click();
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runPanel(c.end), c.expected);
    }
}

// The checks run inside the callback because the window is on screen only while the panel runs.
TEST_F(HotKeysPanelTest, OpensWithTheFocusOnTheBroadcasterCentredOnTheScreen)
{
    runPanel([] {
        // With the focus here, the first key pressed after opening is captured without a click.
        EXPECT_EQ(panel()->window()->focusWidget(), broadcaster());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint centre = panel()->window()->frameGeometry().center();
        // Halving odd sizes can put the centre one pixel off in each direction, and 1 + 1 is the 2
        // allowed here.
        EXPECT_LE((centre - screen.center()).manhattanLength(), 2);
        for (const char *name : {"okButton", "cancelButton", "clearButton"}) {
            SCOPED_TRACE(name);
            // Qt makes buttons in a dialog auto-default unless told otherwise, and such a button
            // could take Return away from the capture.
            EXPECT_FALSE(button(name)->isDefault());
            EXPECT_FALSE(button(name)->autoDefault());
        }
        panel()->cancel();
    });
}

// Cancelling changes the answer of runModal, not the combo held by the panel: the second run opens
// with it, and OK then confirms it without another key press.
TEST_F(HotKeysPanelTest, CancelKeepsTheCaptureForTheNextRun)
{
    const KeyCombo captured(int16_t(kKeycodeC), controlKey | optionKey);
    EXPECT_EQ(runPanel([] {
                  pressKey(broadcaster(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier,
                           kKeycodeC);
                  button("cancelButton")->click();
              }),
              0);
    EXPECT_EQ(panel()->keyCombo(), captured);

    // Read as soon as the panel is up and before anything is pressed, so the text can only come
    // from the earlier run.
    QString shownAtOpen;
    EXPECT_EQ(runPanel([&] {
                  shownAtOpen = field()->text();
                  button("okButton")->click();
              }),
              1);
    EXPECT_EQ(panel()->keyCombo(), captured);
    // The order of the modifier names is fixed: Alt comes before Ctrl although the combo was
    // written with controlKey first.
    EXPECT_TRUE(shownAtOpen.startsWith(QLatin1String("Alt+Ctrl+"))) << shownAtOpen.toStdString();
}

// With hot keys on, pressing a combination already in use could trigger its action instead of
// being captured.
TEST_F(HotKeysPanelTest, HotKeysAreOffWhileThePanelRuns)
{
    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    struct Case {
        const char *name;
        bool enabledBefore;
        // nullptr closes the window instead of clicking a button.
        const char *endButton;
    };
    const Case cases[] = {
        {"on, ok", true, "okButton"},
        {"on, cancel", true, "cancelButton"},
        {"on, closed", true, nullptr},
        {"off stays off", false, "okButton"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        center->setEnabled(c.enabledBefore);
        // Starts as true so that the check below fails if the callback never ran.
        bool enabledDuring = true;
        runPanel([&] {
            enabledDuring = center->enabled();
            if (c.endButton)
                button(c.endButton)->click();
            else
                panel()->window()->close();
        });
        EXPECT_FALSE(enabledDuring);
        // The earlier state is restored, not simply switched on, so a center that was off stays
        // off.
        EXPECT_EQ(center->enabled(), c.enabledBefore);
    }
}

} // namespace
