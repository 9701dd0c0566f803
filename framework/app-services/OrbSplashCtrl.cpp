// SPDX-License-Identifier: MIT
#include "app-services/OrbSplashCtrl.h"

#include "OrbFrameworkBundle.h"
#include "app-services/OrbSplashWindow.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/ScreenGeometry.h"
#include "workspace/x11/WindowServer.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

const QString OrbSplashDefaultNibName = QStringLiteral("Splash");

namespace {

OrbSplashCtrl *sharedSplash_ = nullptr;
bool isACreditSplash_ = false;

// The application's own picture wins over the framework's of the same name.
QString picturePathFor(const QString &nibName)
{
    const QString file = nibName + QStringLiteral(".svg");
    QString path = Bundle::mainBundle().pathForResource(file);
    if (path.isEmpty())
        path = OrbFrameworkBundle().pathForResource(file);
    return path;
}

// A format with one "%1", or the text as it stands when it has none.
QString formatWith(const QString &key, const QString &value)
{
    const QString format = OrbLocalizedString(key);
    return format.contains(QStringLiteral("%1")) ? format.arg(value) : format;
}

} // namespace

OrbSplashCtrl::OrbSplashCtrl(const QString &nibName, const QString &picturePath)
    : nibName_(nibName), picturePath_(picturePath), closeTimer_(new QTimer(this))
{
    closeTimer_->setSingleShot(true);
    // A coarse timer may fire 5 % early, short of the second.
    closeTimer_->setTimerType(Qt::PreciseTimer);
    connect(closeTimer_, &QTimer::timeout, this, &OrbSplashCtrl::closeWindow);
}

OrbSplashCtrl::~OrbSplashCtrl()
{
    if (sharedSplash_ == this)
        sharedSplash_ = nullptr;
    delete splashWindow_;
}

std::unique_ptr<OrbSplashCtrl> OrbSplashCtrl::initWithNibNamed(const QString &nibName)
{
    const QString name = nibName.isEmpty() ? OrbSplashDefaultNibName : nibName;
    const QString path = picturePathFor(name);
    if (path.isEmpty() || !QSvgRenderer(path).isValid()) {
        NSLog("Impossible to load ProcessWindow : [super initWithWindowNibName:@\"Splash\"] ");
        return nullptr;
    }
    return std::unique_ptr<OrbSplashCtrl>(new OrbSplashCtrl(name, path));
}

OrbSplashCtrl *OrbSplashCtrl::sharedSplash()
{
    if (!sharedSplash_)
        sharedSplash_ = initWithNibNamed(OrbSplashDefaultNibName).release();
    return sharedSplash_;
}

OrbSplashCtrl *OrbSplashCtrl::showSplashWithNib(const QString &nibName)
{
    // An existing controller keeps the picture it was made with.
    if (!sharedSplash_)
        sharedSplash_ = initWithNibNamed(nibName).release();
    if (sharedSplash_)
        sharedSplash_->showWindow();
    return sharedSplash_;
}

OrbSplashCtrl *OrbSplashCtrl::showSplashAsCreditWithNib(const QString &nibName)
{
    OrbSplashCtrl *ctrl = showSplashWithNib(nibName);
    // After the window is up: building it clears the flag.
    if (ctrl)
        isACreditSplash_ = true;
    return ctrl;
}

void OrbSplashCtrl::closeSplash()
{
    if (sharedSplash_)
        sharedSplash_->closeWindowOnceSeen();
}

void OrbSplashCtrl::raiseSplash()
{
    if (sharedSplash_ && sharedSplash_->splashWindow_ && sharedSplash_->splashWindow_->isVisible())
        sharedSplash_->splashWindow_->raise();
}

bool OrbSplashCtrl::isACreditSplash()
{
    return isACreditSplash_;
}

void OrbSplashCtrl::resetForTesting()
{
    delete sharedSplash_;
    sharedSplash_ = nullptr;
    isACreditSplash_ = false;
}

void OrbSplashCtrl::loadWindow()
{
    splashWindow_ = new OrbSplashWindow;
    splashWindow_->setObjectName(QStringLiteral("splashWindow"));
    connect(splashWindow_, &OrbSplashWindow::firstPainted, this, &OrbSplashCtrl::splashPainted);
    QSvgRenderer renderer(picturePath_);
    const QSize size = renderer.defaultSize();
    // Drawn at the screen's pixel density so it stays sharp on 2x screens.
    const qreal dpr = splashWindow_->devicePixelRatioF();
    QPixmap pixmap((QSizeF(size) * dpr).toSize());
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(dpr);

    auto *picture = new QLabel(splashWindow_);
    picture->setPixmap(pixmap);
    picture->setGeometry(QRect(QPoint(0, 0), size));
    versionField_ = new QLabel(splashWindow_);
    versionField_->setObjectName(QStringLiteral("versionField"));
    versionField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    versionField_->setStyleSheet(QStringLiteral("color: #e8eef5; background: transparent;"));
    // Bottom right of the picture, clear of its rounded corner.
    versionField_->setGeometry(QRect(24, size.height() - 44, size.width() - 48, 20));
    splashWindow_->setFixedSize(size);
    if (!splashWindow_->isTranslucent()) {
        // Without a compositor the picture's clear corners are cut away.
        QImage shape(size, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter painter(&shape);
            renderer.render(&painter);
        }
        splashWindow_->winId();
        WindowServer::setShapeFromImage(splashWindow_->windowHandle(), shape);
    }
    awakeFromNib();
}

void OrbSplashCtrl::awakeFromNib()
{
    updateGUI();
    isACreditSplash_ = false;
    splashWindow_->setDelegate(this);
}

void OrbSplashCtrl::updateGUI()
{
    if (!versionField_)
        return;
    const QVariant version =
        Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"));
    if (version.isValid() && !version.toString().isEmpty())
        versionField_->setText(formatWith(QStringLiteral("SlashVersionField"), version.toString()));
    else
        versionField_->clear();
}

void OrbSplashCtrl::showWindow()
{
    // Asked for again: a close still waiting for its second no longer applies.
    closeWhenSeen_ = false;
    closeTimer_->stop();
    if (!splashWindow_)
        loadWindow();
    const QRectF screen = ScreenGeometry::mainScreenFrame();
    const QSizeF size = splashWindow_->size();
    QRectF frame(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height());
    frame.translate(0, 16); // y points up: 16 points above the centre
    splashWindow_->move(ScreenGeometry::toQt(frame).topLeft().toPoint());
    splashWindow_->show();
    splashWindow_->update();
    splashWindow_->raise();
    splashWindow_->activateWindow();
}

void OrbSplashCtrl::closeWindow()
{
    closeWhenSeen_ = false;
    closeTimer_->stop();
    if (splashWindow_)
        splashWindow_->close();
}

// The start-up sequence shows and closes the splash in one go, before the
// event loop has painted anything: closing there would take it away unseen.
void OrbSplashCtrl::closeWindowOnceSeen()
{
    if (!splashWindow_ || !splashWindow_->isVisible())
        return;
    const qint64 shown = splashWindow_->msSinceFirstPaint();
    if (shown >= kShortestSplashMs) {
        closeWindow();
        return;
    }
    closeWhenSeen_ = true;
    // Unpainted: splashPainted arms the real delay.
    closeTimer_->start(shown < 0 ? kUnpaintedSplashMs : int(kShortestSplashMs - shown));
}

void OrbSplashCtrl::splashPainted()
{
    if (closeWhenSeen_)
        closeTimer_->start(kShortestSplashMs);
}

void OrbSplashCtrl::closeCredits()
{
    if (!isACreditSplash_)
        return;
    closeWindow();
    isACreditSplash_ = false;
}

void OrbSplashCtrl::windowDidResignKey(QWidget *)
{
    closeCredits();
}

void OrbSplashCtrl::mouseDownOnWindow(QWidget *)
{
    closeCredits();
}
