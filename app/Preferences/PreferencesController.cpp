// SPDX-License-Identifier: MIT
#include "Preferences/PreferencesController.h"

#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyCombo.h"
#include "AppServices/Hotkeys/KeyComboAdditions.h"
#include "AppServices/Hotkeys/KeyComboPanel.h"
#include "Core/AppController.h"
#include "Globals.h"
#include "MarvyCorner/CornerGeometry.h"
#include "MarvyCorner/MarvyCornerCtrl.h"
#include "OrbCode/OrbNamedImage.h"
#include "Preferences/RulesPage.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "Tray/MarvaneTrayIcon.h"
#include "app-services/OrbAlertPanel.h"
#include "core/Engine.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "interface/OrbTabToolbarWindow.h"
#include "interface/OrbTabToolbarWindowItem.h"

#include "ui_PreferencesAdvanced.h"
#include "ui_PreferencesGeneral.h"
#include "ui_PreferencesProcessesWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QString GENERAL_LABEL;
QString PROCESS_WINDOW_LABEL;
QString ADVANCED_LABEL;
QString RULES_LABEL;

namespace {
// All pages share one width, so choosing a page changes only the height.
constexpr int kPageWidth = 440;

std::function<bool()> &hotKeysLocalOnlyCheck()
{
    static std::function<bool()> check;
    return check;
}

// What the centre registered the hot key with; the centre chose it at the
// registration, so asking costs nothing.
HotKeyCenter::Registration hotKeyRegistration()
{
    if (hotKeysLocalOnlyCheck() && hotKeysLocalOnlyCheck()())
        return HotKeyCenter::Registration::X11GrabWhileFocused;
    return HotKeyCenter::sharedCenter()->registration();
}

QString hotKeyScopeText(HotKeyCenter::Registration registration)
{
    using R = HotKeyCenter::Registration;
    switch (registration) {
    case R::X11Grab:
        return NSLocalizedString(QStringLiteral("Global: registered with the X server."));
    case R::X11GrabWhileFocused:
        return NSLocalizedString(
            QStringLiteral("Only while an X11 application has focus (an X11 key grab)."));
    case R::Portal: {
        const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                    .split(QLatin1Char(':'), Qt::SkipEmptyParts)
                                    .value(0);
        return desktop.isEmpty()
                   ? NSLocalizedString(
                         QStringLiteral("Global: registered with the desktop's shortcuts."))
                   : NSLocalizedString(
                         QStringLiteral("Global: registered with the desktop's shortcuts (%1)."))
                         .arg(desktop);
    }
    case R::GnomeShortcut:
        return NSLocalizedString(QStringLiteral(
            "Global: GNOME keyboard shortcut. Setting the hot key here adds it to GNOME's "
            "Keyboard settings as a custom shortcut that runs \"marvane toggle\"; switching it "
            "off here removes it."));
    case R::None:
        break;
    }
    return NSLocalizedString(QStringLiteral("Not global: this session has no global shortcuts."));
}

NotificationCenter *center()
{
    return nc ? nc : NotificationCenter::defaultCenter();
}

// A step size of 0 or less would turn every slider position into a period
// of 0 (which the timers refuse): it reads as the default.
void sanitise(float &coefficient, float fallback)
{
    if (!std::isfinite(coefficient) || coefficient <= 0.0f)
        coefficient = fallback;
}

void setStepper(QDoubleSpinBox *stepper, float value)
{
    const QSignalBlocker quiet(stepper);
    stepper->setValue(double(value));
}

void sizePage(QWidget *page)
{
    page->ensurePolished();
    page->resize(page->sizeHint().expandedTo(QSize(kPageWidth, 0)));
}

// The page's toolbar label with a mnemonic on its letter `at` (the label
// itself stays plain: it is the page's identifier). The toolbar is there
// whatever the page, so its letters must differ from every page's own.
QString withMnemonic(const QString &label, qsizetype at = 0)
{
    if (label.isEmpty())
        return label;
    QString text = label;
    text.insert(std::min(at, text.size() - 1), u'&');
    return text;
}
} // namespace

PreferencesController::PreferencesController() = default;

PreferencesController::~PreferencesController()
{
    if (isWindowLoaded())
        preferencesWindow()->removeEventFilter(this);
}

PreferencesController *PreferencesController::showPreferences()
{
    auto *open = qobject_cast<PreferencesController *>(OrbPreferencesCtrl::preferencesSingleton());
    const bool wasShown = open && open->isWindowLoaded() && open->preferencesWindow()->isVisible();
    PreferencesController *prefs = OrbPreferencesCtrl::openPreferences<PreferencesController>();
    // Showing a window that is up sends no Show event, which is where the
    // pages refresh; the base refreshes only its own boxes.
    if (prefs && wasShown)
        prefs->update();
    return prefs;
}

void PreferencesController::setHotKeysLocalOnlyForTesting(std::function<bool()> check)
{
    hotKeysLocalOnlyCheck() = std::move(check);
}

QString PreferencesController::windowTitlePrefix() const
{
    return NSLocalizedString(QStringLiteral("Marvane Preferences: "));
}

void PreferencesController::loadPages()
{
    GENERAL_LABEL = NSLocalizedString(QStringLiteral("General"));
    PROCESS_WINDOW_LABEL = NSLocalizedString(QStringLiteral("ProcessesWindow"));
    ADVANCED_LABEL = NSLocalizedString(QStringLiteral("Advanced"));
    RULES_LABEL = NSLocalizedString(QStringLiteral("Rules"));

    generalView_ = new QWidget;
    general_ = std::make_unique<Ui::PreferencesGeneral>();
    general_->setupUi(generalView_);
    QWidget *frameworkBoxes = frameworkSettingsView();
    // Its boxes line up with the rest of the page.
    if (QLayout *column = frameworkBoxes->layout())
        column->setContentsMargins(0, 0, 0, 0);
    general_->generalLayout->insertWidget(0, frameworkBoxes);
    cornerPosition_ = general_->cornerPosition;
    // The cell's tag is its corner.
    for (QAbstractButton *cell : cornerPosition_->buttons())
        cornerPosition_->setId(cell, cell->property("tag").toInt());
    connect(cornerPosition_, &QButtonGroup::buttonClicked, this, [this] { cornerMatrixAct(); });
    // Tab from the framework's boxes reaches the corner next.
    QWidget::setTabOrder(checkAutomaticallyForUpdates(), general_->topLeftCell);
    showTrayIcon_ = general_->showTrayIcon;
    connect(showTrayIcon_, &QCheckBox::clicked, this, [this] { showTrayIconAct(); });

    processWindowView_ = new QWidget;
    processesWindow_ = std::make_unique<Ui::PreferencesProcessesWindow>();
    processesWindow_->setupUi(processWindowView_);
    alwaysAskBeforeKill_ = processesWindow_->alwaysAskBeforeKill;
    freezeChildProcesses_ = processesWindow_->freezeChildProcesses;
    animateWindowProcesses_ = processesWindow_->animateWindowProcesses;
    enableShowWindowHotkeyButton_ = processesWindow_->enableShowWindowHotkeyButton;
    showWindowHotkeyField_ = processesWindow_->showWindowHotkeyField;
    setHotkeyForShowWinButton_ = processesWindow_->setHotkeyForShowWinButton;
    hotkeyMessageField_ = processesWindow_->hotkeyMessageField;
    hotkeyMessageField_->setTextFormat(Qt::PlainText);
    hotkeyMessageField_->hide();
    hotkeyScopeField_ = processesWindow_->hotkeyScopeField;
    hotkeyScopeField_->setTextFormat(Qt::PlainText);
    hotkeyScopeField_->hide();
    // A portal that fails after the registration hands the key to the
    // X11 grab: the page says so at once.
    connect(HotKeyCenter::sharedCenter(), &HotKeyCenter::registrationChanged, this, [this] {
        if (enableShowWindowHotkeyButton_->isChecked())
            enableShowWindowHotkey();
    });
    // clicked, not toggled: filling the page sets the boxes without storing.
    connect(alwaysAskBeforeKill_, &QCheckBox::clicked, this, [this] { alwaysAskBeforeKillAct(); });
    connect(freezeChildProcesses_, &QCheckBox::clicked, this,
            [this] { freezeChildProcessesAct(); });
    connect(animateWindowProcesses_, &QCheckBox::clicked, this,
            [this] { animateWindowProcessesAct(); });
    connect(enableShowWindowHotkeyButton_, &QCheckBox::clicked, this,
            [this] { enableShowWindowHotkey(); });
    connect(setHotkeyForShowWinButton_, &QPushButton::clicked, this,
            [this] { setHotkeyForShowWindow(); });

    advancedView_ = new QWidget;
    advanced_ = std::make_unique<Ui::PreferencesAdvanced>();
    advanced_->setupUi(advancedView_);
    updateWindowStepper_ = advanced_->updateWindowStepper;
    cpuStepper_ = advanced_->cpuStepper;
    memoryStepper_ = advanced_->memoryStepper;
    // A stepper's text is its field.
    const auto fieldOf = [](QDoubleSpinBox *stepper, const char *name) {
        auto *field = stepper->findChild<QLineEdit *>();
        if (field)
            field->setObjectName(QString::fromLatin1(name));
        return field;
    };
    updateWindowField_ = fieldOf(updateWindowStepper_, "updateWindowField");
    cpuField_ = fieldOf(cpuStepper_, "cpuField");
    memoryField_ = fieldOf(memoryStepper_, "memoryField");
    connect(updateWindowStepper_, &QDoubleSpinBox::valueChanged, this,
            [this] { incrementUpdate(); });
    connect(cpuStepper_, &QDoubleSpinBox::valueChanged, this, [this] { incrementCpu(); });
    connect(memoryStepper_, &QDoubleSpinBox::valueChanged, this, [this] { incrementMemory(); });
    connect(advanced_->restoreIncrementalValuesButton, &QPushButton::clicked, this,
            [this] { restoreIncrementalValues(); });

    rulesPage_ = new RulesPage(this);

    sizePage(generalView_);
    sizePage(processWindowView_);
    sizePage(advancedView_);
    sizePage(rulesPage_->view());
}

std::optional<QList<OrbTabToolbarWindowItem *>>
PreferencesController::tabToolbarDescriptionForWindow(OrbTabToolbarWindow *)
{
    // Asked once, as the window is made: the pages are made with it.
    loadPages();
    auto item = [](const QString &label, const char *icon, QWidget *view, qsizetype at = 0) {
        OrbTabToolbarWindowItem *i = OrbTabToolbarWindowItem::tabToolBarItemWithLabel(
            label, OrbNamedImage::iconNamed(QString::fromLatin1(icon)), view);
        i->setIconText(withMnemonic(label, at));
        return i;
    };
    return QList<OrbTabToolbarWindowItem *>{
        item(GENERAL_LABEL, "generalPreferences", generalView_),
        item(PROCESS_WINDOW_LABEL, "processWindowPref", processWindowView_),
        item(ADVANCED_LABEL, "advancedPref", advancedView_),
        // Alt+U: Alt+R is the General page's "Top right".
        item(RULES_LABEL, "rulesPref", rulesPage_->view(), 1)};
}

void PreferencesController::awakeFromNib()
{
    OrbPreferencesCtrl::awakeFromNib();
    OrbTabToolbarWindow *w = preferencesWindow();
    w->setShowNothingInBetween(true);
    // Made at the screen's origin, the window manager would keep it there
    // with its title bar above the screen; it opens in the middle instead,
    // and the top edge stays where it is from page to page.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = w->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        w->setGeometry(frame);
    }
    // The window has no delegate of its own: its closing and showing are
    // seen here.
    w->installEventFilter(this);
}

bool PreferencesController::eventFilter(QObject *watched, QEvent *event)
{
    if (isWindowLoaded() && watched == preferencesWindow()) {
        // A window closed while hidden was not open.
        if (event->type() == QEvent::Close && preferencesWindow()->isVisible())
            windowWillClose();
        else if (event->type() == QEvent::Show)
            // Each time the window shows, every page shows what is stored
            // now: the kill sheet's own box, for one, may have changed it.
            update();
    }
    return OrbPreferencesCtrl::eventFilter(watched, event);
}

void PreferencesController::update()
{
    if (!isWindowLoaded())
        return;
    OrbTabToolbarWindow *w = preferencesWindow();
    willDisplayTabWithLabel(GENERAL_LABEL, w);
    willDisplayTabWithLabel(PROCESS_WINDOW_LABEL, w);
    willDisplayTabWithLabel(ADVANCED_LABEL, w);
    willDisplayTabWithLabel(RULES_LABEL, w);
}

void PreferencesController::willDisplayTabWithLabel(const QString &label, OrbTabToolbarWindow *)
{
    // Before the pages exist the labels are empty and nothing matches.
    if (label.isEmpty())
        return;
    if (label == GENERAL_LABEL)
        fillGeneral();
    else if (label == PROCESS_WINDOW_LABEL)
        fillProcessesWindow();
    else if (label == ADVANCED_LABEL)
        fillAdvanced();
    else if (label == RULES_LABEL)
        rulesPage_->fill();
}

void PreferencesController::fillGeneral()
{
    OrbPreferencesCtrl::update();
    // The corner the image and the window are in, also for a stored value
    // that names none.
    const int corner = CornerGeometry::storedCorner();
    if (QAbstractButton *cell = cornerPosition_->button(corner))
        cell->setChecked(true);
    showTrayIcon_->setChecked(MarvaneTrayIcon::storedShowTrayIcon());
}

void PreferencesController::fillProcessesWindow()
{
    alwaysAskBeforeKill_->setChecked(OrbIsAlertVisible(key_alwaysAskB4Killing));
    freezeChildProcesses_->setChecked(Engine::freezeChildProcesses());
    // As the shell reads it when it moves the window.
    animateWindowProcesses_->setChecked(MarvaneDefaults().boolForKey(key_AnimateOpeningWindow));
    enableShowWindowHotkeyButton_->setChecked(
        MarvaneDefaults().boolForKey(key_openWindowHotkeyEnabled));
    enableShowWindowHotkey();
}

void PreferencesController::fillAdvanced()
{
    sanitise(displaySliderCoefficient, float(kDefaultDisplaySliderCoefficient));
    sanitise(cpuSliderCoefficient, float(kDefaultCpuSliderCoefficient));
    sanitise(memorySliderCoefficient, float(kDefaultMemorySliderCoefficient));
    setStepper(updateWindowStepper_, displaySliderCoefficient);
    setStepper(cpuStepper_, cpuSliderCoefficient);
    setStepper(memoryStepper_, memorySliderCoefficient);
}

void PreferencesController::windowWillClose()
{
    GUIController *shell = GUIController::sharedGUIController();
    if (!shell || !shell->isMarvaneVisible())
        center()->postNotificationName(MV_OPEN_PROCESSES_WINDOW);
}

void PreferencesController::cornerMatrixAct()
{
    const int corner = cornerPosition_->checkedId();
    if (corner < TopLeft || corner > BottomRight)
        return;
    if (MarvyCornerCtrl *cornerCtrl = MarvyCornerCtrl::sharedMarvyCornerCtrl())
        cornerCtrl->setPosition(corner);
    else
        CornerGeometry::setStoredCorner(corner);
    // The handle, and a shown window slides out of the old corner into the
    // new one; a hidden one only moves its parking place.
    if (GUIController *shell = GUIController::sharedGUIController())
        shell->updateWindowPosition();
}

void PreferencesController::alwaysAskBeforeKillAct()
{
    OrbSetAlertVisible(key_alwaysAskB4Killing, alwaysAskBeforeKill_->isChecked());
}

void PreferencesController::animateWindowProcessesAct()
{
    MarvaneDefaults().setBool(animateWindowProcesses_->isChecked(), key_AnimateOpeningWindow);
}

void PreferencesController::freezeChildProcessesAct()
{
    // The engine reads it at each stop: the next one follows the box.
    MarvaneDefaults().setBool(freezeChildProcesses_->isChecked(), key_FreezeChildProcesses);
}

void PreferencesController::showTrayIconAct()
{
    const bool on = showTrayIcon_->isChecked();
    if (MarvaneTrayIcon *tray = MarvaneTrayIcon::sharedTrayIcon())
        tray->setTrayIconShown(on);
    else
        MarvaneDefaults().setBool(on, key_ShowTrayIcon);
}

void PreferencesController::enableShowWindowHotkey()
{
    const bool on = enableShowWindowHotkeyButton_->isChecked();
    showWindowHotkeyField_->setEnabled(on);
    setHotkeyForShowWinButton_->setEnabled(on);
    MarvaneDefaults().setBool(on, key_openWindowHotkeyEnabled);
    const KeyCombo combo = keyComboForKey(MarvaneDefaults(), key_openWindowHotkey);
    if (on) {
        registerHotkey(combo);
        showWindowHotkeyField_->setText(combo.userDisplayRep());
    } else {
        HotKeyCenter::sharedCenter()->removeHotKey(key_openWindowHotkey);
        showHotkeyMessage(QString());
        hotkeyScopeField_->hide();
    }
}

void PreferencesController::setHotkeyForShowWindow()
{
    KeyComboPanel *panel = KeyComboPanel::sharedPanel();
    if (!panel || panel->runModal() != 1)
        return;
    const KeyCombo combo = panel->keyCombo();
    showWindowHotkeyField_->setText(combo.userDisplayRep());
    registerHotkey(combo);
    setKeyCombo(MarvaneDefaults(), combo, key_openWindowHotkey);
}

void PreferencesController::registerHotkey(const KeyCombo &combo)
{
    GUIController *shell = GUIController::sharedGUIController();
    if (!shell)
        return;
    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    GUIController::describeOpenWindowHotkey();
    const bool registered = center->addHotKey(key_openWindowHotkey, combo, shell, "smallWindowAct");
    const HotKeyCenter::Registration where = hotKeyRegistration();
    hotkeyScopeField_->setText(hotKeyScopeText(where));
    hotkeyScopeField_->setVisible(registered);
    if (where == HotKeyCenter::Registration::X11GrabWhileFocused ||
        where == HotKeyCenter::Registration::None)
        showHotkeyMessage(NSLocalizedString(QStringLiteral(
            "The hot key cannot be global in this session: the desktop offers no global "
            "shortcuts.")));
    else if (!registered && center->systemCannotTake(key_openWindowHotkey))
        showHotkeyMessage(NSLocalizedString(
            QStringLiteral("The desktop's global shortcuts cannot take this key.")));
    else if (!registered)
        showHotkeyMessage(
            NSLocalizedString(QStringLiteral("Another application uses this key combination.")));
    else
        showHotkeyMessage(QString());
}

void PreferencesController::showHotkeyMessage(const QString &text)
{
    hotkeyMessageField_->setText(text);
    hotkeyMessageField_->setVisible(!text.isEmpty());
}

void PreferencesController::stepperAct(QDoubleSpinBox *stepper, float &coefficient)
{
    const auto value = float(stepper->value());
    // The stepper's minimum is above 0; a value of 0 or less never reaches
    // the sliders.
    if (!(value > 0.0f))
        return;
    // The stepper's text is its field: it shows the value already.
    coefficient = value;
    saveIncrementValues();
}

void PreferencesController::incrementUpdate()
{
    stepperAct(updateWindowStepper_, displaySliderCoefficient);
}

void PreferencesController::incrementCpu()
{
    stepperAct(cpuStepper_, cpuSliderCoefficient);
}

void PreferencesController::incrementMemory()
{
    stepperAct(memoryStepper_, memorySliderCoefficient);
}

void PreferencesController::restoreIncrementalValues()
{
    displaySliderCoefficient = float(kDefaultDisplaySliderCoefficient);
    cpuSliderCoefficient = float(kDefaultCpuSliderCoefficient);
    memorySliderCoefficient = float(kDefaultMemorySliderCoefficient);
    saveIncrementValues();
    update();
}

void PreferencesController::saveIncrementValues()
{
    UserDefaults &store = MarvaneDefaults();
    store.setFloat(displaySliderCoefficient, key_DisplayValue_Coef);
    store.setFloat(cpuSliderCoefficient, key_CpuValue_Coef);
    store.setFloat(memorySliderCoefficient, key_MemoryValue_Coef);
    store.synchronize();
}
