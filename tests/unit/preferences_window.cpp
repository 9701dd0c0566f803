// SPDX-License-Identifier: MIT
// Marvane's preferences window offscreen, over a process window and its
// shell, with the hot key centre on a fake registration: what each page
// shows for the stored settings, what each control stores, and what the
// hot key, the corner and closing the window do to the rest of Marvane.
#include "support/ProcessWindowFixture.h"

#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyComboAdditions.h"
#include "AppServices/Hotkeys/KeyComboPanel.h"
#include "MarvyCorner/MarvyCornerCtrl.h"
#include "Preferences/PreferencesController.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessWindow.h"
#include "Tray/MarvaneTrayIcon.h"
#include "app-services/OrbAlertPanel.h"
#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "app-services/OrbSplashCtrl.h"
#include "core/Engine.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ScreenGeometry.h"
#include "interface/OrbResizableWindowView.h"
#include "interface/OrbTabToolbarWindow.h"
#include "interface/OrbTabToolbarWindowItem.h"
#include "support/FakeHotKeyBackend.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedSeams.h"
#include "support/UrlCatcher.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace {
// These keys must match the names the settings are stored under; the tests use them both to
// prepare the store and to look at it behind the controls' backs.
const QString kCorner = QStringLiteral("SmallWindowCornerPosition");
const QString kAnimate = QStringLiteral("AnimateOpeningWindow");
const QString kHotkey = QStringLiteral("openWindowHotkey");
const QString kHotkeyEnabled = QStringLiteral("openWindowHotkeyEnabled");
const QString kHeldText = QStringLiteral("Another application uses this key combination.");
const KeyCombo kSuperShiftC(54, cmdKey | shiftKey);
const KeyCombo kCtrlAltSpace(65, controlKey | optionKey);

// On the box's indicator: a wide box takes no click beyond its text.
void clickBox(QAbstractButton *box)
{
    // A click takes the button's full mouse path and so emits clicked, which setChecked() would
    // not do.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}
} // namespace

// Counts the introducing page's close callback.
class PageCloseCounter : public QObject
{
    Q_OBJECT
public:
    int closed = 0;
public slots:
    // Only the number of calls matters, so the argument is ignored.
    void introducingPageClosed(QObject *) { ++closed; }
};

// Runs the real preferences controller against a live process window and shell, with the outside
// replaced: a fake takes hot key registrations, the screen has a fixed size and settings live in a
// temporary folder. Tests work the controls and then look at the store, the fake and the shell.
// Much of what they touch is shared by the whole process, which is why TearDown puts so much back.
class PreferencesWindowTest : public ProcessWindowFixture
{
protected:
    void SetUp() override
    {
        ProcessWindowFixture::SetUp();
        ASSERT_TRUE(config_.isValid());
        // Programs that follow the XDG base directory standard look here for per-user settings, so
        // this keeps the tests away from the real ones. It is set before the shell starts.
        configHome_.emplace("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        OrbApp::resetForTesting();
        auto owned = std::make_unique<FakeHotKeyBackend>();
        // A borrowed pointer, taken before ownership moves into backend_. It must not be used once
        // TearDown has reset that.
        fake = owned.get();
        backend_.emplace(std::move(owned));
        // Read through a lambda at each question, so a test can switch localOnly after SetUp and
        // the next registration sees it.
        localOnly_.emplace([this] { return localOnly; });
        screen_.emplace(screen, screen.height());

        // Gives back the shell, which TearDown deletes, and sets window to the process window
        // under it.
        shell = startShell(window);
        ASSERT_NE(shell, nullptr);
        // Counts the requests to open the process window. Tests set openPosted to 0 just before
        // the step they measure, because preparing the windows may post as well.
        nc->addObserver(&observer_, MV_OPEN_PROCESSES_WINDOW,
                        [this](const Notification &) { ++openPosted; });
    }
    void TearDown() override
    {
        // The observer goes first, since its lambda holds this and the steps below close and
        // destroy windows.
        nc->removeObserver(&observer_);
        // The controller goes while the shell and the fake registration are still there. The hot
        // keys follow, because the centre is shared and would carry them into the next test, and
        // only then is the fake taken away.
        OrbPreferencesCtrl::resetForTesting();
        HotKeyCenter *center = HotKeyCenter::sharedCenter();
        for (const QString &name : center->allNames())
            center->removeHotKey(name);
        center->setEnabled(true);
        backend_.reset();
        localOnly_.reset();
        delete shell;
        ctrl.reset();
        screen_.reset();
        OrbApp::resetForTesting();
        configHome_.reset();
        ProcessWindowFixture::TearDown();
    }

    // Opens the one shared controller or brings it back. Until TearDown resets it, a second call
    // works on the same object, so tests may go on using a pointer from an earlier call.
    PreferencesController *open()
    {
        PreferencesController *p = OrbPreferencesCtrl::openPreferences<PreferencesController>();
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Switching pages is not instant, so this waits up to two seconds for the page to become the
    // central widget. The index follows the toolbar: 0 General, 1 Process Window, 2 Advanced, 3
    // Rules. On a timeout only this helper returns; the calling test goes on.
    static void choosePage(PreferencesController *p, int index)
    {
        OrbTabToolbarWindow *w = p->preferencesWindow();
        w->enableTabAtIndex(index);
        QWidget *page = w->infoTabs().at(index)->tabView();
        ASSERT_TRUE(spinUntil([&] { return w->centralWidget() == page; }, 2000));
    }
    // Once the key combination panel runs modally, `inside` runs in its loop.
    void whileThePanelRuns(std::function<void(KeyComboPanel *)> inside)
    {
        // Has to be called before the click that opens the panel, because that click blocks in the
        // panel's own event loop. The timer keeps firing inside that loop, which is how the
        // callback gets its turn.
        auto *poll = new QTimer(&observer_);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, inside = std::move(inside)] {
            KeyComboPanel *panel = KeyComboPanel::sharedPanel();
            // The panel may not exist yet, or exist without being modal; the next tick looks
            // again.
            if (!panel || QApplication::activeModalWidget() != panel->window())
                return;
            // Stopped before the callback, so that it runs once even if the callback spins an
            // event loop. The deletion is deferred because the connection owns the lambda that is
            // running right now.
            poll->stop();
            poll->deleteLater();
            inside(panel);
        });
        poll->start();
    }
    // Gives the value as text, so callers convert it themselves; a missing key comes back empty.
    QString storedText(const QString &key) const
    {
        // What another reader of the file sees: written at once, not later.
        QSettings file(ud->filePath(), QSettings::IniFormat);
        return file.value(key).toString();
    }

    // The guards are optionals so that SetUp can create them at the right moment and TearDown can
    // undo them in an order of its own, not in the reverse order of declaration.
    QTemporaryDir config_;
    std::optional<ScopedEnvironment> configHome_;
    std::optional<ScopedHotKeyBackend> backend_;
    std::optional<ScopedHotKeysLocalOnly> localOnly_;
    std::optional<ScopedScreen> screen_;
    // A fixed size makes positions predictable; the corner test's expected coordinates depend on
    // it.
    const QRectF screen{0, 0, 1280, 854};
    FakeHotKeyBackend *fake = nullptr;
    bool localOnly = false;
    ProcessWindow *window = nullptr;
    GUIController *shell = nullptr;
    // Stands for this fixture as an observer and is the parent of the polling timers, so a timer
    // whose panel never appeared is destroyed with the fixture.
    QObject observer_;
    int openPosted = 0;
};

TEST_F(PreferencesWindowTest, FreshUserSeesTheDefaultsOnEveryPage)
{
    PreferencesController *p = open();
    OrbTabToolbarWindow *w = p->preferencesWindow();
    // Fatal, because the checks below index into the labels and pages.
    ASSERT_EQ(w->infoTabs().size(), 4);
    const QStringList labels = w->toolbarDefaultItemIdentifiers();
    // The order matters beyond looks: choosePage() and the page numbers in the other tests count
    // along this list.
    EXPECT_EQ(labels, (QStringList{"General", "Process Window", "Advanced", "Rules"}));
    EXPECT_EQ(GENERAL_LABEL, labels[0]);
    EXPECT_EQ(PROCESS_WINDOW_LABEL, labels[1]);
    EXPECT_EQ(ADVANCED_LABEL, labels[2]);
    EXPECT_EQ(RULES_LABEL, labels[3]);
    for (OrbTabToolbarWindowItem *item : w->infoTabs())
        EXPECT_FALSE(item->icon().isNull()) << item->label().toStdString();
    EXPECT_EQ(p->generalView()->objectName(), QStringLiteral("generalView"));
    EXPECT_EQ(p->processWindowView()->objectName(), QStringLiteral("processWindowView"));
    EXPECT_EQ(p->advancedView()->objectName(), QStringLiteral("advancedView"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Marvane Preferences: General"));

    EXPECT_EQ(p->cornerPosition()->checkedId(), int(BottomLeft));
    EXPECT_TRUE(p->openSplashAtStartup()->isChecked());
    EXPECT_FALSE(p->loadAppAtLogin()->isChecked());
    EXPECT_FALSE(p->checkAutomaticallyForUpdates()->isChecked());

    EXPECT_TRUE(p->alwaysAskBeforeKill()->isChecked());
    EXPECT_FALSE(p->animateWindowProcesses()->isChecked()) << "no slide until it is turned on";
    EXPECT_FALSE(p->enableShowWindowHotkeyButton()->isChecked());
    EXPECT_FALSE(p->showWindowHotkeyField()->isEnabled());
    EXPECT_FALSE(p->setHotkeyForShowWinButton()->isEnabled());
    // With the switch off, neither the centre nor the fake may hold anything: opening the window
    // registers nothing by itself.
    EXPECT_TRUE(HotKeyCenter::sharedCenter()->allNames().isEmpty());
    EXPECT_TRUE(fake->registered.empty());
    // Asks relative to its page, since General is the page on show. Plain isVisible() would be
    // false for anything on a hidden page and prove nothing.
    EXPECT_FALSE(p->hotkeyMessageField()->isVisibleTo(p->processWindowView()));

    // Exact comparison works although the coefficients are floats, because QDoubleSpinBox rounds
    // to its number of decimals: 0.2f comes back as 0.2.
    EXPECT_EQ(p->updateWindowStepper()->value(), 0.2);
    EXPECT_EQ(p->cpuStepper()->value(), 0.1);
    EXPECT_EQ(p->memoryStepper()->value(), 5.0);
    ASSERT_NE(p->updateWindowField(), nullptr);
    EXPECT_EQ(p->updateWindowField()->objectName(), QStringLiteral("updateWindowField"));
    // Only the beginning is compared, which leaves room for a unit after the number.
    EXPECT_TRUE(p->updateWindowField()->text().startsWith(QStringLiteral("0.20")));
    // Looking wrote nothing.
    for (const QString &key : {kAnimate, kCorner, key_DisplayValue_Coef})
        EXPECT_FALSE(ud->hasStoredObjectForKey(key)) << key.toStdString();
}

TEST_F(PreferencesWindowTest, HotKeyBoxRegistersTheStoredCombinationAndSaysWhyItCannotBeGlobal)
{
    // Separates what is stored from what the system accepts. The field shows the stored
    // combination in each row that has one, while registered lists only what reached the fake.
    // Rows that set heldElsewhere or cannotTake need a stored combination, because the loop
    // dereferences it.
    struct Case {
        const char *name;
        std::optional<KeyCombo> stored;
        bool heldElsewhere;
        bool cannotTake;
        bool localOnly;
        std::vector<KeyCombo> registered;
        QString field;
        QString message; // empty: none shown
    };
    const QString localOnlyText = QStringLiteral(
        "The hot key cannot be global in this session: the desktop offers no global shortcuts.");
    const Case cases[] = {
        {"stored combination",
         kSuperShiftC,
         false,
         false,
         false,
         {kSuperShiftC},
         kSuperShiftC.userDisplayRep(),
         {}},
        // The cleared combination is handed over but never reaches the system.
        {"nothing stored", std::nullopt, false, false, false, {}, QStringLiteral("none"), {}},
        {"held by another application",
         kSuperShiftC,
         true,
         false,
         false,
         {},
         kSuperShiftC.userDisplayRep(),
         kHeldText},
        {"a key the desktop cannot take",
         kSuperShiftC,
         false,
         true,
         false,
         {},
         kSuperShiftC.userDisplayRep(),
         QStringLiteral("The desktop's global shortcuts cannot take this key.")},
        {"Wayland without global shortcuts",
         kSuperShiftC,
         false,
         false,
         true,
         {kSuperShiftC},
         kSuperShiftC.userDisplayRep(),
         localOnlyText},
    };
    // One window serves all the rows. Each row switches the box on and off again, so the next one
    // starts with it clear and nothing registered.
    PreferencesController *p = open();
    choosePage(p, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that the row with nothing stored does not inherit the combination of
        // the row before it.
        ud->removeObjectForKey(kHotkey);
        if (c.stored)
            setKeyCombo(*ud, *c.stored, kHotkey);
        fake->heldElsewhere.clear();
        if (c.heldElsewhere)
            fake->heldElsewhere.push_back(*c.stored);
        fake->cannotTake.clear();
        if (c.cannotTake)
            fake->cannotTake.push_back(*c.stored);
        localOnly = c.localOnly;

        clickBox(p->enableShowWindowHotkeyButton());
        ASSERT_TRUE(p->enableShowWindowHotkeyButton()->isChecked());
        EXPECT_TRUE(ud->boolForKey(kHotkeyEnabled));
        EXPECT_TRUE(p->showWindowHotkeyField()->isEnabled());
        EXPECT_TRUE(p->setHotkeyForShowWinButton()->isEnabled());
        // The centre knows the name even where the registration was refused; the next line tells
        // whether the combination really got through.
        EXPECT_EQ(HotKeyCenter::sharedCenter()->allNames(), QStringList{kHotkey});
        EXPECT_EQ(fake->combos(), c.registered);
        EXPECT_EQ(p->showWindowHotkeyField()->text(), c.field);
        EXPECT_EQ(p->hotkeyMessageField()->isVisible(), !c.message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(p->hotkeyMessageField()->text(), c.message);
        }

        clickBox(p->enableShowWindowHotkeyButton());
        EXPECT_FALSE(ud->boolForKey(kHotkeyEnabled));
        // Switching off writes an explicit false and does not remove the key, so the user's choice
        // differs from never having chosen.
        EXPECT_TRUE(ud->hasStoredObjectForKey(kHotkeyEnabled));
        EXPECT_TRUE(HotKeyCenter::sharedCenter()->allNames().isEmpty());
        EXPECT_TRUE(fake->registered.empty());
        EXPECT_FALSE(p->showWindowHotkeyField()->isEnabled());
        EXPECT_FALSE(p->setHotkeyForShowWinButton()->isEnabled());
        EXPECT_EQ(p->showWindowHotkeyField()->text(), c.field) << "the field keeps its text";
        EXPECT_FALSE(p->hotkeyMessageField()->isVisible());
    }
}

TEST_F(PreferencesWindowTest, HotKeyPageSaysWhereTheKeyIsRegisteredAndWhetherItIsGlobal)
{
    using R = HotKeyCenter::Registration;
    // The place the fake reports for its registration, the desktop name in the environment, and
    // the sentence the page should then show.
    struct Case {
        const char *name;
        R where;
        const char *desktop;
        QString scope;
    };
    const Case cases[] = {
        {"X11 session", R::X11Grab, nullptr,
         QStringLiteral("Global: registered with the X server.")},
        {"KDE's portal", R::Portal, "KDE",
         QStringLiteral("Global: registered with the desktop's shortcuts (KDE).")},
        {"GNOME's keybindings", R::GnomeShortcut, "GNOME",
         QStringLiteral("Global: GNOME keyboard shortcut. Setting the hot key here adds it to "
                        "GNOME's Keyboard settings as a custom shortcut that runs \"marvane "
                        "toggle\"; switching it off here removes it.")},
        {"X11 grab under Wayland", R::X11GrabWhileFocused, nullptr,
         QStringLiteral("Only while an X11 application has focus (an X11 key grab).")},
    };
    setKeyCombo(*ud, kSuperShiftC, kHotkey);
    PreferencesController *p = open();
    choosePage(p, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one row and puts the old value back at its end. Rows without a desktop pass an
        // empty value, so the name of the session running the tests cannot slip in.
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP",
                                  c.desktop ? QByteArray(c.desktop) : QByteArray());
        // Set before the click, since the registration that follows is what reports it.
        fake->where = c.where;
        clickBox(p->enableShowWindowHotkeyButton());
        ASSERT_TRUE(p->enableShowWindowHotkeyButton()->isChecked());
        EXPECT_TRUE(p->hotkeyScopeField()->isVisible());
        EXPECT_EQ(p->hotkeyScopeField()->text(), c.scope);
        // The second click takes the key away, which both hides the scope text and makes the next
        // row register anew with its own place.
        clickBox(p->enableShowWindowHotkeyButton());
        EXPECT_FALSE(p->hotkeyScopeField()->isVisible());
    }
    // Not registered: the message says why, the scope nothing.
    fake->where = R::X11Grab;
    fake->heldElsewhere.push_back(kSuperShiftC);
    clickBox(p->enableShowWindowHotkeyButton());
    EXPECT_TRUE(p->hotkeyMessageField()->isVisible());
    EXPECT_FALSE(p->hotkeyScopeField()->isVisible());
}

TEST_F(PreferencesWindowTest, ChosenCombinationTogglesTheWindowAndCancelChangesNothing)
{
    // With the slide off, showing and hiding need no waiting, so visibility can be checked right
    // after each key press.
    ud->setBool(false, kAnimate);
    ud->setBool(true, kHotkeyEnabled);
    setKeyCombo(*ud, kSuperShiftC, kHotkey);
    PreferencesController *p = open();
    choosePage(p, 1);
    // The switch and the combination were stored before the window opened, so the key must already
    // be registered without a click on the box.
    ASSERT_EQ(fake->combos(), std::vector<KeyCombo>{kSuperShiftC});

    // Cancel: another combination was captured, none of it is taken.
    whileThePanelRuns([](KeyComboPanel *panel) {
        panel->setKeyCombo(kCtrlAltSpace);
        panel->cancel();
    });
    // The click comes back only after the panel has closed, so the checks below already see the
    // outcome of the callback.
    clickBox(p->setHotkeyForShowWinButton());
    EXPECT_EQ(p->showWindowHotkeyField()->text(), kSuperShiftC.userDisplayRep());
    EXPECT_EQ(fake->combos(), std::vector<KeyCombo>{kSuperShiftC});
    EXPECT_EQ(HotKeyCenter::sharedCenter()->keyComboForName(kHotkey), kSuperShiftC);
    // Four places could have picked up the cancelled combination: the field, the fake, the centre
    // and the store. All still hold the old one.
    EXPECT_EQ(keyComboForKey(*ud, kHotkey), kSuperShiftC);

    // OK: shown, registered in place of the old one, stored.
    whileThePanelRuns([](KeyComboPanel *panel) {
        panel->setKeyCombo(kCtrlAltSpace);
        panel->ok();
    });
    clickBox(p->setHotkeyForShowWinButton());
    EXPECT_EQ(p->showWindowHotkeyField()->text(), kCtrlAltSpace.userDisplayRep());
    // The list holds one entry, so the old combination was given up and not kept beside the new
    // one.
    EXPECT_EQ(fake->combos(), std::vector<KeyCombo>{kCtrlAltSpace});
    EXPECT_EQ(keyComboForKey(*ud, kHotkey), kCtrlAltSpace);
    EXPECT_FALSE(p->hotkeyMessageField()->isVisible());

    // The new combination toggles the process window.
    shell->hideMarvane();
    // Simulates the key going down. The first press shows the window hidden above, the second
    // hides it again.
    fake->press(kCtrlAltSpace);
    EXPECT_TRUE(shell->isMarvaneVisible());
    fake->press(kCtrlAltSpace);
    EXPECT_FALSE(shell->isMarvaneVisible());

    // One another application holds: said on the page.
    fake->heldElsewhere.push_back(kSuperShiftC);
    whileThePanelRuns([](KeyComboPanel *panel) {
        panel->setKeyCombo(kSuperShiftC);
        panel->ok();
    });
    clickBox(p->setHotkeyForShowWinButton());
    // A refused combination leaves nothing registered; the previous one does not come back in its
    // place.
    EXPECT_TRUE(fake->registered.empty());
    EXPECT_TRUE(p->hotkeyMessageField()->isVisible());
    EXPECT_EQ(p->hotkeyMessageField()->text(), kHeldText);
}

TEST_F(PreferencesWindowTest, StepperChangeIsStoredAndWrittenOutAtOnce)
{
    // The three steppers behave alike, so each row names its control, the global coefficient it
    // drives, the key it is stored under and a value to set.
    struct Case {
        const char *name;
        std::function<QDoubleSpinBox *(PreferencesController *)> stepper;
        const float *coefficient;
        QString key;
        double value;
        QString fieldStart;
    };
    const Case cases[] = {
        {"display", [](PreferencesController *p) { return p->updateWindowStepper(); },
         &displaySliderCoefficient, key_DisplayValue_Coef, 0.5, QStringLiteral("0.50")},
        {"processor", [](PreferencesController *p) { return p->cpuStepper(); },
         &cpuSliderCoefficient, key_CpuValue_Coef, 0.35, QStringLiteral("0.35")},
        {"memory", [](PreferencesController *p) { return p->memoryStepper(); },
         &memorySliderCoefficient, key_MemoryValue_Coef, 12.5, QStringLiteral("12.5")},
    };
    PreferencesController *p = open();
    choosePage(p, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDoubleSpinBox *stepper = c.stepper(p);
        stepper->setValue(c.value);
        EXPECT_FLOAT_EQ(*c.coefficient, float(c.value));
        EXPECT_TRUE(stepper->text().startsWith(c.fieldStart)) << stepper->text().toStdString();
        // Checked with no wait and without closing the window: the change must be in the settings
        // right after the value is set.
        EXPECT_FLOAT_EQ(storedText(c.key).toFloat(), float(c.value));

        // From the keyboard: one step up.
        stepper->setFocus();
        // A key press takes the path of a user's input, where setValue() is a call from code. The
        // result is the value above plus the spin box's own single step.
        QTest::keyClick(stepper, Qt::Key_Up);
        EXPECT_FLOAT_EQ(*c.coefficient, float(c.value + stepper->singleStep()));
        EXPECT_FLOAT_EQ(storedText(c.key).toFloat(), float(c.value + stepper->singleStep()));

        // 0 and below are refused: the stepper stops above them.
        stepper->setValue(0.0);
        EXPECT_GT(*c.coefficient, 0.0f);
        EXPECT_FLOAT_EQ(*c.coefficient, float(stepper->minimum()));
        stepper->setValue(-3.0);
        EXPECT_FLOAT_EQ(*c.coefficient, float(stepper->minimum()));
    }
    // Only the steps were written: the periods are the timer pop-up's.
    EXPECT_FALSE(ud->hasStoredObjectForKey(key_DisplayValue));
}

TEST_F(PreferencesWindowTest, StoredStepOfZeroOrLessReadsAsTheDefault)
{
    struct Case {
        const char *name;
        QVariant stored;
    };
    // Stored values a hand-edited file might hold. The word "fast" is not a number, and Qt's
    // conversion gives 0 for it.
    const Case cases[] = {{"zero", 0.0}, {"negative", -2.5}, {"not a number", "fast"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ud->setObject(c.stored, key_DisplayValue_Coef);
        ud->setObject(c.stored, key_MemoryValue_Coef);
        // A temporary controller is enough here: what it loads ends up in the global coefficients,
        // which the pages then show and the checks below read.
        AppController().loadPreferences();
        PreferencesController *p = open();
        EXPECT_EQ(p->updateWindowStepper()->value(), 0.2);
        EXPECT_EQ(p->memoryStepper()->value(), 5.0);
        EXPECT_FLOAT_EQ(displaySliderCoefficient, 0.2f);
        EXPECT_FLOAT_EQ(memorySliderCoefficient, 5.0f);
        // Closed so that the next row goes through a fresh opening and shows what that row loaded.
        p->preferencesWindow()->close();
    }
}

TEST_F(PreferencesWindowTest, RestoreSetsTheStepsBackAndRefreshesThePages)
{
    PreferencesController *p = open();
    choosePage(p, 2);
    // All three values differ from their defaults, so a restore that missed one would be noticed.
    p->updateWindowStepper()->setValue(1.0);
    p->cpuStepper()->setValue(2.0);
    p->memoryStepper()->setValue(30.0);
    // Changed elsewhere meanwhile: the restore's refresh shows it.
    OrbSetAlertVisible(QStringLiteral("alwaysAskB4Killing"), false);

    // Found by its object name, since the controller has no accessor for it; renaming the button
    // breaks this lookup and the one in the Tab test.
    auto *restore = p->advancedView()->findChild<QPushButton *>(
        QStringLiteral("restoreIncrementalValuesButton"));
    ASSERT_NE(restore, nullptr);
    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_FLOAT_EQ(displaySliderCoefficient, 0.2f);
    EXPECT_FLOAT_EQ(cpuSliderCoefficient, 0.1f);
    EXPECT_FLOAT_EQ(memorySliderCoefficient, 5.0f);
    EXPECT_EQ(p->updateWindowStepper()->value(), 0.2);
    EXPECT_EQ(p->cpuStepper()->value(), 0.1);
    EXPECT_EQ(p->memoryStepper()->value(), 5.0);
    EXPECT_FLOAT_EQ(storedText(key_DisplayValue_Coef).toFloat(), 0.2f);
    EXPECT_FLOAT_EQ(storedText(key_CpuValue_Coef).toFloat(), 0.1f);
    EXPECT_FLOAT_EQ(storedText(key_MemoryValue_Coef).toFloat(), 5.0f);
    // This box sits on another page than the button, which shows that the restore refreshes more
    // than the page in front.
    EXPECT_FALSE(p->alwaysAskBeforeKill()->isChecked());
}

TEST_F(PreferencesWindowTest, KillAndSlideBoxesStoreTheirStateAndFollowTheStoreWhenShown)
{
    PreferencesController *p = open();
    choosePage(p, 1);
    const QString killKey = QStringLiteral("alwaysAskB4Killing");
    // Clicked twice, so both directions are seen to reach the store and the box ends as it began.
    clickBox(p->alwaysAskBeforeKill());
    EXPECT_FALSE(OrbIsAlertVisible(killKey));
    clickBox(p->alwaysAskBeforeKill());
    EXPECT_TRUE(OrbIsAlertVisible(killKey));

    clickBox(p->animateWindowProcesses());
    EXPECT_TRUE(ud->hasStoredObjectForKey(kAnimate));
    EXPECT_TRUE(ud->boolForKey(kAnimate));
    clickBox(p->animateWindowProcesses());
    EXPECT_FALSE(ud->boolForKey(kAnimate));
    // The shell reads it at each show: this one does not slide.
    shell->hideMarvane();
    // An earlier slide may still be running. Waiting for it makes the check after showMarvane()
    // speak about that show alone.
    ASSERT_TRUE(spinUntil([&] { return !window->isSliding(); }, 2000));
    shell->showMarvane();
    EXPECT_FALSE(window->isSliding());

    // The kill sheet's own box, ticked while the window was closed.
    p->preferencesWindow()->close();
    OrbSetAlertVisible(killKey, false);
    // The returned pointer is not needed: p is the same controller, and opening it again must read
    // the box's state anew.
    open();
    EXPECT_FALSE(p->alwaysAskBeforeKill()->isChecked());
}

TEST_F(PreferencesWindowTest, TheSlideBoxShowsTheStoredSwitchReadAsEverySwitchIs)
{
    struct Case {
        const char *name;
        QVariant stored;
        bool ticked;
    };
    const Case cases[] = {
        {"no", QStringLiteral("no"), false},       {"off", QStringLiteral("off"), false},
        {"false", QStringLiteral("false"), false}, {"0", QStringLiteral("0"), false},
        {"yes", QStringLiteral("yes"), true},      {"true", QStringLiteral("true"), true},
        {"1", QStringLiteral("1"), true},
    };
    PreferencesController *p = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ud->setObject(c.stored, kAnimate);
        // Nothing watches the store here; update() is what carries the value into the box, so it
        // has to follow each change.
        p->update();
        EXPECT_EQ(p->animateWindowProcesses()->isChecked(), c.ticked);
    }
}

TEST_F(PreferencesWindowTest, ChosenWhileOpenEveryPageShowsWhatIsStoredNow)
{
    QAction *command =
        shell->applicationMenu()->findChild<QAction *>(QStringLiteral("preferences"));
    ASSERT_NE(command, nullptr);
    // The first trigger opens the window; the second, further down, finds it open and must still
    // refresh the controls.
    command->trigger();
    auto *p = qobject_cast<PreferencesController *>(OrbPreferencesCtrl::preferencesSingleton());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->preferencesWindow()->isVisible());
    ASSERT_EQ(p->cornerPosition()->checkedId(), int(BottomLeft));

    // Changed behind the open window's back: a hand-edited file read
    // again, the kill sheet's own box, the step sizes.
    ud->setInteger(TopRight, kCorner);
    ud->setBool(true, kAnimate);
    OrbSetAlertVisible(QStringLiteral("alwaysAskB4Killing"), false);
    displaySliderCoefficient = 0.5f;
    command->trigger();
    EXPECT_TRUE(p->preferencesWindow()->isVisible());
    EXPECT_EQ(p->cornerPosition()->checkedId(), int(TopRight));
    EXPECT_TRUE(p->animateWindowProcesses()->isChecked());
    EXPECT_FALSE(p->alwaysAskBeforeKill()->isChecked());
    EXPECT_EQ(p->updateWindowStepper()->value(), 0.5);
    // The coefficient is a global that outlives this test, so the default goes back for the next
    // one.
    displaySliderCoefficient = 0.2f;
}

TEST_F(PreferencesWindowTest, ShowAllBringsBackWhatHideMarvaneHid)
{
    ud->setBool(false, kAnimate);
    OrbAppSteps steps;
    // Without these steps the facade would have no introducing page to offer.
    OrbInstallSplashAndIntroducingPageSteps(steps);
    OrbApp::setSteps(std::move(steps));
    // A failed lookup returns from the lambda only. The test goes on, and the checks after the
    // call show what did not happen.
    auto command = [this](const char *name) {
        QAction *a = shell->applicationMenu()->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    };
    shell->hideMarvane();
    PreferencesController *p = open();
    QWidget *prefs = p->preferencesWindow();
    OrbIntroducingPage::showBrindlemoorIntroducingPage();
    OrbIntroducingPage *intro = OrbIntroducingPage::sharedPage();
    ASSERT_TRUE(intro && intro->pageWindow());
    // Becomes null if the window is destroyed, which is how the check after showAll tells a page
    // that was only hidden from one that was deleted.
    QPointer<QWidget> page = intro->pageWindow();
    PageCloseCounter counter;
    intro->setDelegate(&counter);
    MarvyCornerCtrl *image = MarvyCornerCtrl::sharedMarvyCornerCtrl();
    ASSERT_NE(image, nullptr);
    shell->showMarvane();
    // Reset only now, after the opening and showing above, so that the count covers the hide
    // command alone.
    openPosted = 0;

    command("hideMV");
    EXPECT_FALSE(prefs->isVisible());
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(window->isVisible()) << "the process window cannot hide";
    EXPECT_TRUE(image->marvyWindow()->isVisible()) << "nor can the corner image";
    // Hidden is not closed: nobody is told of a close.
    EXPECT_EQ(counter.closed, 0);
    EXPECT_EQ(openPosted, 0);

    command("showAll");
    EXPECT_TRUE(prefs->isVisible());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    // Closed by the user now, each page tells as it always does.
    shell->hideMarvane();
    page->close();
    EXPECT_EQ(counter.closed, 1);
    prefs->close();
    EXPECT_EQ(openPosted, 1);

    // A window its own command brought back, and closed since, stays shut.
    p = open();
    command("hideMV");
    // Takes the window out of what the hide command remembered: it was brought back on its own and
    // then closed, so showAll has no claim on it any more.
    p = open();
    p->preferencesWindow()->close();
    command("showAll");
    EXPECT_FALSE(p->preferencesWindow()->isVisible());
}

TEST_F(PreferencesWindowTest, ClosingBringsBackTheProcessWindowOnlyWhenItIsHidden)
{
    // posted is the number of open requests one close should cause: 1 when the process window was
    // hidden, 0 when it was already on show.
    struct Case {
        const char *name;
        bool shown;
        int posted;
    };
    const Case cases[] = {{"hidden", false, 1}, {"shown", true, 0}};
    ud->setBool(false, kAnimate);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden in both rows first, so the starting state does not depend on how the previous row
        // ended.
        shell->hideMarvane();
        if (c.shown)
            shell->showMarvane();
        PreferencesController *p = open();
        openPosted = 0;
        p->preferencesWindow()->close();
        EXPECT_EQ(openPosted, c.posted);
        // Holds in both rows, for different reasons: in the hidden one the request brought the
        // window back, in the other it was never away.
        EXPECT_TRUE(shell->isMarvaneVisible());
        // Closing what is already closed brings nothing back.
        p->preferencesWindow()->close();
        // The count is not reset before the second close, so an extra request would show up as one
        // too many.
        EXPECT_EQ(openPosted, c.posted);
    }
}

TEST_F(PreferencesWindowTest, ChoosingACornerMovesTheCornerImageAndTheShownWindowAtOnce)
{
    ud->setBool(false, kAnimate);
    MarvyCornerCtrl *corner = MarvyCornerCtrl::sharedMarvyCornerCtrl();
    ASSERT_NE(corner, nullptr);
    shell->hideMarvane();
    shell->showMarvane();
    PreferencesController *p = open();

    auto *topRight = p->generalView()->findChild<QRadioButton *>(QStringLiteral("topRightCell"));
    ASSERT_NE(topRight, nullptr);
    // Aims near the right edge, where clickBox() would aim at the left.
    QTest::mouseClick(topRight, Qt::LeftButton, {},
                      QPoint(topRight->width() - 6, topRight->height() / 2));
    EXPECT_EQ(ud->integerForKey(kCorner), int(TopRight));
    EXPECT_EQ(corner->position(), int(TopRight));
    const auto origin = MarvyCornerCtrl::cornerOrigin(TopRight, {32, 32}, screen);
    ASSERT_TRUE(origin);
    // cornerOrigin() and Qt's window geometry use different coordinates, so the 32 by 32 image
    // rectangle is converted before the two are compared.
    EXPECT_EQ(ScreenGeometry::toQt(QRectF(*origin, QSizeF(32, 32))).topLeft().toPoint(),
              corner->marvyWindow()->geometry().topLeft());
    // The shown window may need a moment to reach its new corner, so the frame is read only after
    // it has settled.
    ASSERT_TRUE(spinUntil([&] { return !window->isSliding() && shell->isMarvaneVisible(); }, 2000));
    // Holds for the fixture's 1280 by 854 screen; changing that size means working this point out
    // anew.
    EXPECT_EQ(window->frame().topLeft(), QPointF(780, 532));
    EXPECT_FALSE(shell->cornerHandle(TopRight)->isHidden());

    // Arrow keys move between the cells, as a user without a mouse does.
    p->preferencesWindow()->activateWindow();
    // Key presses depend on focus, and focus on an active window, so the test waits for activation
    // before sending any.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p->preferencesWindow()));
    topRight->setFocus();
    QTest::keyClick(topRight, Qt::Key_Down);
    EXPECT_EQ(ud->integerForKey(kCorner), int(BottomRight));

    // A cell whose tag is no corner changes nothing.
    auto *odd = new QRadioButton(QStringLiteral("odd"), p->generalView());
    // The id 7 lies outside the four corners, 0 to 3. The click reaches the group like any other,
    // yet neither the store nor the image may follow it.
    p->cornerPosition()->addButton(odd, 7);
    odd->show();
    QTest::mouseClick(odd, Qt::LeftButton, {}, QPoint(6, odd->height() / 2));
    EXPECT_EQ(ud->integerForKey(kCorner), int(BottomRight));
    EXPECT_EQ(corner->position(), int(BottomRight));
    p->cornerPosition()->removeButton(odd);
    delete odd;

    // A stored corner outside 0-3 is the default one, as everywhere else.
    ud->setInteger(9, kCorner);
    p->update();
    EXPECT_EQ(p->cornerPosition()->checkedId(), int(BottomLeft));
    // The corner controller is shared between tests, so the default position is put back.
    corner->setPosition(BottomLeft);
}

TEST_F(PreferencesWindowTest, MenuCommandHidesTheProcessWindowAndOpensThePreferences)
{
    ud->setBool(false, kAnimate);
    shell->hideMarvane();
    shell->showMarvane();
    QAction *command =
        shell->applicationMenu()->findChild<QAction *>(QStringLiteral("preferences"));
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    // The command hides the process window itself; the block above made sure that it was showing.
    EXPECT_FALSE(shell->isMarvaneVisible());
    auto *p = qobject_cast<PreferencesController *>(OrbPreferencesCtrl::preferencesSingleton());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->preferencesWindow()->isVisible());
    for (const char *name : {"aboutThisApp", "IntroducingThisApp", "emailTheDeveloper"}) {
        QAction *a = shell->applicationMenu()->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }

    // Pages by their mnemonics, from the keyboard.
    OrbTabToolbarWindow *w = p->preferencesWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // Alt with a letter picks the page whose label carries that mnemonic: P for Process Window, A
    // for Advanced. The switch takes time, hence the wait.
    QTest::keyClick(w, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(spinUntil([&] { return w->centralWidget() == p->processWindowView(); }, 2000));
    QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(spinUntil([&] { return w->centralWidget() == p->advancedView(); }, 2000));

    // Closed, the process window comes back.
    w->close();
    EXPECT_TRUE(shell->isMarvaneVisible());
}

TEST_F(PreferencesWindowTest, AboutIntroducingAndMailCommandsReachTheFacade)
{
    // done tells whether the command had its effect, and hides whether the process window should
    // be gone afterwards.
    struct Case {
        const char *action;
        bool hides; // the process window goes first
        std::function<bool()> done;
    };
    OrbAppSteps steps;
    OrbInstallSplashAndIntroducingPageSteps(steps);
    OrbApp::setSteps(std::move(steps));
    UrlCatcher mailer;
    // Sends mailto addresses to the catcher's open slot, so no mail program starts. The catcher is
    // a local object, and the handler is therefore removed again before the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mailer, "open");
    const Case cases[] = {
        {"aboutThisApp", true, [] { return OrbSplashCtrl::isACreditSplash(); }},
        {"IntroducingThisApp", true,
         [] {
             OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
             return page && page->pageWindow() && page->pageWindow()->isVisible();
         }},
        {"emailTheDeveloper", false,
         [&mailer] {
             // Exactly one address may have been opened. The subject is decoded before the
             // comparison, because its blanks are percent-encoded in the address.
             return mailer.opened.size() == 1 &&
                    mailer.opened[0].scheme() == QLatin1String("mailto") &&
                    QUrlQuery(mailer.opened[0])
                        .queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded)
                        .endsWith(QLatin1String(" - Feedback"));
         }},
    };
    ud->setBool(false, kAnimate);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        shell->hideMarvane();
        shell->showMarvane();
        QAction *command =
            shell->applicationMenu()->findChild<QAction *>(QString::fromLatin1(c.action));
        ASSERT_NE(command, nullptr);
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        // The effects may appear a little later than the trigger, so the condition is polled for
        // up to two seconds.
        EXPECT_TRUE(spinUntil(c.done, 2000));
        EXPECT_EQ(shell->isMarvaneVisible(), !c.hides);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    // Closes what the commands left open, so that neither the page nor the splash reaches the next
    // test.
    if (OrbIntroducingPage *page = OrbIntroducingPage::sharedPage())
        if (page->pageWindow())
            page->pageWindow()->close();
    OrbSplashCtrl::resetForTesting();
}

TEST_F(PreferencesWindowTest, TrayAndFamilyBoxesStoreTheirStateAndShowWhatIsStored)
{
    struct Case {
        const char *name;
        int page;
        // A pointer to the accessor, so one loop can serve boxes on different pages; it is called
        // on p below.
        QCheckBox *(PreferencesController::*box)() const;
        QString key;
        bool fresh; // shown with nothing stored
    };
    const Case cases[] = {
        // No tray on the offscreen platform: off.
        {"tray icon", 0, &PreferencesController::showTrayIcon, key_ShowTrayIcon, false},
        {"child processes", 1, &PreferencesController::freezeChildProcesses,
         key_FreezeChildProcesses, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesController *p = open();
        choosePage(p, c.page);
        QCheckBox *box = (p->*c.box)();
        EXPECT_EQ(box->isChecked(), c.fresh);
        clickBox(box);
        EXPECT_TRUE(ud->hasStoredObjectForKey(c.key));
        // One click turns the starting state round, so the stored value must be the opposite of
        // fresh.
        EXPECT_EQ(ud->boolForKey(c.key), !c.fresh);

        // A change made elsewhere shows at the next opening.
        p->preferencesWindow()->close();
        // Writes the opposite of what the box shows at this point, so the check after reopening
        // can only pass if the box was read from the store again.
        ud->setBool(c.fresh, c.key);
        open();
        EXPECT_EQ(box->isChecked(), c.fresh);
        p->preferencesWindow()->close();
    }
    // The engine reads the box's setting at each stop.
    ud->setBool(false, key_FreezeChildProcesses);
    // Read directly from the engine: the value just stored counts without the preferences window
    // taking part.
    EXPECT_FALSE(Engine::freezeChildProcesses());
}

TEST_F(PreferencesWindowTest, TabReachesEveryControlOfEachPage)
{
    struct Case {
        const char *name;
        int page;
        std::function<QList<QWidget *>(PreferencesController *)> controls;
    };
    const Case cases[] = {
        {"General", 0,
         [](PreferencesController *p) {
             // The four cells are one stop: the arrows move between them.
             return QList<QWidget *>{p->loadAppAtLogin(), p->openSplashAtStartup(),
                                     p->checkAutomaticallyForUpdates(),
                                     p->cornerPosition()->buttons().value(0), p->showTrayIcon()};
         }},
        {"Process Window", 1,
         [](PreferencesController *p) {
             // The last two controls are disabled while the hot key is off, and Tab passes over
             // disabled widgets; this row relies on the switch stored below.
             return QList<QWidget *>{p->alwaysAskBeforeKill(),    p->freezeChildProcesses(),
                                     p->animateWindowProcesses(), p->enableShowWindowHotkeyButton(),
                                     p->showWindowHotkeyField(),  p->setHotkeyForShowWinButton()};
         }},
        {"Advanced", 2,
         [](PreferencesController *p) {
             return QList<QWidget *>{p->updateWindowStepper(), p->cpuStepper(), p->memoryStepper(),
                                     p->advancedView()->findChild<QPushButton *>(
                                         QStringLiteral("restoreIncrementalValuesButton"))};
         }},
    };
    ud->setBool(true, kHotkeyEnabled); // Set… is reachable while the hot key is on
    PreferencesController *p = open();
    OrbTabToolbarWindow *w = p->preferencesWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        choosePage(p, c.page);
        QSet<QWidget *> reached;
        // Twenty presses are far more than the six controls of the fullest row, so the focus
        // travels the whole page wherever it starts.
        for (int i = 0; i < 20; ++i) {
            // The key goes to the widget that has the focus at that moment, or to the window
            // itself when none has it, as just after a page change.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w,
                            Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        for (QWidget *control : c.controls(p)) {
            // Catches an accessor or a lookup by name that came back empty; a null entry would
            // otherwise be dereferenced in the message below.
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
        }
    }
}

#include "preferences_window.moc"
