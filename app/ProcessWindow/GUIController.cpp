// SPDX-License-Identifier: MIT
#include "ProcessWindow/GUIController.h"

#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyComboAdditions.h"
#include "Core/AppController.h"
#include "Globals.h"
#include "MarvyCorner/MarvyCornerCtrl.h"
#include "OrbCode/OrbNamedImage.h"
#include "Preferences/PreferencesController.h"
#include "ProcessWindow/ProcessWindow.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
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

#include "ui_TimerPopup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <utility>

int DefaultCornerPosition = BottomLeft;
const QString MV_OPEN_PROCESSES_WINDOW = QStringLiteral("MV_OPEN_PROCESSES_WINDOW");
const QString key_AnimateOpeningWindow = QStringLiteral("AnimateOpeningWindow");
const QString key_openWindowHotkeyEnabled = QStringLiteral("openWindowHotkeyEnabled");
const QString key_openWindowHotkey = QStringLiteral("openWindowHotkey");

namespace {
GUIController *GUIControllerSingletonIstance = nullptr;

const QString kDontHide = QStringLiteral("dontHide");
// The product's web page; the bundle's description gives the address.
const QString kWebSiteKey = QStringLiteral("MarvaneWebSite");

// A shown window in a top corner keeps this much free below the screen's
// top; a parked one lies this far above it.
constexpr qreal kTopMargin = 22;
constexpr qreal kParkedAboveTop = 16;

UserDefaults &defaults()
{
    return ud ? *ud : UserDefaults::standardUserDefaults();
}

bool animates()
{
    // Read as every other switch is ("no", "off" and "0" are off); the
    // start-up registers off, so a user who never chose gets no slide.
    return defaults().boolForKey(key_AnimateOpeningWindow);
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
    // The design re-anchors only the corner image on a screen change; the
    // process window follows it at once too, so the two never part.
    center->addObserver(this, NSApplicationDidChangeScreenParametersNotification,
                        [this](const Notification &) { screenParametersChanged(); });
    WindowServer::setWindowLevel(processWindow_->windowHandle(),
                                 CGWindowLevelForKey(kCGStatusWindowLevelKey));
    WindowServer::setTaskbarEntry(processWindow_->windowHandle(), OrbIsAppIconVisibleInDock());

    loadTimerPopup();
    if (dontHideCheckButton_) {
        // Showing the stored state is no change of it: nothing is written.
        const QSignalBlocker quiet(dontHideCheckButton_);
        dontHideCheckButton_->setChecked(defaults().boolForKey(kDontHide));
    }
    buildApplicationMenu();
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
    timerWindow_ = new OrbMenuWindow;
    // A thin edge, so the pop-up stands out from the window below it.
    auto *content = new QFrame(timerWindow_);
    content->setFrameShape(QFrame::StyledPanel);
    Ui::TimerPopup ui;
    ui.setupUi(content);
    auto *layout = new QVBoxLayout(timerWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    timerWindow_->adjustSize();
    displaySlider_ = ui.displaySlider;
    cpuSlider_ = ui.cpuSlider;
    memorySlider_ = ui.memorySlider;
    displayField_ = ui.displayField;
    cpuField_ = ui.cpuField;
    memoryField_ = ui.memoryField;
    dontHideCheckButton_ = ui.dontHideCheckButton;
    connect(displaySlider_, &QSlider::valueChanged, this, [this] { displaySliderAct(this); });
    connect(cpuSlider_, &QSlider::valueChanged, this, [this] { cpuSliderAct(this); });
    connect(memorySlider_, &QSlider::valueChanged, this, [this] { memorySliderAct(this); });
    connect(ui.restoreDefaultsButton, &QPushButton::clicked, this,
            [this] { restoreDefaultTimerValues(this); });
    connect(dontHideCheckButton_, &QCheckBox::toggled, this,
            [this] { dontHide(dontHideCheckButton_); });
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

void GUIController::buildApplicationMenu()
{
    applicationMenu_ = new QMenu;
    applicationMenu_->setObjectName(QStringLiteral("applicationMenu"));
    auto add = [this](const QString &text, const char *name, auto slot, bool available) {
        QAction *a = applicationMenu_->addAction(NSLocalizedString(text));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(this); });
        // A command with nothing behind it (no web site in Info.plist) stays
        // in its place, greyed out, so the menu keeps its shape.
        a->setEnabled(available);
    };
    add(QStringLiteral("About Marvane"), "aboutThisApp", &GUIController::aboutThisApp, true);
    add(QStringLiteral("Introducing Marvane"), "IntroducingThisApp",
        &GUIController::IntroducingThisApp, true);
    add(QStringLiteral("Check for Updates…"), "checkForUpdates",
        &OrbApplicationMenuHandler::checkForUpdates, true);
    applicationMenu_->addSeparator();
    add(QStringLiteral("Preferences…"), "preferences", &GUIController::preferences, true);
    applicationMenu_->addSeparator();
    add(QStringLiteral("E-mail the Developer…"), "emailTheDeveloper",
        &GUIController::emailTheDeveloper, true);
    const QString site = Bundle::mainBundle().objectForInfoDictionaryKey(kWebSiteKey).toString();
    add(QStringLiteral("Marvane Web Site"), "appWebSite", &GUIController::appWebSite,
        !site.isEmpty());
    applicationMenu_->addSeparator();
    add(QStringLiteral("Hide Marvane"), "hideMV", &GUIController::hideMV, true);
    add(QStringLiteral("Hide Others"), "hideOthers", &GUIController::hideOthers, true);
    add(QStringLiteral("Show All"), "showAll", &GUIController::showAll, true);
    applicationMenu_->addSeparator();
    add(QStringLiteral("Quit Marvane"), "quitMV", &GUIController::quitMV, true);
}

bool GUIController::eventFilter(QObject *watched, QEvent *event)
{
    // A window hidden by Hide Marvane that its own command shows again, or
    // that closes meanwhile, is no longer Show All's to bring back.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Close) &&
        watched->isWidgetType() && hiddenByHideMV_.contains(static_cast<QWidget *>(watched)))
        forgetHiddenWindow(watched);
    const bool ours =
        watched == processWindow_ || (processWindow_ && watched == processWindow_->windowHandle());
    if (ours &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::MouseButtonPress)) {
        if (MarvyCornerCtrl *corner = MarvyCornerCtrl::existingMarvyCornerCtrl())
            corner->showWindow();
    }
    return OrbApplicationMenuHandler::eventFilter(watched, event);
}

// --- geometry -------------------------------------------------------------------

std::optional<QPointF> GUIController::anchoredOrigin(int corner, QSizeF size, const QRectF &screen,
                                                     qreal topMargin)
{
    const qreal w = size.width(), h = size.height();
    const qreal sw = screen.width(), sh = screen.height();
    QPointF p;
    switch (corner) {
    case TopLeft:
        p = {0, sh - h - topMargin};
        break;
    case TopRight:
        p = {sw - w, sh - h - topMargin};
        break;
    case BottomLeft:
        p = {0, 0};
        break;
    case BottomRight:
        p = {sw - w, 0};
        break;
    default:
        return std::nullopt;
    }
    return p + screen.topLeft();
}

std::optional<QPointF> GUIController::shownOrigin(int corner, QSizeF size, const QRectF &screen)
{
    return anchoredOrigin(corner, size, screen, kTopMargin);
}

std::optional<QPointF> GUIController::parkedOrigin(int corner, QSizeF size, const QRectF &screen)
{
    const qreal w = size.width(), h = size.height();
    const qreal sw = screen.width(), sh = screen.height();
    QPointF p;
    switch (corner) {
    case TopLeft:
        p = {0, sh + kParkedAboveTop};
        break;
    case TopRight:
        p = {sw - w, sh + kParkedAboveTop};
        break;
    case BottomLeft:
        p = {0, -h};
        break;
    case BottomRight:
        p = {sw - w, -h};
        break;
    default:
        return std::nullopt;
    }
    return p + screen.topLeft();
}

int GUIController::storedCorner()
{
    const QVariant v = defaults().objectForKey(key_SmallWindowCornerPosition);
    if (!v.isValid())
        return DefaultCornerPosition;
    bool ok = false;
    const int corner = v.toInt(&ok);
    if (ok && corner >= TopLeft && corner <= BottomRight)
        return corner;
    // A hand-edited value that names no corner would leave the window and
    // the image wherever they are, the window off screen. The line stays
    // as it is; said once per value, as every move reads it.
    static QString lastBad;
    const QString text = v.toString();
    if (text != lastBad) {
        lastBad = text;
        NSLogString(QStringLiteral("SmallWindowCornerPosition: \"%1\" is no corner (0 to 3); "
                                   "the bottom-left corner is used")
                        .arg(text));
    }
    return DefaultCornerPosition;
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
    if (MarvyCornerCtrl *corner = MarvyCornerCtrl::existingMarvyCornerCtrl())
        corner->showWindow();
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
    if (!defaults().boolForKey(key_openWindowHotkeyEnabled)) {
        HotKeyCenter::sharedCenter()->removeHotKey(name);
        return;
    }
    const KeyCombo combo = keyComboForKey(defaults(), name);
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
    if (defaults().boolForKey(kDontHide))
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
    defaults().setBool(box->isChecked(), kDontHide);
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

void GUIController::sliderAct(QSlider *slider, QLabel *field, float coefficient, float &period)
{
    if (!slider)
        return;
    const int n = slider->value();
    const float value = float(n) * coefficient;
    if (field)
        field->setText(QString::number(double(value), 'g', 6));
    period = value;
}

void GUIController::displaySliderAct(QObject *)
{
    sliderAct(displaySlider_, displayField_, displaySliderCoefficient, p_UpdatePeriod);
}

void GUIController::cpuSliderAct(QObject *)
{
    sliderAct(cpuSlider_, cpuField_, cpuSliderCoefficient, p_UpdateCpuVectorPeriod);
}

void GUIController::memorySliderAct(QObject *)
{
    sliderAct(memorySlider_, memoryField_, memorySliderCoefficient, p_UpdateMemoryPeriod);
}

namespace {
// The slider position nearest to `ticks`: a quotient such as 1.2 / 0.2
// lands a hair below the whole number in float, and cutting it off would
// lose a tick.
void setTicks(QSlider *slider, float ticks)
{
    if (!slider || !std::isfinite(ticks))
        return;
    const QSignalBlocker quiet(slider);
    slider->setValue(int(std::lround(ticks)));
}
} // namespace

void GUIController::loadTimerGUI()
{
    setTicks(displaySlider_, p_UpdatePeriod / displaySliderCoefficient);
    setTicks(cpuSlider_, p_UpdateCpuVectorPeriod / cpuSliderCoefficient);
    setTicks(memorySlider_, p_UpdateMemoryPeriod / memorySliderCoefficient);
    displaySliderAct(this);
    cpuSliderAct(this);
    memorySliderAct(this);
}

void GUIController::restoreDefaultTimerValues(QObject *)
{
    setTicks(displaySlider_, float(1.2 / double(displaySliderCoefficient)));
    setTicks(cpuSlider_, float(0.2 / double(cpuSliderCoefficient)));
    setTicks(memorySlider_, 30.0f / memorySliderCoefficient);
    displaySliderAct(this);
    cpuSliderAct(this);
    memorySliderAct(this);
}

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
    const QUrl url(Bundle::mainBundle().objectForInfoDictionaryKey(kWebSiteKey).toString());
    if (url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
    else
        NSLog("GUIController:appWebSite: no web site address to open");
}

void GUIController::hideMV(QObject *)
{
    // The process window and the corner image cannot hide; every other
    // window of Marvane goes out of sight without being closed: a page
    // keeps what it shows and sends no close callback, as nobody closed it.
    // Show All brings back the windows, not the pop-ups and menus.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const QVariant canHide = w->property("canHide");
        if (!w->isVisible() || (canHide.isValid() && !canHide.toBool()))
            continue;
        const Qt::WindowType type = w->windowType();
        if ((type == Qt::Window || type == Qt::Dialog) && !hiddenByHideMV_.contains(w)) {
            hiddenByHideMV_.append(w);
            w->installEventFilter(this);
        }
        w->hide();
    }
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
    // The workspace leaves Marvane's own windows alone: what Hide Marvane
    // took away comes back here, in the order it was hidden.
    const QList<QPointer<QWidget>> hidden = std::exchange(hiddenByHideMV_, {});
    for (const QPointer<QWidget> &w : hidden) {
        if (!w)
            continue;
        w->removeEventFilter(this);
        w->show();
        w->raise();
    }
}

void GUIController::forgetHiddenWindow(QObject *window)
{
    for (qsizetype i = hiddenByHideMV_.size() - 1; i >= 0; --i) {
        if (hiddenByHideMV_.at(i) == window || !hiddenByHideMV_.at(i)) {
            if (hiddenByHideMV_.at(i))
                hiddenByHideMV_.at(i)->removeEventFilter(this);
            hiddenByHideMV_.removeAt(i);
        }
    }
}

void GUIController::quitMV(QObject *)
{
    // exit, not quit: quit first asks every window to close, and the
    // process window never closes for good.
    QCoreApplication::exit(0);
}
