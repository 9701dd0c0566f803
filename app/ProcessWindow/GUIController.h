// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/KeyCombo.h"
#include "MarvyCorner/CornerGeometry.h"
#include "ProcessWindow/HiddenWindows.h"
#include "ProcessWindow/TimerPopup.h"
#include "interface/OrbApplicationMenuHandler.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class AppController;
class OrbMenuWindow;
class OrbMenuWindowButton;
class OrbResizableWindowView;
class ProcessWindow;
class ProcessWindowCtrl;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QMenu;
class QSlider;
class QWidget;
struct Notification;

extern const QString MV_OPEN_PROCESSES_WINDOW;    // "MV_OPEN_PROCESSES_WINDOW"
extern const QString key_AnimateOpeningWindow;    // "AnimateOpeningWindow"
extern const QString key_openWindowHotkeyEnabled; // "openWindowHotkeyEnabled"
// The hot key's name in the centre and its key in the store.
extern const QString key_openWindowHotkey; // "openWindowHotkey"

// The one object that shows and hides the process window: it slides the
// window out of the chosen screen corner and back beyond the screen's
// edge, runs the refresh timers only while the window is shown, hides it
// when another application takes the focus (unless told not to), keeps
// the refresh sliders of the timer pop-up in step with the periods, shows
// the one resize handle opposite the corner, and answers the application
// menu.
class GUIController : public OrbApplicationMenuHandler
{
    Q_OBJECT
public:
    // Made once the process window's description is loaded, over the
    // controller's window (which must be a ProcessWindow); the one instance.
    static GUIController *init(ProcessWindowCtrl *processWindowCtrl);
    // The instance, or nothing before the process window's description is
    // loaded.
    static GUIController *sharedGUIController();
    ~GUIController() override;

    void awakeFromNib() override;

    // --- window control ----------------------------------------------------
    Q_INVOKABLE void showMarvane();
    Q_INVOKABLE void hideMarvane();
    bool isMarvaneVisible() const { return isMarvaneVisible_; }
    // The hot key's action: toggles, then brings every visible window of
    // Marvane to the front.
    Q_INVOKABLE void smallWindowAct(QObject *sender = nullptr);
    // The same, as the hot key centre calls it.
    Q_INVOKABLE void smallWindowAct(const KeyCombo &combo);
    // Registers the stored hot key ("openWindowHotkey", when
    // "openWindowHotkeyEnabled" is on) with smallWindowAct as its action.
    // Until the start-up controller does this, the shell does it at start.
    void registerOpenWindowHotkey();
    // Tells the hot key centre what the desktop shows for the hot key and
    // runs for it where it binds keys to commands: `marvane toggle`, by
    // this program's absolute path.
    static void describeOpenWindowHotkey();
    void putAllWindowInForeground();
    void openProcessesWindow(const Notification &notification);
    void appIsDeactivated(const Notification &notification);
    void appIsActivated(const Notification &notification);
    void updateResizeCorners();
    void updateWindowPosition();
    Q_INVOKABLE void dontHide(QObject *sender);

    // --- timer pop-up (see TimerPopup) ---------------------------------------
    void displaySliderAct(QObject * = nullptr) { popup_.displayAct(); }
    void cpuSliderAct(QObject * = nullptr) { popup_.cpuAct(); }
    void memorySliderAct(QObject * = nullptr) { popup_.memoryAct(); }
    void loadTimerGUI() { popup_.showPeriods(); }
    void restoreDefaultTimerValues(QObject * = nullptr) { popup_.restoreDefaults(); }
    Q_INVOKABLE void windowMenuIsAboutToShow(QObject *button);
    Q_INVOKABLE void windowMenuIsClosed(QObject *button);

    // --- application menu --------------------------------------------------
    void aboutThisApp(QObject *sender = nullptr) override;
    void IntroducingThisApp(QObject *sender = nullptr) override;
    void preferences(QObject *sender = nullptr) override;
    void appWebSite(QObject *sender = nullptr) override;
    // Hides Marvane's windows but the process window and the corner image;
    // showAll shows them again, with the other applications' windows.
    void hideMV(QObject *sender = nullptr);
    void hideOthers(QObject *sender = nullptr);
    void showAll(QObject *sender = nullptr);
    void quitMV(QObject *sender = nullptr);
    // The application menu: the corner image's context menu and the menu
    // of the window bar's menu button.
    QMenu *applicationMenu() const;

    // --- geometry (see CornerGeometry) ---------------------------------------
    static std::optional<QPointF> shownOrigin(int corner, QSizeF size, const QRectF &screen)
    {
        return CornerGeometry::shownOrigin(corner, size, screen);
    }
    static std::optional<QPointF> parkedOrigin(int corner, QSizeF size, const QRectF &screen)
    {
        return CornerGeometry::parkedOrigin(corner, size, screen);
    }
    static std::optional<QPointF> anchoredOrigin(int corner, QSizeF size, const QRectF &screen,
                                                 qreal topMargin)
    {
        return CornerGeometry::anchoredOrigin(corner, size, screen, topMargin);
    }
    static int storedCorner() { return CornerGeometry::storedCorner(); }
    QRectF previousFrame() const { return previousFrame_; }

    // Outlets.
    ProcessWindow *processWindow() const { return processWindow_; }
    ProcessWindowCtrl *processWindowCtrl() const { return processWindowCtrl_; }
    QSlider *displaySlider() const { return popup_.displaySlider; }
    QSlider *cpuSlider() const { return popup_.cpuSlider; }
    QSlider *memorySlider() const { return popup_.memorySlider; }
    QLabel *displayField() const { return popup_.displayField; }
    QLabel *cpuField() const { return popup_.cpuField; }
    QLabel *memoryField() const { return popup_.memoryField; }
    QCheckBox *dontHideCheckButton() const { return popup_.dontHideCheckButton; }
    OrbMenuWindowButton *timerButton() const { return timerButton_; }
    OrbMenuWindow *timerWindow() const;
    OrbResizableWindowView *cornerHandle(int corner) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // isMarvaneVisible changed.
    void visibilityChanged(bool visible);

private:
    explicit GUIController(ProcessWindowCtrl *processWindowCtrl, ProcessWindow *window);
    void loadTimerPopup();
    void screenParametersChanged();
    void setVisibleFlag(bool visible);
    // hideMarvane, then `then` once the window is out of sight.
    void hideMarvaneThen(std::function<void()> then);

    ProcessWindow *processWindow_ = nullptr;
    ProcessWindowCtrl *processWindowCtrl_ = nullptr;
    AppController *appController_ = nullptr;
    QRectF previousFrame_;
    bool isMarvaneVisible_ = false;
    OrbResizableWindowView *topLeftCorner_ = nullptr;
    OrbResizableWindowView *topRightCorner_ = nullptr;
    OrbResizableWindowView *bottomLeftCorner_ = nullptr;
    OrbResizableWindowView *bottomRightCorner_ = nullptr;

    OrbMenuWindowButton *timerButton_ = nullptr;
    QPointer<OrbMenuWindow> timerWindow_;
    // The pop-up's controls (all null without a timer button).
    TimerPopup popup_;
    QPointer<QMenu> applicationMenu_;
    // The windows Hide Marvane took away, for Show All.
    HiddenWindows hiddenByHideMV_;
};
