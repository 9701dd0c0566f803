// SPDX-License-Identifier: MIT
#include "MarvyCorner/MarvyCornerCtrl.h"

#include "Globals.h"
#include "MarvyCorner/CornerEvents.h"
#include "OrbCode/OrbNamedImage.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ScreenGeometry.h"
#include "workspace/x11/WindowServer.h"

#include "ui_MarvyCornerWindow.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
MarvyCornerCtrl *sharedInstance = nullptr;
// The corner image's size in points; the artwork is drawn for it.
constexpr int kCornerImageSize = 32;

qreal pixelRatio()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}
} // namespace

MarvyCornerCtrl *MarvyCornerCtrl::sharedMarvyCornerCtrl()
{
    if (!sharedInstance) {
        sharedInstance = init();
        if (sharedInstance) {
            // Only the shared image goes back above the shell's window.
            connect(CornerEvents::shared(), &CornerEvents::processWindowRaised, sharedInstance,
                    &MarvyCornerCtrl::showWindow);
            sharedInstance->showWindow();
        }
    }
    return sharedInstance;
}

MarvyCornerCtrl *MarvyCornerCtrl::existingMarvyCornerCtrl()
{
    return sharedInstance;
}

MarvyCornerCtrl *MarvyCornerCtrl::init()
{
    auto *ctrl = new MarvyCornerCtrl;
    if (!ctrl->loadWindow()) {
        NSLog("Impossible to load MarvyCornerCtrl");
        delete ctrl;
        return nullptr;
    }
    return ctrl;
}

MarvyCornerCtrl::MarvyCornerCtrl() = default;

MarvyCornerCtrl::~MarvyCornerCtrl()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
    delete marvyWindow_;
}

bool MarvyCornerCtrl::loadWindow()
{
    const qreal dpr = pixelRatio();
    smallC = OrbNamedImage::pixmapNamed(QStringLiteral("marvaneCorner"),
                                        QSize(kCornerImageSize, kCornerImageSize), dpr);
    marv = OrbNamedImage::pixmapNamed(QStringLiteral("marvaneIconAppMenu"), QSize(16, 16), dpr);
    if (smallC.isNull())
        return false;
    // An ordinary window, not a tool window. Qt makes a parentless tool
    // window the transient of its client leader, and window managers keep
    // such group transients on their group's workspace (KWin does), which
    // the corner on every workspace must not be; and Weston 14 crashes when
    // a utility window it has mapped is moved or raised, as this one is at
    // once. What a tool window got from the window manager (above the
    // others, no taskbar entry, no focus) is asked for below.
    marvyWindow_ =
        new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    ui_ = std::make_unique<Ui::MarvyCornerWindow>();
    ui_->setupUi(marvyWindow_);
    imageButton_ = ui_->imageButton;
    if (!imageButton_)
        return false;
    awakeFromNib();
    return true;
}

void MarvyCornerCtrl::awakeFromNib()
{
    marvyWindow_->setObjectName(QStringLiteral("MarvyCornerWindow"));
    marvyWindow_->setWindowTitle(QStringLiteral("Marvane corner"));
    marvyWindow_->setProperty("canHide", false);
    // Only the image shows: composited, the window is transparent around
    // it; otherwise its shape is cut to the image's opaque pixels.
    const bool composited = WindowServer::compositorRunning();
    marvyWindow_->setAttribute(Qt::WA_TranslucentBackground, composited);
    marvyWindow_->setAttribute(Qt::WA_NoSystemBackground, composited);
    marvyWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
    imageButton_->setFocusPolicy(Qt::NoFocus);
    imageButton_->setFlat(true);
    imageButton_->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; padding: 0; margin: 0; background: transparent; }"));
    imageButton_->setContextMenuPolicy(Qt::DefaultContextMenu);
    imageButton_->installEventFilter(this);
    connect(imageButton_, &QPushButton::clicked, this, [this] { imageButtonAct(imageButton_); });
    marvyWindow_->winId();
    QWindow *handle = marvyWindow_->windowHandle();
    WindowServer::setWindowLevel(handle, CGWindowLevelForKey(kCGStatusWindowLevelKey) + 1);
    WindowServer::setTaskbarEntry(handle, false);
    WindowServer::setOnAllWorkspaces(handle, true);
    WindowServer::setTakesFocus(handle, false);
    setImage(smallC);
    NotificationCenter *center = nc ? nc : NotificationCenter::defaultCenter();
    center->addObserver(this, NSApplicationDidChangeScreenParametersNotification,
                        [this](const Notification &n) { screenResolutionHasChanged(n); });
}

void MarvyCornerCtrl::setImage(const QPixmap &image)
{
    const QSizeF size = image.deviceIndependentSize();
    imageButton_->setIcon(QIcon(image));
    imageButton_->setIconSize(size.toSize());
    imageButton_->setGeometry(QRect(QPoint(0, 0), size.toSize()));
    // The window is exactly the image: a window reaching past the screen's
    // edge would be pushed back on screen by the window manager.
    marvyWindow_->setFixedSize(size.toSize());
    applyShape();
    imageButton_->update();
    updateUI();
    marvyWindow_->update();
}

void MarvyCornerCtrl::applyShape()
{
    if (marvyWindow_->testAttribute(Qt::WA_TranslucentBackground))
        WindowServer::setShapeFromImage(marvyWindow_->windowHandle(), QImage());
    else
        WindowServer::setShapeFromImage(marvyWindow_->windowHandle(), smallC.toImage());
}

void MarvyCornerCtrl::showWindow()
{
    if (!marvyWindow_)
        return;
    if (!marvyWindow_->isVisible())
        marvyWindow_->show();
    WindowServer::orderFront(marvyWindow_->windowHandle());
}

void MarvyCornerCtrl::updateUI()
{
    updatePosition();
}

void MarvyCornerCtrl::updatePosition()
{
    if (!marvyWindow_ || !imageButton_)
        return;
    const int corner = CornerGeometry::storedCorner();
    const QRectF screen = ScreenGeometry::mainScreenFrame();
    QRectF frame = ScreenGeometry::fromQt(QRectF(marvyWindow_->geometry()));
    if (auto origin = cornerOrigin(corner, QSizeF(imageButton_->size()), screen))
        frame.moveTopLeft(*origin);
    marvyWindow_->setGeometry(ScreenGeometry::toQt(frame).toRect());
}

void MarvyCornerCtrl::setPosition(int corner)
{
    CornerGeometry::setStoredCorner(corner);
    updatePosition();
}

int MarvyCornerCtrl::position() const
{
    // Nothing stored reads as the corner every other reader falls back to.
    return CornerGeometry::storedCorner();
}

void MarvyCornerCtrl::imageButtonAct(QObject *)
{
    emit CornerEvents::shared()->imageClicked();
}

void MarvyCornerCtrl::screenResolutionHasChanged(const Notification &)
{
    updateUI();
    showWindow();
}

bool MarvyCornerCtrl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imageButton_ && event->type() == QEvent::ContextMenu) {
        emit CornerEvents::shared()->menuRequested(
            static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
