// SPDX-License-Identifier: MIT
#include "interface/OrbCustomWindowBar.h"

#include "OrbFrameworkBundle.h"
#include "foundation/ScreenGeometry.h"
#include "interface/OrbResizableWindowView.h"

#include <QMouseEvent>
#include <QWindow>

// Turns a stretched picture into a handle that drags its window. The first polish runs
// awakeFromNib, which records the window and renders the picture; later reparenting records the
// new window. A left press first offers the move to the window system. Only a refusal sets
// dragging_, so the move and release handlers act in that fallback alone, working from the pointer
// position and window frame saved at the press.
OrbCustomWindowBar::OrbCustomWindowBar(QWidget *parent) : QLabel(parent)
{
    setFrameShape(QFrame::NoFrame);
    setScaledContents(true);
}

void OrbCustomWindowBar::awakeFromNib()
{
    awoken_ = true;
    myWindow_ = window();
    loadPicture();
}

void OrbCustomWindowBar::loadPicture()
{
    // Stored before rendering because paintEvent compares it with the current ratio; a stale value
    // would reload the picture at each paint.
    pictureRatio_ = devicePixelRatioF();
    const QString path = OrbFrameworkBundle().pathForResource(QStringLiteral("customWindowBar"),
                                                              QStringLiteral("svg"));
    setPixmap(OrbResizableWindowView::pictureFromFile(path, pictureRatio_));
}

QSize OrbCustomWindowBar::minimumSizeHint() const
{
    return QSize(0, 0);
}

bool OrbCustomWindowBar::event(QEvent *event)
{
    if (event->type() == QEvent::Polish && !awoken_)
        awakeFromNib();
    else if (event->type() == QEvent::ParentChange && awoken_)
        myWindow_ = window();
    return QLabel::event(event);
}

void OrbCustomWindowBar::paintEvent(QPaintEvent *event)
{
    // Rendered again for a screen of another resolution, so it stays crisp.
    if (awoken_ && pictureRatio_ != devicePixelRatioF())
        loadPicture();
    QLabel::paintEvent(event);
}

void OrbCustomWindowBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Taken even when the window is not active: the press starts the move.
    event->accept();
    // Drops state left from an earlier drag whose release never arrived, as this press may go to
    // the window system.
    dragging_ = false;
    QWidget *target = myWindow_ ? myWindow_.data() : window();
    if (QWindow *handle = target->windowHandle(); handle && handle->startSystemMove())
        return;
    dragging_ = true;
    pressGlobal_ = event->globalPosition();
    frameAtPress_ = ScreenGeometry::fromQt(QRectF(target->geometry()));
}

void OrbCustomWindowBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    event->accept();
    QWidget *target = myWindow_ ? myWindow_.data() : window();
    // Measured from the press, not from the last event, so rounding never adds up. A pointer 10
    // right and 20 down shifts the y-up frame by (10, -20).
    const QPointF moved = event->globalPosition() - pressGlobal_;
    // The origin moves with the pointer, y upward; the size stays.
    const QRectF frame = frameAtPress_.translated(moved.x(), -moved.y());
    target->setGeometry(ScreenGeometry::toQt(frame).toRect());
}

void OrbCustomWindowBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
