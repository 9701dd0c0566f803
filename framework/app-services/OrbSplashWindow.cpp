// SPDX-License-Identifier: MIT
#include "app-services/OrbSplashWindow.h"

#include "workspace/x11/WindowServer.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>

// Turns Qt's window events into delegate calls and keeps the time since the splash was first
// painted. Presses and loss of activation go through tellDelegate, which looks the slot up by name
// at run time. The first paint after a show starts the clock and emits firstPainted; hiding resets
// it, so each showing is timed afresh.
OrbSplashWindow::OrbSplashWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    // Without a compositor a clear background shows as black, so the
    // window is then drawn opaque.
    translucent_ = WindowServer::compositorRunning();
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    } else {
        setAutoFillBackground(false);
    }
}

void OrbSplashWindow::tellDelegate(const char *name)
{
    if (!delegate_)
        return;
    // indexOfMethod needs the normalized signature, hence no spaces in "(QWidget*)".
    const QByteArray signature = QByteArray(name) + "(QWidget*)";
    if (delegate_->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    QMetaObject::invokeMethod(delegate_, name, Qt::DirectConnection, Q_ARG(QWidget *, this));
}

void OrbSplashWindow::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    tellDelegate("mouseDownOnWindow");
}

void OrbSplashWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange also arrives when the window gains activation, which must not be reported.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        tellDelegate("windowDidResignKey");
}

qint64 OrbSplashWindow::msSinceFirstPaint() const
{
    return firstPaint_.isValid() ? firstPaint_.elapsed() : -1;
}

void OrbSplashWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!translucent_) {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1d, 0x23, 0x2b));
    }
    // Later repaints must not restart the clock.
    if (!firstPaint_.isValid()) {
        firstPaint_.start();
        emit firstPainted();
    }
}

void OrbSplashWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    firstPaint_.invalidate();
}
