// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/KeyCombo.h"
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

// The screen corner the process window and the corner image sit in.
enum CornerPosition { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
// The corner when nothing is stored: BottomLeft.
extern int DefaultCornerPosition;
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

    // --- timer pop-up ------------------------------------------------------
    void displaySliderAct(QObject *sender = nullptr);
    void cpuSliderAct(QObject *sender = nullptr);
    void memorySliderAct(QObject *sender = nullptr);
    void loadTimerGUI();
    void restoreDefaultTimerValues(QObject *sender = nullptr);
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

    // --- geometry ------------------------------------------------------------
    // Where the window of `size` goes in `corner` of `screen` (y-up, origin
    // included), shown and parked beyond the edge; nothing for a value
    // outside 0-3, which leaves the window where it is.
    static std::optional<QPointF> shownOrigin(int corner, QSizeF size, const QRectF &screen);
    static std::optional<QPointF> parkedOrigin(int corner, QSizeF size, const QRectF &screen);
    // Flush in `corner` of `screen`, `topMargin` points below its top in the
    // top corners: the shown window and the corner image alike.
    static std::optional<QPointF> anchoredOrigin(int corner, QSizeF size, const QRectF &screen,
                                                 qreal topMargin);
    // The stored corner, or DefaultCornerPosition when none is stored or
    // the stored value names no corner. Every reader of the corner uses it.
    static int storedCorner();
    QRectF previousFrame() const { return previousFrame_; }

    // Outlets.
    ProcessWindow *processWindow() const { return processWindow_; }
    ProcessWindowCtrl *processWindowCtrl() const { return processWindowCtrl_; }
    QSlider *displaySlider() const { return displaySlider_; }
    QSlider *cpuSlider() const { return cpuSlider_; }
    QSlider *memorySlider() const { return memorySlider_; }
    QLabel *displayField() const { return displayField_; }
    QLabel *cpuField() const { return cpuField_; }
    QLabel *memoryField() const { return memoryField_; }
    QCheckBox *dontHideCheckButton() const { return dontHideCheckButton_; }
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
    void buildApplicationMenu();
    void sliderAct(QSlider *slider, QLabel *field, float coefficient, float &period);
    void screenParametersChanged();
    void setVisibleFlag(bool visible);
    // hideMarvane, then `then` once the window is out of sight.
    void hideMarvaneThen(std::function<void()> then);
    void forgetHiddenWindow(QObject *window);

    ProcessWindow *processWindow_ = nullptr;
    QSlider *displaySlider_ = nullptr;
    QSlider *cpuSlider_ = nullptr;
    QSlider *memorySlider_ = nullptr;
    QLabel *displayField_ = nullptr;
    QLabel *cpuField_ = nullptr;
    QLabel *memoryField_ = nullptr;
    QCheckBox *dontHideCheckButton_ = nullptr;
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
    QPointer<QMenu> applicationMenu_;
    // The windows Hide Marvane took away, for Show All.
    QList<QPointer<QWidget>> hiddenByHideMV_;
};
