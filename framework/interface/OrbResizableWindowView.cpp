// SPDX-License-Identifier: MIT
#include "interface/OrbResizableWindowView.h"

#include "OrbFrameworkBundle.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/ScreenGeometry.h"

#include <QDataStream>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QWindow>

#include <cmath>

namespace {

// Draws a resize grip and turns a drag on it into a resize of its window. The vertical and
// horizontal directions steer everything: update() normalises them, then derives the autoresize
// mask, the picture and the cursor, and a press maps them to window edges. The press first offers
// the resize to the window system; if that declines, the move events compute the frame from the
// state saved at the press. Separately, an event filter on the parent moves the grip by the mask
// whenever the parent is resized. Window frames are computed with y upward, child positions with y
// downward.
QString describePicture(const QString &path, const QPixmap &picture)
{
    if (picture.isNull())
        return QStringLiteral("(null)");
    const QSizeF size = picture.deviceIndependentSize();
    return QStringLiteral("<image %1 %2x%3>")
        .arg(path, QString::number(size.width()), QString::number(size.height()));
}

// One axis of the autoresizing rule: the change `delta` of the parent's
// length goes to the flexible margins before and after the child, shared in
// proportion to their sizes when both are flexible (the child's own length
// is never flexible here). Answers the child's new start.
int autoresizedStart(int start, int length, int oldParent, int delta, bool flexibleBefore,
                     bool flexibleAfter)
{
    // Example: start 30 and length 20 in a parent of 100 leave margins of 30 and 50. Growing the
    // parent by 40 moves the start by 40 * 30 / 80 = 15 to 45, and the margin after becomes 75.
    if (flexibleBefore && flexibleAfter) {
        const int before = start;
        const int after = oldParent - start - length;
        const int total = before + after;
        // The child fills or exceeds its parent, so there is no proportion to go by and a total of
        // 0 would be a divisor; the change is split in half.
        if (total <= 0)
            return start + qRound(delta / 2.0);
        return start + qRound(double(delta) * before / total);
    }
    // The margin after is fixed, so the child moves by the whole change: start 88 in a parent of
    // 100 becomes 138 when the parent grows to 150.
    if (flexibleBefore)
        return start + delta;
    // Either only the margin after gives or neither does; in both cases the distance before the
    // child stays.
    return start;
}

} // namespace

OrbResizableWindowView::OrbResizableWindowView(QWidget *parent) : OrbHidenableView(parent)
{
    // The parent was set while the base class was being constructed, when a ParentChange could not
    // yet reach this class's event().
    watchParent();
    update();
}

void OrbResizableWindowView::encodeWithCoder(QDataStream &coder) const
{
    // The order and the 32-bit widths must match the reads in initWithCoder().
    coder << qint32(directionV_) << qint32(directionH_) << customImageName_;
}

bool OrbResizableWindowView::initWithCoder(QDataStream &coder)
{
    qint32 v = 0;
    qint32 h = 0;
    QString name;
    // Read into locals, so a failed read leaves the members as they were. One status check after
    // the three reads is enough, because QDataStream keeps its first error.
    coder >> v >> h >> name;
    if (coder.status() != QDataStream::Ok)
        return false;
    // Replaces the horizontal value too, whatever was read: 0 and 6 become kDown and kLeft. Other
    // values out of range are left for update() to normalise.
    if (v == 0) {
        v = kDown;
        h = kLeft;
    }
    directionV_ = OrbVerticalDirection(v);
    directionH_ = OrbHorizontalDirection(h);
    customImageName_ = name.isEmpty() ? QString() : name;
    update();
    return true;
}

void OrbResizableWindowView::awakeFromNib()
{
    // Set here rather than in event(), so that an explicit call before the first polish keeps
    // Polish from running this again.
    awoken_ = true;
    myWindow_ = window();
    update();
}

void OrbResizableWindowView::update()
{
    // Must come first: the picture and the cursor are chosen from the directions it normalises.
    // The layout is told afterwards because sizeHint() follows the picture. The last call needs
    // its QWidget qualifier, since a plain update() would call this method again.
    setAutoresizeViewPrefs();
    setPropriateImage();
    updateCursor();
    updateGeometry();
    QWidget::update();
}

void OrbResizableWindowView::setVerticalDirection(int direction)
{
    // Any int may be stored for the moment; update() turns one that is neither kUp nor kDown into
    // kNoV before it is used.
    directionV_ = OrbVerticalDirection(direction);
    update();
}

void OrbResizableWindowView::setHorizontalDirection(int direction)
{
    directionH_ = OrbHorizontalDirection(direction);
    update();
}

void OrbResizableWindowView::setCustomImageName(const QString &name)
{
    customImageName_ = name.isEmpty() ? QString() : name;
    update();
}

// Each axis sets its own bits, so the two can be joined by OR: kDown with kLeft gives 32 | 4 = 36.
// An axis without a direction gets both margins flexible, which keeps the view at its proportional
// place instead of pinning it.
unsigned OrbResizableWindowView::autoresizeMaskFor(OrbVerticalDirection v, OrbHorizontalDirection h)
{
    unsigned mask = 0;
    switch (v) {
    case kUp:
        mask = kMinYMargin; // the bottom margin gives: the view stays at the top
        break;
    case kDown:
        mask = kMaxYMargin; // the top margin gives: the view stays at the bottom
        break;
    default:
        mask = kMinYMargin | kMaxYMargin;
        break;
    }
    switch (h) {
    case kLeft:
        mask |= kMaxXMargin;
        break;
    case kRight:
        mask |= kMinXMargin;
        break;
    default:
        mask |= kMinXMargin | kMaxXMargin;
        break;
    }
    return mask;
}

void OrbResizableWindowView::setAutoresizeViewPrefs()
{
    // A value of the other axis counts as unset too: kUp given as a horizontal direction becomes
    // kNoH. The mask is derived only after both are normalised.
    if (directionH_ != kLeft && directionH_ != kRight)
        directionH_ = kNoH;
    if (directionV_ != kUp && directionV_ != kDown)
        directionV_ = kNoV;
    autoresizeMask_ = autoresizeMaskFor(directionV_, directionH_);
}

QString OrbResizableWindowView::propriateImageName(OrbVerticalDirection v, OrbHorizontalDirection h)
{
    const bool vertical = v == kUp || v == kDown;
    const bool horizontal = h == kLeft || h == kRight;
    if (vertical && horizontal) {
        if (v == kDown)
            return h == kRight ? QStringLiteral("downRightCorner")
                               : QStringLiteral("downLeftCorner");
        return h == kRight ? QStringLiteral("upRightCorner") : QStringLiteral("upLeftCorner");
    }
    // One picture serves both ends of an axis, so the top and bottom edges look alike, as do left
    // and right.
    if (vertical)
        return QStringLiteral("verticalSide");
    if (horizontal)
        return QStringLiteral("horizontalSide");
    // With neither axis set the view still shows a corner picture, though a press on it resizes
    // nothing.
    return QStringLiteral("downRightCorner");
}

QPixmap OrbResizableWindowView::pictureFromFile(const QString &path, qreal devicePixelRatio)
{
    if (path.isEmpty())
        return {};
    // The ratio multiplies the pixmap's size below, so zero or less would leave nothing to draw
    // on.
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1.0;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        const QSize size = renderer.defaultSize();
        if (size.isEmpty())
            return {};
        // Rendered at the device's own resolution, so the lines stay crisp
        // on a 2x screen instead of being scaled up from a 1x picture.
        QPixmap picture(QSize(int(std::ceil(size.width() * devicePixelRatio)),
                              int(std::ceil(size.height() * devicePixelRatio))));
        // A new pixmap's contents are undefined, and the SVG need not cover every pixel.
        picture.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed and returned.
            QPainter painter(&picture);
            renderer.render(&painter);
        }
        // Makes the picture report its size in logical units again: a 12x12 SVG at ratio 2 has
        // 24x24 pixels but is laid out and drawn as 12x12.
        picture.setDevicePixelRatio(devicePixelRatio);
        return picture;
    }
    return QPixmap(path);
}

void OrbResizableWindowView::setPropriateImage()
{
    const qreal ratio = devicePixelRatioF();
    // Remembered so that paintEvent() can tell when the picture was made for another resolution.
    imageRatio_ = ratio;
    // The built-in picture is set first and stays unless a custom name is given.
    imagePath_ = OrbFrameworkBundle().pathForResource(propriateImageName(directionV_, directionH_),
                                                      QStringLiteral("svg"));
    image_ = pictureFromFile(imagePath_, ratio);
    if (customImageName_.isEmpty())
        return;

    const Bundle &app = Bundle::mainBundle();
    QString path = app.pathForResource(customImageName_, QStringLiteral("svg"));
    if (path.isEmpty())
        path = app.pathForResource(customImageName_, QStringLiteral("png"));
    // If neither file was found the path is empty, which pictureFromFile() answers with a null
    // picture.
    const QPixmap custom = pictureFromFile(path, ratio);
    NSLogString(QStringLiteral("---> customImageName name:") + customImageName_);
    NSLogString(QStringLiteral("---> customImageName image:") + describePicture(path, custom));
    if (custom.isNull() || custom.width() == 0) {
        NSLogString(QStringLiteral("OrbResizableWindowView: image Named ") + customImageName_ +
                    QStringLiteral(" doesn't exist"));
        // The built-in picture is dropped as well: a wrong custom name leaves the view blank, with
        // the fallback size of sizeHint().
        image_ = QPixmap();
        imagePath_.clear();
        return;
    }
    image_ = custom;
    imagePath_ = path;
}

Qt::Edges OrbResizableWindowView::systemResizeEdges(OrbVerticalDirection v,
                                                    OrbHorizontalDirection h)
{
    // An axis without a direction adds no edge, so kNoV with kNoH gives an empty set, which
    // mousePressEvent() takes as nothing to resize. kDown with kLeft gives the bottom and left
    // edges.
    Qt::Edges edges;
    if (v == kUp)
        edges |= Qt::TopEdge;
    else if (v == kDown)
        edges |= Qt::BottomEdge;
    if (h == kLeft)
        edges |= Qt::LeftEdge;
    else if (h == kRight)
        edges |= Qt::RightEdge;
    return edges;
}

void OrbResizableWindowView::updateCursor()
{
    const Qt::Edges edges = systemResizeEdges(directionV_, directionH_);
    const bool vertical = edges.testAnyFlags(Qt::TopEdge | Qt::BottomEdge);
    const bool horizontal = edges.testAnyFlags(Qt::LeftEdge | Qt::RightEdge);
    // The two flags agree for top-left (both set) and bottom-right (both clear), and differ for
    // the other two corners.
    if (vertical && horizontal) {
        // "\" for the top-left and bottom-right corners, "/" for the others.
        const bool backslash = edges.testFlag(Qt::TopEdge) == edges.testFlag(Qt::LeftEdge);
        setCursor(backslash ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (vertical) {
        setCursor(Qt::SizeVerCursor);
    } else if (horizontal) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
}

void OrbResizableWindowView::debug() const
{
    NSLog("directionV: %d", int(directionV_));
    NSLog("directionH: %d", int(directionH_));
    NSLogString(QStringLiteral("customImageName: ") +
                (customImageName_.isNull() ? QStringLiteral("(null)") : customImageName_));
}

QRectF OrbResizableWindowView::resizedFrame(const QRectF &windowFrame, const QPointF &delta,
                                            OrbVerticalDirection v, OrbHorizontalDirection h,
                                            const QSizeF &minSize, const QSizeF &maxSize)
{
    qreal x = windowFrame.x();
    qreal y = windowFrame.y();
    qreal width = windowFrame.width();
    qreal height = windowFrame.height();
    const qreal dx = delta.x();
    const qreal dy = delta.y();

    // With y upward, y is the bottom edge, so dragging it changes both y and the height. Example:
    // a 400x300 frame at (100, 100) dragged by (10, -20) with kDown and kRight becomes 410x320 at
    // (100, 80), and its top stays at 400.
    if (v == kDown) {
        height -= dy;
        y += dy;
    } else if (v == kUp) {
        height += dy;
    }
    if (h == kLeft) {
        width -= dx;
        x += dx;
    } else if (h == kRight) {
        width += dx;
    }

    // Each limit moves the dragged edge back, never the opposite one.
    if (width < minSize.width()) {
        // Example: a 400 wide frame at x 100, dragged by its left edge 250 to the right, would be
        // 150 wide at x 350. With a minimum of 200 it becomes 200 wide at x 300, and the right
        // edge stays at 500.
        const qreal diff = minSize.width() - width;
        width = minSize.width();
        if (h == kLeft)
            x -= diff;
    }
    if (height < minSize.height()) {
        const qreal diff = minSize.height() - height;
        height = minSize.height();
        if (v == kDown)
            y -= diff;
    }
    // Checked after the minimum, so the maximum wins if the two conflict. The limits also apply to
    // an axis that is not being dragged; its x or y then stays as it was.
    if (width > maxSize.width()) {
        const qreal diff = width - maxSize.width();
        width = maxSize.width();
        if (h == kLeft)
            x += diff;
    }
    if (height > maxSize.height()) {
        const qreal diff = height - maxSize.height();
        height = maxSize.height();
        if (v == kDown)
            y += diff;
    }
    return QRectF(x, y, width, height);
}

QRect OrbResizableWindowView::autoresizedFrame(const QRect &frame, const QSize &oldParent,
                                               const QSize &newParent, unsigned mask)
{
    // Qt's y grows downward: the top margin comes before the child.
    const int x = autoresizedStart(frame.x(), frame.width(), oldParent.width(),
                                   newParent.width() - oldParent.width(), mask & kMinXMargin,
                                   mask & kMaxXMargin);
    // Hence the top margin, kMaxYMargin, is passed as the one before. A kDown grip 12 high at y
    // 288 in a parent 300 high moves to 338 when the parent grows to 350, still touching the
    // bottom.
    const int y = autoresizedStart(frame.y(), frame.height(), oldParent.height(),
                                   newParent.height() - oldParent.height(), mask & kMaxYMargin,
                                   mask & kMinYMargin);
    return QRect(QPoint(x, y), frame.size());
}

void OrbResizableWindowView::watchParent()
{
    // Without this the old parent would go on sending its events through eventFilter(). The
    // pointer is null if that parent has been destroyed.
    if (watchedParent_)
        watchedParent_->removeEventFilter(this);
    watchedParent_ = parentWidget();
    if (watchedParent_) {
        watchedParent_->installEventFilter(this);
        // The starting size for the next resize; eventFilter() works out the change from it.
        lastParentSize_ = watchedParent_->size();
    }
}

QSize OrbResizableWindowView::sizeHint() const
{
    if (image_.isNull())
        return QSize(12, 12);
    return image_.deviceIndependentSize().toSize();
}

bool OrbResizableWindowView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
        if (!awoken_)
            awakeFromNib();
        break;
    case QEvent::ParentChange:
        // Qt sends this after the parent has changed, so parentWidget() and window() already give
        // the new ones. Before awakeFromNib() has run, the window is left for it to take.
        watchParent();
        if (awoken_)
            myWindow_ = window();
        break;
    default:
        break;
    }
    return OrbHidenableView::event(event);
}

bool OrbResizableWindowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedParent_ && event->type() == QEvent::Resize) {
        // Measured against the size last seen rather than the event's old
        // size: a parent resized while hidden reports no old size at all.
        const QSize now = static_cast<QResizeEvent *>(event)->size();
        if (lastParentSize_.isValid() && now != lastParentSize_)
            setGeometry(autoresizedFrame(geometry(), lastParentSize_, now, autoresizeMask_));
        // Moves on with every resize, so the next change is applied to the position the view has
        // by then.
        lastParentSize_ = now;
    }
    return OrbHidenableView::eventFilter(watched, event);
}

void OrbResizableWindowView::paintEvent(QPaintEvent *)
{
    // Chosen again only when the window moved to a screen of another
    // resolution; a custom picture that does not exist stays absent.
    if (!image_.isNull() && imageRatio_ != devicePixelRatioF())
        setPropriateImage();
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The picture sits at the view's origin in the window's y-up sense,
    // which is its bottom-left corner here.
    const QSizeF size = image_.deviceIndependentSize();
    // In a view 20 high a picture 12 high is drawn from y 8 down.
    painter.drawPixmap(QPointF(0, height() - size.height()), image_);
}

void OrbResizableWindowView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        OrbHidenableView::mousePressEvent(event);
        return;
    }
    // Taken even when the window is not active: the press starts the resize
    // at once rather than only activating the window.
    event->accept();
    // Falls back to the current window when none was taken yet or the one taken has been
    // destroyed.
    QWidget *target = myWindow_ ? myWindow_.data() : window();
    // The limits are read once per press; a change to them during the drag takes effect at the
    // next press.
    minWindowSize_ = target->minimumSize();
    maxWindowSize_ = target->maximumSize();
    // Cleared before the early returns, so a press that ends in one of them cannot continue an
    // earlier drag.
    dragging_ = false;

    const Qt::Edges edges = systemResizeEdges(directionV_, directionH_);
    if (edges == Qt::Edges())
        return;
    // The window manager's own resize works where a client may not place
    // itself and follows the user's settings (snapping, outlines).
    if (QWindow *handle = target->windowHandle(); handle && handle->startSystemResize(edges))
        return;
    // Reached only when the window has no native handle or the window system declined the resize.
    dragging_ = true;
    pressGlobal_ = event->globalPosition();
    // geometry() leaves out the window's decorations and setGeometry() expects the same, so the
    // title bar's height does not creep in with each move.
    frameAtPress_ = ScreenGeometry::fromQt(QRectF(target->geometry()));
}

void OrbResizableWindowView::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is tested as well, so if the release never arrived, moving the pointer with
    // the button up does not resize.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        OrbHidenableView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    QWidget *target = myWindow_ ? myWindow_.data() : window();
    // A pointer 15 right and 20 down of the press gives moved (15, 20) and delta (15, -20).
    const QPointF moved = event->globalPosition() - pressGlobal_;
    // Qt's y grows downward; the frame is computed with y upward.
    const QPointF delta(moved.x(), -moved.y());
    // Always computed from the frame at the press. A pointer that went past a limit must come back
    // to it before the edge moves again, and the rounding to whole pixels below does not add up
    // over many moves.
    const QRectF frame = resizedFrame(frameAtPress_, delta, directionV_, directionH_,
                                      QSizeF(minWindowSize_), QSizeF(maxWindowSize_));
    target->setGeometry(ScreenGeometry::toQt(frame).toRect());
}

void OrbResizableWindowView::mouseReleaseEvent(QMouseEvent *event)
{
    // After a system resize, or a press with no edges, dragging_ is false and the release goes to
    // the base class.
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        event->accept();
        return;
    }
    OrbHidenableView::mouseReleaseEvent(event);
}
