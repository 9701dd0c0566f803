// SPDX-License-Identifier: MIT
#include "interface/OrbMenuWindowButton.h"

#include "app-services/OrbUtility.h"
#include "foundation/ScreenGeometry.h"
#include "interface/OrbMenuWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {
// A frame holds its left and bottom edges but not its right and top ones, so
// a point on the seam of two screens belongs to one of them only.
bool holds(const QRectF &frame, QPointF p)
{
    return p.x() >= frame.left() && p.x() < frame.right() && p.y() >= frame.top() &&
           p.y() < frame.bottom();
}

QPointF toYUp(QPointF qtPoint)
{
    return ScreenGeometry::fromQt(QRectF(qtPoint, QSizeF(0, 0))).topLeft();
}
} // namespace

OrbMenuWindowButton::OrbMenuWindowButton(QWidget *parent) : QPushButton(parent)
{
    OrbSaveTimeStampIn(&timeStamp_);
}

void OrbMenuWindowButton::setMenuWindow(OrbMenuWindow *menuWindow)
{
    if (menuWindow == menuWindow_)
        return;
    disconnect(menuWindowClosed_);
    menuWindow_ = menuWindow;
    if (menuWindow)
        menuWindowClosed_ = connect(menuWindow, &OrbMenuWindow::didResignKey, this,
                                    &OrbMenuWindowButton::windowDidResignKey);
}

QPointF OrbMenuWindowButton::menuAnchor(const QRectF &buttonFrameYUp, const QSizeF &panelSize)
{
    return {buttonFrameYUp.x() + buttonFrameYUp.width() / 2 - panelSize.width() / 2,
            buttonFrameYUp.y()};
}

QRectF OrbMenuWindowButton::menuFrame(QPointF clickYUp, QPointF anchorYUp, QSizeF panelSize,
                                      const QList<QRectF> &screenFramesYUp)
{
    const qreal width = panelSize.width();
    const qreal height = panelSize.height();
    if (screenFramesYUp.isEmpty())
        return {anchorYUp.x(), anchorYUp.y() - height, width, height};

    QRectF screen = screenFramesYUp.first();
    for (const QRectF &frame : screenFramesYUp) {
        if (holds(frame, clickYUp))
            screen = frame;
    }
    // In the screen's own coordinates, where its left and bottom edges are 0.
    qreal x = anchorYUp.x() - screen.x();
    qreal y = anchorYUp.y() - screen.y() - height;
    if (x + width > screen.width() - kScreenMargin)
        x = screen.width() - width - kScreenMargin;
    if (x < kScreenMargin)
        x = kScreenMargin;
    if (y < kScreenMargin)
        y = kScreenMargin;
    return {x + screen.x(), y + screen.y(), width, height};
}

void OrbMenuWindowButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // The base class is not called: the button is held down by the panel's
    // state, not by the mouse.
    event->accept();
    if (!menuWindow_)
        return;
    if (menuWindow_->isVisible()) {
        menuWindow_->close();
        return;
    }
    if (OrbGetTimeDiffFromTimeStamp(&timeStamp_) < kReopenDelayMs)
        return;
    realEvent_ = toYUp(event->globalPosition());
    hasRealEvent_ = true;
    showMenu();
}

void OrbMenuWindowButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Nothing: a release would let the button up and emit clicked() while
    // the panel is still open.
    event->accept();
}

QSizeF OrbMenuWindowButton::panelSize() const
{
    // A panel never shown nor resized has no size of its own yet: it takes
    // its content's, as it would at its first show.
    if (!menuWindow_->testAttribute(Qt::WA_Resized))
        menuWindow_->adjustSize();
    return QSizeF(menuWindow_->size());
}

void OrbMenuWindowButton::showMenu()
{
    if (!menuWindow_)
        return;
    setDown(true);
    tellDelegate("windowMenuIsAboutToShow");
    // The delegate may have filled or resized the panel, or dropped it.
    if (!menuWindow_)
        return;

    const QSizeF size = panelSize();
    const QRectF buttonFrame =
        ScreenGeometry::fromQt(QRectF(QPointF(mapToGlobal(QPoint(0, 0))), QSizeF(this->size())));
    const QPointF click = hasRealEvent_ ? realEvent_ : buttonFrame.center();
    hasRealEvent_ = false;

    QList<QRectF> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(ScreenGeometry::fromQt(QRectF(screen->geometry())));

    const QRectF frame =
        ScreenGeometry::toQt(menuFrame(click, menuAnchor(buttonFrame, size), size, screens));
    menuWindow_->setGeometry(
        QRect(QPoint(qRound(frame.x()), qRound(frame.y())), menuWindow_->size()));
    menuWindow_->show();
    menuWindow_->raise();
    menuWindow_->activateWindow();
}

void OrbMenuWindowButton::windowDidResignKey()
{
    OrbSaveTimeStampIn(&timeStamp_);
    if (menuWindow_ && menuWindow_->isVisible())
        menuWindow_->close();
    setDown(false);
    tellDelegate("windowMenuIsClosed");
}

void OrbMenuWindowButton::tellDelegate(const char *method)
{
    QObject *target = delegate_;
    if (!target)
        return;
    // Looked up first: invokeMethod would answer false as well, but warn.
    const QByteArray signature = QByteArray(method) + "(QObject*)";
    if (target->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    QMetaObject::invokeMethod(target, method, Qt::DirectConnection, Q_ARG(QObject *, this));
}
