// SPDX-License-Identifier: MIT
// The hot key centre's table against a fake registration backend: what is
// registered with the system when, and which presses reach the action.
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "support/FakeHotKeyBackend.h"
#include "support/QtTestApp.h"
#include "support/ScopedSeams.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the shared hot key centre through a fake backend that records registrations and can
// simulate key presses. A press goes from the fake to the centre, which looks up the combination
// and calls the named method on the target, where it is recorded. The centre outlives each test,
// so the fixture installs a new fake before a test and removes all names after it. The tests keep
// two things apart: what the centre remembers under a name, and what is registered with the system
// at that moment.
const QString kName = QStringLiteral("openWindowHotkey");
// The first argument is the key code, the second the modifier bits joined with or.
const KeyCombo kSuperShiftC(54, cmdKey | shiftKey);
const KeyCombo kCtrlAltSpace(65, controlKey | optionKey);

// Receives the presses. It has to be a QObject because the centre is given the action as the name
// of a method.
class Target : public QObject
{
    Q_OBJECT
public:
    std::vector<KeyCombo> calls;
    // Runs after the press is recorded, so an action that removes its own hot key is still
    // counted.
    std::function<void()> onHit;
    // Q_INVOKABLE makes the method callable by name. The tests pass that name as the text hit, so
    // renaming it breaks them at run time, not at compile time.
    Q_INVOKABLE void hit(const KeyCombo &combo)
    {
        calls.push_back(combo);
        if (onHit)
            onHit();
    }
};

class HotKeyCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        auto owned = std::make_unique<FakeHotKeyBackend>();
        // The raw pointer is taken before ownership moves on, and is valid no longer than backend_
        // holds the fake.
        fake = owned.get();
        backend_.emplace(std::move(owned));
    }
    void TearDown() override
    {
        // The centre is shared, so names left behind would be registered with the next test's
        // fake.
        for (const QString &name : center->allNames())
            center->removeHotKey(name);
        // A test may stop while the centre is switched off, and the next one expects it on.
        center->setEnabled(true);
        // Has to come before the reset, which ends the life of the fake.
        EXPECT_TRUE(fake->registered.empty());
        backend_.reset();
    }

    // Optional, so that it can be filled in SetUp, after the Qt application exists, and emptied at
    // a fixed point in TearDown.
    std::optional<ScopedHotKeyBackend> backend_;

    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    FakeHotKeyBackend *fake = nullptr;
    Target target;
};

TEST_F(HotKeyCenterTest, PressCallsTheActionOnceWithTheCombination)
{
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    EXPECT_EQ(fake->combos(), std::vector<KeyCombo>{kSuperShiftC});
    fake->press(kSuperShiftC);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0], kSuperShiftC);

    center->removeHotKey(kName);
    EXPECT_TRUE(fake->registered.empty());
    EXPECT_TRUE(center->allNames().isEmpty());
    // The press after removal must not reach the target; the count staying at 1 shows it.
    fake->press(kSuperShiftC);
    EXPECT_EQ(target.calls.size(), 1u);
}

TEST_F(HotKeyCenterTest, AddingANameAgainReplacesItsCombination)
{
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    ASSERT_TRUE(center->addHotKey(kName, kCtrlAltSpace, &target, "hit"));
    EXPECT_EQ(center->allNames(), QStringList{kName});
    EXPECT_EQ(center->keyComboForName(kName), kCtrlAltSpace);
    EXPECT_EQ(fake->combos(), std::vector<KeyCombo>{kCtrlAltSpace});
    // The replaced combination is pressed first. Had it survived, calls would hold two entries and
    // not just the new combination.
    fake->press(kSuperShiftC);
    fake->press(kCtrlAltSpace);
    EXPECT_EQ(target.calls, std::vector<KeyCombo>{kCtrlAltSpace});
}

TEST_F(HotKeyCenterTest, InvalidCombinationsAreKeptButNeverRegistered)
{
    struct Case {
        const char *name;
        KeyCombo combo;
        bool logged; // a stored key without Super, Alt or Ctrl is said once
    };
    // All cases use the same name, so each add replaces the one before. The last value, 0x10201,
    // is 0x10000 + 0x200 + 1: two bits that name no modifier around the one for shift, which is
    // not enough by itself.
    const Case cases[] = {
        {"cleared", KeyCombo::clearKeyCombo(), false},
        {"no key", KeyCombo(-1, cmdKey), false},
        {"no modifier", KeyCombo(54, 0), true},
        {"shift alone", KeyCombo(54, shiftKey), true},
        // Bits that name no modifier: hand-edited or old stored values.
        {"bit 0 only", KeyCombo(54, 1), true},
        {"bit 10 only", KeyCombo(54, 1024), true},
        {"bit 16 only", KeyCombo(54, 65536), true},
        {"unknown bits with shift", KeyCombo(54, 0x10201), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(center->addHotKey(kName, c.combo, &target, "hit"));
        EXPECT_EQ(center->allNames(), QStringList{kName});
        EXPECT_EQ(center->keyComboForName(kName), c.combo);
        // Switching off and on makes the centre go through its table again. The capture spans this
        // too, so a second copy of the message would be counted.
        center->setEnabled(false);
        center->setEnabled(true);
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(fake->registrations, 0);
        const QString line =
            QStringLiteral("the hot key openWindowHotkey (%1) is not registered: it holds none "
                           "of Super, Alt or Ctrl\n")
                .arg(QString::fromLatin1(c.combo.encodeWithCoder()));
        EXPECT_EQ(log.count(line), c.logged ? 1 : 0) << log.toStdString();
        // Counting the line breaks as well shows that nothing else was logged.
        EXPECT_EQ(log.count(QLatin1Char('\n')), c.logged ? 1 : 0) << log.toStdString();
    }
}

TEST_F(HotKeyCenterTest, UnknownModifierBitsBesideARealModifierAreIgnored)
{
    // The same bits 16 and 10 that are refused by themselves above; Super beside them is enough to
    // register.
    const KeyCombo combo(54, 0x10000 | 0x400 | cmdKey);
    ASSERT_TRUE(center->addHotKey(kName, combo, &target, "hit"));
    EXPECT_EQ(fake->combos(), std::vector<KeyCombo>{combo});
}

TEST_F(HotKeyCenterTest, AKeyTheSystemCannotTakeIsToldApartFromAHeldOne)
{
    // Both lists make addHotKey answer false. systemCannotTake is what tells the two reasons
    // apart.
    fake->cannotTake.push_back(kSuperShiftC);
    fake->heldElsewhere.push_back(kCtrlAltSpace);
    EXPECT_FALSE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    EXPECT_TRUE(center->systemCannotTake(kName));
    EXPECT_EQ(fake->registrations, 0);

    EXPECT_FALSE(center->addHotKey(kName, kCtrlAltSpace, &target, "hit"));
    // The answer belongs to the latest combination under the name, so adding a merely held one
    // clears it.
    EXPECT_FALSE(center->systemCannotTake(kName));
    EXPECT_FALSE(center->systemCannotTake(QStringLiteral("unknown")));
}

TEST_F(HotKeyCenterTest, UnknownNamesChangeNothing)
{
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    center->removeHotKey(QStringLiteral("someOtherHotkey"));
    EXPECT_EQ(center->allNames(), QStringList{kName});
    EXPECT_EQ(fake->combos(), std::vector<KeyCombo>{kSuperShiftC});
    // An unknown name gives no value at all, which differs from a name whose combination was
    // cleared.
    EXPECT_EQ(center->keyComboForName(QStringLiteral("someOtherHotkey")), std::nullopt);
}

TEST_F(HotKeyCenterTest, DisablingUnregistersEverythingAndEnablingRegistersItAgain)
{
    const QString other = QStringLiteral("other");
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    center->setEnabled(false);
    EXPECT_FALSE(center->enabled());
    EXPECT_TRUE(fake->registered.empty());
    // Checked at the end of the test: calls holds a single entry there, so this press did not
    // arrive.
    fake->press(kSuperShiftC);

    // Stored while disabled, registered by the next switch on.
    EXPECT_TRUE(center->addHotKey(other, kCtrlAltSpace, &target, "hit"));
    // The add answered true although nothing was registered: while the centre is off, storing the
    // entry counts as success.
    EXPECT_TRUE(fake->registered.empty());
    center->setEnabled(true);
    EXPECT_TRUE(center->enabled());
    auto combos = fake->combos();
    // Sorted by key code, 54 before 65, because the order in which the centre registers its
    // entries is not part of what is tested.
    std::sort(combos.begin(), combos.end(),
              [](const KeyCombo &a, const KeyCombo &b) { return a.keyCode() < b.keyCode(); });
    EXPECT_EQ(combos, (std::vector<KeyCombo>{kSuperShiftC, kCtrlAltSpace}));
    // Switching on twice registers nothing twice (the fake checks).
    center->setEnabled(true);
    fake->press(kSuperShiftC);
    EXPECT_EQ(target.calls, std::vector<KeyCombo>{kSuperShiftC});
}

TEST_F(HotKeyCenterTest, ARefusedCombinationAnswersNoAndNeverFires)
{
    fake->heldElsewhere = {kSuperShiftC};
    EXPECT_FALSE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    // A refused combination stays in the table under its name; without that there would be nothing
    // to try again later.
    EXPECT_EQ(center->allNames(), QStringList{kName});
    EXPECT_EQ(center->keyComboForName(kName), kSuperShiftC);
    EXPECT_TRUE(fake->registered.empty());

    // Another combination still works, and a later switch on retries.
    EXPECT_TRUE(center->addHotKey(QStringLiteral("other"), kCtrlAltSpace, &target, "hit"));
    // Simulates the other holder letting go. The retry needs the switch off and on below, after
    // which both names are registered.
    fake->heldElsewhere.clear();
    center->setEnabled(false);
    center->setEnabled(true);
    EXPECT_EQ(fake->registered.size(), 2u);
    fake->press(kCtrlAltSpace);
    EXPECT_EQ(target.calls, std::vector<KeyCombo>{kCtrlAltSpace});
}

TEST_F(HotKeyCenterTest, TheActionMayRemoveItsHotKeyAndAGoneTargetIsNotCalled)
{
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    // Removes the entry while its own press is being delivered, so the centre must not rely on
    // that entry once the action has run.
    target.onHit = [this] { center->removeHotKey(kName); };
    fake->press(kSuperShiftC);
    EXPECT_EQ(target.calls.size(), 1u);
    EXPECT_TRUE(center->allNames().isEmpty());

    // The target is destroyed while its hot key is still in the table, so the centre has to notice
    // by itself that nobody is left to call.
    auto gone = std::make_unique<Target>();
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, gone.get(), "hit"));
    gone.reset();
    fake->press(kSuperShiftC); // must not crash
}

TEST_F(HotKeyCenterTest, AMissingParameterIsLoggedAsAnAssertionAndRefused)
{
    struct Case {
        const char *name;
        QString hotKeyName;
        QObject *target;
        const char *action;
        const char *condition;
    };
    // Each case leaves out one parameter and keeps the others valid, so the logged condition has
    // to name exactly that one.
    const Case cases[] = {
        {"no name", QString(), &target, "hit", "name != nil"},
        {"no target", kName, nullptr, "hit", "target != nil"},
        {"no action", kName, &target, nullptr, "action != nil"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const bool added = center->addHotKey(c.hotKeyName, kSuperShiftC, c.target, c.action);
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_FALSE(added);
        EXPECT_TRUE(center->allNames().isEmpty());
        EXPECT_EQ(fake->registrations, 0);
        // The part up to the first fixed text is left open because it holds the time and pid, and
        // the source line is matched as plain digits so that edits to the centre do not break the
        // test. The condition is escaped to be matched literally.
        const QRegularExpression line(
            QStringLiteral("^.*\\] \\*\\*\\* Assertion failure in -\\[HotKeyCenter "
                           "addHotKey:combo:target:action:\\], "
                           "AppServices/Hotkeys/HotKeyCenter:\\d+ "
                           "Invalid parameter not satisfying: %1\\n$")
                .arg(QRegularExpression::escape(QLatin1String(c.condition))));
        EXPECT_TRUE(line.match(log).hasMatch()) << log.toStdString();
    }
}

} // namespace

#include "hotkeys_center.moc"
