// SPDX-License-Identifier: MIT
#pragma once

#include "interface/OrbPreferencesCtrl.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RulesPage;
class QWidget;
namespace Ui {
class PreferencesGeneral;
class PreferencesProcessesWindow;
class PreferencesAdvanced;
} // namespace Ui

// The page labels, localised; set when the window is made. A page is
// recognised by comparing its label with these.
extern QString GENERAL_LABEL;
extern QString PROCESS_WINDOW_LABEL;
extern QString ADVANCED_LABEL;
extern QString RULES_LABEL;

// Marvane's preferences window: the framework's boxes and the screen corner
// (General), the process window's behaviour and its hot key
// (ProcessesWindow), and the step sizes of the timer pop-up's sliders
// (Advanced), and the automatic rules (Rules). Every control writes its setting the moment it
// changes; the pages are filled from the stored settings each time the window shows and each time a
// page is chosen. Closing the window brings the process window back when it is hidden. Opened with
// showPreferences().
class PreferencesController : public OrbPreferencesCtrl
{
    Q_OBJECT
public:
    PreferencesController();
    ~PreferencesController() override;

    // Opens the window (made on first use), or brings it forward when it is
    // open already; either way every page shows what is stored now.
    static PreferencesController *showPreferences();

    // Tab window delegate.
    std::optional<QList<OrbTabToolbarWindowItem *>>
    tabToolbarDescriptionForWindow(OrbTabToolbarWindow *window) override;
    void willDisplayTabWithLabel(const QString &label, OrbTabToolbarWindow *window) override;

    // Fills the pages from the stored settings, General first.
    void update();
    // The window is closing: the process window comes back if it is hidden.
    void windowWillClose();

    // Actions.
    void cornerMatrixAct();
    void alwaysAskBeforeKillAct();
    void animateWindowProcessesAct();
    void showTrayIconAct();
    void freezeChildProcessesAct();
    void enableShowWindowHotkey();
    void setHotkeyForShowWindow();
    void incrementUpdate();
    void incrementCpu();
    void incrementMemory();
    void restoreIncrementalValues();
    void saveIncrementValues();

    // Outlets (valid once the window is made).
    QWidget *generalView() const { return generalView_; }
    QButtonGroup *cornerPosition() const { return cornerPosition_; }
    QCheckBox *showTrayIcon() const { return showTrayIcon_; }
    QWidget *processWindowView() const { return processWindowView_; }
    QCheckBox *alwaysAskBeforeKill() const { return alwaysAskBeforeKill_; }
    QCheckBox *freezeChildProcesses() const { return freezeChildProcesses_; }
    QCheckBox *animateWindowProcesses() const { return animateWindowProcesses_; }
    QCheckBox *enableShowWindowHotkeyButton() const { return enableShowWindowHotkeyButton_; }
    QLineEdit *showWindowHotkeyField() const { return showWindowHotkeyField_; }
    QPushButton *setHotkeyForShowWinButton() const { return setHotkeyForShowWinButton_; }
    // Why the hot key does not reach Marvane from everywhere; hidden when
    // it does.
    QLabel *hotkeyMessageField() const { return hotkeyMessageField_; }
    // Where the hot key is registered and whether it is global; hidden
    // while the hot key is off or not registered.
    QLabel *hotkeyScopeField() const { return hotkeyScopeField_; }
    QWidget *advancedView() const { return advancedView_; }
    // A stepper and its field are one spin box; the field is its text.
    QLineEdit *updateWindowField() const { return updateWindowField_; }
    QLineEdit *cpuField() const { return cpuField_; }
    QLineEdit *memoryField() const { return memoryField_; }
    QDoubleSpinBox *updateWindowStepper() const { return updateWindowStepper_; }
    QDoubleSpinBox *cpuStepper() const { return cpuStepper_; }
    QDoubleSpinBox *memoryStepper() const { return memoryStepper_; }
    RulesPage *rulesPage() const { return rulesPage_; }

    // Tests only: whether this is a Wayland session without the desktop's
    // global shortcuts (the real check asks the session bus); nothing
    // restores the real check.
    static void setHotKeysLocalOnlyForTesting(std::function<bool()> check);

protected:
    QString windowTitlePrefix() const override;
    void awakeFromNib() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadPages();
    void fillGeneral();
    void fillProcessesWindow();
    void fillAdvanced();
    // Registers `combo` as the hot key that toggles the process window and
    // says on the page whether it reaches Marvane from everywhere.
    void registerHotkey(const class KeyCombo &combo);
    void showHotkeyMessage(const QString &text);
    void stepperAct(QDoubleSpinBox *stepper, float &coefficient);

    std::unique_ptr<Ui::PreferencesGeneral> general_;
    std::unique_ptr<Ui::PreferencesProcessesWindow> processesWindow_;
    std::unique_ptr<Ui::PreferencesAdvanced> advanced_;

    QPointer<QWidget> generalView_;
    QButtonGroup *cornerPosition_ = nullptr;
    QCheckBox *showTrayIcon_ = nullptr;
    QPointer<QWidget> processWindowView_;
    QCheckBox *alwaysAskBeforeKill_ = nullptr;
    QCheckBox *freezeChildProcesses_ = nullptr;
    QCheckBox *animateWindowProcesses_ = nullptr;
    QCheckBox *enableShowWindowHotkeyButton_ = nullptr;
    QLineEdit *showWindowHotkeyField_ = nullptr;
    QPushButton *setHotkeyForShowWinButton_ = nullptr;
    QLabel *hotkeyMessageField_ = nullptr;
    QLabel *hotkeyScopeField_ = nullptr;
    QPointer<QWidget> advancedView_;
    QLineEdit *updateWindowField_ = nullptr;
    QLineEdit *cpuField_ = nullptr;
    QLineEdit *memoryField_ = nullptr;
    QDoubleSpinBox *updateWindowStepper_ = nullptr;
    QDoubleSpinBox *cpuStepper_ = nullptr;
    QDoubleSpinBox *memoryStepper_ = nullptr;
    RulesPage *rulesPage_ = nullptr;
};
