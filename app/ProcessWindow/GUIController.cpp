// SPDX-License-Identifier: MIT
#include "ProcessWindow/GUIController.h"

#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyComboAdditions.h"
#include "Core/AppController.h"
#include "Globals.h"
#include "MarvyCorner/CornerEvents.h"
#include "OrbCode/OrbNamedImage.h"
#include "Preferences/PreferencesController.h"
#include "ProcessWindow/ApplicationMenu.h"
#include "ProcessWindow/ProcessWindow.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "ProcessWindow/TimerPopup.h"
#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbUtility.h"
#include "foundation/ApplicationState.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ScreenGeometry.h"
#include "foundation/UserDefaults.h"
#include "interface/OrbCustomWindowBar.h"
#include "interface/OrbMenuButton.h"
#include "interface/OrbMenuWindow.h"
#include "interface/OrbMenuWindowButton.h"
#include "interface/OrbResizableWindowView.h"
#include "workspace/Workspace.h"
#include "workspace/x11/WindowServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <utility>

const QString MV_OPEN_PROCESSES_WINDOW = QStringLiteral("MV_OPEN_PROCESSES_WINDOW");
const QString key_AnimateOpeningWindow = QStringLiteral("AnimateOpeningWindow");
const QString key_openWindowHotkeyEnabled = QStringLiteral("openWindowHotkeyEnabled");
const QString key_openWindowHotkey = QStringLiteral("openWindowHotkey");

namespace {
GUIController *GUIControllerSingletonIstance = nullptr;

const QString kDontHide = QStringLiteral("dontHide");

bool animates()
{
    // Read as every other switch is ("no", "off" and "0" are off); the
    // start-up registers off, so a user who never chose gets no slide.
    return MarvaneDefaults().boolForKey(key_AnimateOpeningWindow);
}
} // namespace

// --- creation -----------------------------------------------------------------

GUIController *GUIController::init(ProcessWindowCtrl *ctrl)
{
    if (GUIControllerSingletonIstance)
        return GUIControllerSingletonIstance;
    auto *window = ctrl ? qobject_cast<ProcessWindow *>(ctrl->window()) : nullptr;
    if (!window) {
        NSLog("GUIController: the process window is not a ProcessWindow");
        return nullptr;
    }
    auto *controller = new GUIController(ctrl, window);
    controller->awakeFromNib();
    return controller;
}

GUIController *GUIController::sharedGUIController()
{
    return GUIControllerSingletonIstance;
}

GUIController::GUIController(ProcessWindowCtrl *ctrl, ProcessWindow *window)
    : OrbApplicationMenuHandler(ctrl), processWindow_(window), processWindowCtrl_(ctrl),
      appController_(ctrl->appController())
{
    GUIControllerSingletonIstance = this;
    topLeftCorner_ = window->findChild<OrbResizableWindowView *>(QStringLiteral("topLeftCorner"));
    topRightCorner_ = window->findChild<OrbResizableWindowView *>(QStringLiteral("topRightCorner"));
    bottomLeftCorner_ =
        window->findChild<OrbResizableWindowView *>(QStringLiteral("bottomLeftCorner"));
    bottomRightCorner_ =
        window->findChild<OrbResizableWindowView *>(QStringLiteral("bottomRightCorner"));
    timerButton_ = window->findChild<OrbMenuWindowButton *>(QStringLiteral("timerButton"));
    // The corner image's click toggles the window; its right click opens
    // the application menu.
    CornerEvents *corner = CornerEvents::shared();
    connect(corner, &CornerEvents::imageClicked, this, [this] {
        if (isMarvaneVisible_)
            hideMarvane();
        else
            showMarvane();
    });
    connect(corner, &CornerEvents::menuRequested, this, [this](QPoint globalPos) {
        if (applicationMenu_)
            applicationMenu_->popup(globalPos);
    });
}

GUIController::~GUIController()
{
    if (GUIControllerSingletonIstance == this)
        GUIControllerSingletonIstance = nullptr;
    delete timerWindow_;
    delete applicationMenu_;
}

void GUIController::awakeFromNib()
{
    OrbApplicationMenuHandler::awakeFromNib();
    isMarvaneVisible_ = true;
    NotificationCenter *center = nc ? nc : NotificationCenter::defaultCenter();
    center->addObserver(this, NSApplicationDidResignActiveNotification,
                        [this](const Notification &n) { appIsDeactivated(n); });
    center->addObserver(this, MV_OPEN_PROCESSES_WINDOW,
                        [this](const Notification &n) { openProcessesWindow(n); });
    // A screen change re-anchors the corner image; the process window
    // follows it at once too, so the two never part.
    center->addObserver(this, NSApplicationDidChangeScreenParametersNotification,
                        [this](const Notification &) { screenParametersChanged(); });
    WindowServer::setWindowLevel(processWindow_->windowHandle(),
                                 CGWindowLevelForKey(kCGStatusWindowLevelKey));
    WindowServer::setTaskbarEntry(processWindow_->windowHandle(), OrbIsAppIconVisibleInDock());
    // Shown from the corner, it comes up on whichever workspace the user is on.
    WindowServer::setOnAllWorkspaces(processWindow_->windowHandle(), true);

    loadTimerPopup();
    if (QCheckBox *box = popup_.dontHideCheckButton) {
        // Showing the stored state is no change of it: nothing is written.
        const QSignalBlocker quiet(box);
        box->setChecked(MarvaneDefaults().boolForKey(kDontHide));
    }
    applicationMenu_ = ApplicationMenu::make(this);
    if (auto *menuButton =
            processWindow_->findChild<OrbMenuButton *>(QStringLiteral("appMenuButton"))) {
        menuButton->setMenu(applicationMenu_);
        menuButton->setIcon(OrbNamedImage::iconNamed(QStringLiteral("marvaneIconAppMenu")));
    }
    if (timerButton_)
        timerButton_->setIcon(OrbNamedImage::iconNamed(QStringLiteral("timerMenu")));
    connect(processWindowCtrl_, &ProcessWindowCtrl::resizeCornersNeedUpdate, this,
            &GUIController::updateResizeCorners);
    connect(processWindow_, &ProcessWindow::closeRequested, this, &GUIController::hideMarvane);
    // Window managers raise a window that is clicked or activated, above
    // the corner image of the same layer: the image goes back on top.
    // The native window sees every press, whichever widget it is for.
    processWindow_->installEventFilter(this);
    if (QWindow *handle = processWindow_->windowHandle())
        handle->installEventFilter(this);
    updateResizeCorners();
}

void GUIController::loadTimerPopup()
{
    if (!timerButton_)
        return;
    popup_ = TimerPopup::make();
    timerWindow_ = popup_.window;
    connect(popup_.displaySlider, &QSlider::valueChanged, this, [this] { displaySliderAct(this); });
    connect(popup_.cpuSlider, &QSlider::valueChanged, this, [this] { cpuSliderAct(this); });
    connect(popup_.memorySlider, &QSlider::valueChanged, this, [this] { memorySliderAct(this); });
    connect(popup_.restoreDefaultsButton, &QPushButton::clicked, this,
            [this] { restoreDefaultTimerValues(this); });
    connect(popup_.dontHideCheckButton, &QCheckBox::toggled, this,
            [this] { dontHide(popup_.dontHideCheckButton); });
    timerButton_->setMenuWindow(timerWindow_);
    timerButton_->setDelegate(this);
}

QMenu *GUIController::applicationMenu() const
{
    return applicationMenu_;
}

OrbMenuWindow *GUIController::timerWindow() const
{
    return timerWindow_;
}

bool GUIController::eventFilter(QObject *watched, QEvent *event)
{
    const bool ours =
        watched == processWindow_ || (processWindow_ && watched == processWindow_->windowHandle());
    if (ours &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::MouseButtonPress))
        emit CornerEvents::shared()->processWindowRaised();
    return OrbApplicationMenuHandler::eventFilter(watched, event);
}

// --- showing and hiding ----------------------------------------------------------

void GUIController::setVisibleFlag(bool visible)
{
    if (isMarvaneVisible_ == visible)
        return;
    isMarvaneVisible_ = visible;
    // A workspace that finds launches by scanning looks more often while
    // the list is on screen.
    if (ws)
        ws->setListShown(visible);
    emit visibilityChanged(visible);
}

void GUIController::showMarvane()
{
    if (isMarvaneVisible_)
        return;
    const bool animate = animates();
    // Before the window can draw: what it sampled before the hide is stale.
    processWindowCtrl_->beginSamplingForShow();
    // From where the last hide parked it; a hide still sliding is turned
    // round where it is instead.
    if (!processWindow_->isSliding())
        processWindow_->setFrame(previousFrame_, true);
    const QRectF start = processWindow_->frame();
    processWindow_->makeKeyAndOrderFront();
    const QRectF screen = ScreenGeometry::mainScreenFrame();
    QRectF shown = start;
    if (auto origin = shownOrigin(storedCorner(), start.size(), screen))
        shown.moveTopLeft(*origin);
    processWindow_->setFrame(shown, true, animate);
    setVisibleFlag(true);
    processWindowCtrl_->initTimers();
    // The corner image stays above the window it opens.
    emit CornerEvents::shared()->processWindowRaised();
}

void GUIController::hideMarvane()
{
    hideMarvaneThen({});
}

void GUIController::hideMarvaneThen(std::function<void()> then)
{
    if (!isMarvaneVisible_)
        return;
    const QRectF current = processWindow_->frame();
    const bool animate = animates();
    const QRectF screen = ScreenGeometry::mainScreenFrame();
    QRectF parked = current;
    if (auto origin = parkedOrigin(storedCorner(), current.size(), screen))
        parked.moveTopLeft(*origin);
    // Hidden from now on, also while the window is still sliding out: the
    // follow-up may show it again at once.
    setVisibleFlag(false);
    previousFrame_ = parked;
    processWindowCtrl_->stopTimers();
    QPointer<ProcessWindow> window = processWindow_;
    processWindow_->setFrame(parked, true, animate, [window, then = std::move(then)] {
        if (window)
            window->closeWindow();
        if (then)
            then();
    });
}

void GUIController::smallWindowAct(QObject *)
{
    if (isMarvaneVisible_)
        hideMarvane();
    else
        showMarvane();
    putAllWindowInForeground();
}

void GUIController::smallWindowAct(const KeyCombo &)
{
    smallWindowAct(static_cast<QObject *>(nullptr));
}

void GUIController::registerOpenWindowHotkey()
{
    const QString &name = key_openWindowHotkey;
    if (!MarvaneDefaults().boolForKey(key_openWindowHotkeyEnabled)) {
        HotKeyCenter::sharedCenter()->removeHotKey(name);
        return;
    }
    const KeyCombo combo = keyComboForKey(MarvaneDefaults(), name);
    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    describeOpenWindowHotkey();
    // A key the system cannot take at all the centre has said so itself.
    if (!center->addHotKey(name, combo, this, "smallWindowAct") && !center->systemCannotTake(name))
        NSLogString(QStringLiteral("the hot key %1 is used by another application")
                        .arg(combo.userDisplayRep()));
}

void GUIController::describeOpenWindowHotkey()
{
    HotKeyCenter::sharedCenter()->setSystemAction(
        key_openWindowHotkey,
        NSLocalizedString(QStringLiteral("Show or hide the Marvane process window")),
        {QCoreApplication::applicationFilePath(), QStringLiteral("toggle")});
}

void GUIController::putAllWindowInForeground()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (w->isVisible())
            WindowServer::orderFront(w);
}

void GUIController::openProcessesWindow(const Notification &)
{
    showMarvane();
}

void GUIController::appIsDeactivated(const Notification &)
{
    if (MarvaneDefaults().boolForKey(kDontHide))
        return;
    // Our own pop-ups and sheets keep Marvane the active application; one
    // still up when Qt says otherwise is being closed by this very change.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    hideMarvane();
}

void GUIController::appIsActivated(const Notification &)
{
    showMarvane();
}

void GUIController::dontHide(QObject *sender)
{
    auto *box = qobject_cast<QAbstractButton *>(sender);
    if (!box)
        return;
    MarvaneDefaults().setBool(box->isChecked(), kDontHide);
}

void GUIController::updateResizeCorners()
{
    OrbResizableWindowView *handles[] = {topLeftCorner_, topRightCorner_, bottomLeftCorner_,
                                         bottomRightCorner_};
    for (OrbResizableWindowView *h : handles)
        if (h)
            h->setHidden(true);
    if (OrbResizableWindowView *shown = cornerHandle(storedCorner()))
        shown->setHidden(false);
}

OrbResizableWindowView *GUIController::cornerHandle(int corner) const
{
    // The handle diagonally opposite the anchor corner.
    switch (corner) {
    case TopLeft:
        return bottomRightCorner_;
    case TopRight:
        return bottomLeftCorner_;
    case BottomLeft:
        return topRightCorner_;
    case BottomRight:
        return topLeftCorner_;
    default:
        return nullptr;
    }
}

void GUIController::updateWindowPosition()
{
    updateResizeCorners();
    if (isMarvaneVisible_) {
        // Out of the old corner first, then into the new one.
        hideMarvaneThen([this] { showMarvane(); });
        return;
    }
    // Hidden, the window only changes its parking place, so the next show
    // comes from the new corner; sliding it in and out again for that
    // would flash it on screen.
    if (auto origin =
            parkedOrigin(storedCorner(), previousFrame_.size(), ScreenGeometry::mainScreenFrame()))
        previousFrame_.moveTopLeft(*origin);
}

void GUIController::screenParametersChanged()
{
    processWindow_->screenFrameChanged();
    const QRectF screen = ScreenGeometry::mainScreenFrame();
    const int corner = storedCorner();
    if (isMarvaneVisible_) {
        QRectF shown = processWindow_->frame();
        if (auto origin = shownOrigin(corner, shown.size(), screen))
            shown.moveTopLeft(*origin);
        processWindow_->setFrame(shown, true);
    } else if (!processWindow_->isSliding()) {
        if (auto origin = parkedOrigin(corner, previousFrame_.size(), screen))
            previousFrame_.moveTopLeft(*origin);
    }
}

// --- timer pop-up ------------------------------------------------------------------

void GUIController::windowMenuIsAboutToShow(QObject *)
{
    loadTimerGUI();
    processWindowCtrl_->stopTimers();
}

void GUIController::windowMenuIsClosed(QObject *)
{
    // The periods take effect with the new timers, and are kept.
    if (isMarvaneVisible_)
        processWindowCtrl_->initTimers();
    if (appController_)
        appController_->savePreferences();
}

// --- application menu ----------------------------------------------------------------

// The process window goes first; the framework's handler opens the window.

void GUIController::aboutThisApp(QObject *sender)
{
    hideMarvane();
    OrbApplicationMenuHandler::aboutThisApp(sender);
}

void GUIController::IntroducingThisApp(QObject *sender)
{
    hideMarvane();
    OrbApplicationMenuHandler::IntroducingThisApp(sender);
}

void GUIController::preferences(QObject *)
{
    hideMarvane();
    PreferencesController::showPreferences();
}

void GUIController::appWebSite(QObject *)
{
    ApplicationMenu::openWebSite();
}

void GUIController::hideMV(QObject *)
{
    hiddenByHideMV_.hideAll();
}

void GUIController::hideOthers(QObject *)
{
    if (ws)
        ws->hideApplicationsButOurs();
}

void GUIController::showAll(QObject *)
{
    if (ws)
        ws->unhideAllApplications();
    // The workspace leaves Marvane's own windows alone.
    hiddenByHideMV_.showAgain();
}

void GUIController::quitMV(QObject *)
{
    // exit, not quit: quit first asks every window to close, and the
    // process window never closes for good.
    QCoreApplication::exit(0);
}
