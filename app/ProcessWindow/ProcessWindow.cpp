// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessWindow.h"

#include "foundation/ScreenGeometry.h"
#include "workspace/x11/WindowServer.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcShell, "marvane.app.shell", QtInfoMsg)

// The window's visible face: it paints the background the window itself
// leaves transparent, and tells the window when a frame has been painted.
class ProcessWindowContent : public QWidget
{
public:
    explicit ProcessWindowContent(ProcessWindow *window) : QWidget(window), window_(window) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor face = palette().color(QPalette::Window);
        const QColor edge = palette().color(QPalette::Mid);
        if (window_->isTranslucent()) {
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
            QColor translucent = face;
            translucent.setAlphaF(0.94f);
            p.fillPath(path, translucent);
            p.setPen(edge);
            p.drawPath(path);
        } else {
            p.fillRect(rect(), face);
            p.setPen(edge);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        window_->contentPainted();
    }

private:
    static constexpr qreal kRadius = 10;
    ProcessWindow *window_;
};

namespace {
QRect toPixels(const QRectF &r)
{
    // Edges rounded one by one, so neighbouring frames share their edges
    // and the window never shimmers by a pixel during a slide.
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    const int right = int(std::lround(r.left() + r.width()));
    const int bottom = int(std::lround(r.top() + r.height()));
    return QRect(left, top, right - left, bottom - top);
}
} // namespace

ProcessWindow::ProcessWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ProcessWindow"));
    // It stays on screen when the application hides its windows.
    setProperty("canHide", false);
    setWindowTitle(QStringLiteral("Marvane"));
    // An ARGB window only where something composites it; without a
    // compositor its transparent pixels would show black.
    translucent_ = WindowServer::compositorRunning();
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setAttribute(Qt::WA_NoSystemBackground, translucent_);
    setAutoFillBackground(false);
    content_ = new ProcessWindowContent(this);
    content_->setObjectName(QStringLiteral("ProcessWindowContent"));
    content_->setAutoFillBackground(false);
    slideTimer_.setTimerType(Qt::PreciseTimer);
    connect(&slideTimer_, &QTimer::timeout, this, &ProcessWindow::slideStep);
    // Native from the start: the shell sets its level and hints on it.
    winId();
}

ProcessWindow::~ProcessWindow() = default;

QWidget *ProcessWindow::contentView() const
{
    return content_;
}

void ProcessWindow::setFrame(const QRectF &frame, bool display, bool animate,
                             std::function<void()> done)
{
    Q_UNUSED(display);
    const bool wasSliding = slideTimer_.isActive();
    slideTimer_.stop();
    if (wasSliding && slideDone_) {
        // The earlier slide's end is replaced by this one's: its follow-up
        // (closing the window, say) no longer applies.
        slideDone_ = nullptr;
    }
    const QRectF clip = ScreenGeometry::mainScreenFrame();
    const bool seenOnTheWay = open_ && (frame_.intersects(clip) || frame.intersects(clip));
    if (!animate || !seenOnTheWay || frame == frame_) {
        applyFrame(frame);
        if (done)
            done();
        return;
    }
    slideFrom_ = frame_;
    slideTo_ = frame;
    slideDone_ = std::move(done);
    paintTimesNs_.clear();
    lastSlide_ = {};
    lastSlide_.refreshMs = refreshIntervalMs(this);
    slideClock_.start();
    recordingPaints_ = true;
    finalPaintPending_ = false;
    // A managed window may not be made smaller than its minimum, and the
    // slide cuts it down to a sliver at the screen's edge.
    setMinimumSize(0, 0);
    slideTimer_.start(std::max(1, int(std::lround(lastSlide_.refreshMs))));
    slideStep();
}

void ProcessWindow::slideStep()
{
    const double t = std::min(1.0, double(slideClock_.nsecsElapsed()) / (kSlideDurationMs * 1e6));
    const double e = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
    const QRectF f(slideFrom_.x() + (slideTo_.x() - slideFrom_.x()) * e,
                   slideFrom_.y() + (slideTo_.y() - slideFrom_.y()) * e,
                   slideFrom_.width() + (slideTo_.width() - slideFrom_.width()) * e,
                   slideFrom_.height() + (slideTo_.height() - slideFrom_.height()) * e);
    applyFrame(t >= 1.0 ? slideTo_ : f);
    if (t >= 1.0)
        finishSlide();
}

void ProcessWindow::finishSlide()
{
    slideTimer_.stop();
    // The last frame is painted after this returns, unless it is off the
    // screen; the figures wait for it.
    if (isVisible())
        finalPaintPending_ = true;
    else
        reportSlide();
    if (auto done = std::move(slideDone_)) {
        slideDone_ = nullptr;
        done();
    }
}

void ProcessWindow::reportSlide()
{
    recordingPaints_ = false;
    finalPaintPending_ = false;
    SlideStatistics s = lastSlide_;
    s.frames = int(paintTimesNs_.size());
    if (s.frames > 0) {
        s.durationMs = double(paintTimesNs_.back() - paintTimesNs_.front()) / 1e6;
        s.firstFrameMs = double(paintTimesNs_.front()) / 1e6;
    }
    for (size_t i = 1; i < paintTimesNs_.size(); ++i) {
        const double gap = double(paintTimesNs_[i] - paintTimesNs_[i - 1]) / 1e6;
        s.longestGapMs = std::max(s.longestGapMs, gap);
        if (gap > 1.5 * s.refreshMs)
            ++s.late;
    }
    lastSlide_ = s;
    qCDebug(lcShell,
            "slide: %d frames in %.1f ms at a %.1f ms refresh, longest gap %.1f ms, %d late, "
            "first frame %.1f ms after the request",
            s.frames, s.durationMs, s.refreshMs, s.longestGapMs, s.late, s.firstFrameMs);
}

void ProcessWindow::contentPainted()
{
    if (!recordingPaints_)
        return;
    paintTimesNs_.push_back(slideClock_.nsecsElapsed());
    if (finalPaintPending_)
        reportSlide();
}

void ProcessWindow::applyFrame(const QRectF &frame)
{
    frame_ = frame;
    const QSize full = toPixels(QRectF(QPointF(), frame.size())).size();
    if (content_->size() != full)
        content_->resize(full);
    if (!open_)
        return;
    const QRectF clip = ScreenGeometry::mainScreenFrame();
    const QRectF visible = frame.intersected(clip);
    if (visible.isEmpty() || visible.width() < 1 || visible.height() < 1) {
        if (isVisible())
            hide();
        return;
    }
    const QRect window = toPixels(ScreenGeometry::toQt(visible));
    const QRect whole = toPixels(ScreenGeometry::toQt(frame));
    content_->move(whole.topLeft() - window.topLeft());
    requestedGeometry_ = window;
    if (geometry() != window)
        setGeometry(window);
    if (!isVisible()) {
        show();
        WindowServer::orderFront(windowHandle());
    }
    if (activatePending_) {
        activatePending_ = false;
        WindowServer::activate(windowHandle());
    }
    // At rest and whole, the window manager may resize it, down to what
    // the content needs.
    if (!slideTimer_.isActive() && visible == frame)
        setMinimumSize(content_->minimumSize());
}

void ProcessWindow::makeKeyAndOrderFront()
{
    open_ = true;
    activatePending_ = true;
    applyFrame(frame_);
    if (isVisible()) {
        raise();
        WindowServer::orderFront(windowHandle());
    }
}

void ProcessWindow::closeWindow()
{
    slideTimer_.stop();
    open_ = false;
    activatePending_ = false;
    hide();
}

void ProcessWindow::preload()
{
    QWidget *content = contentView();
    const QSizeF size = content->size();
    setFrame(QRectF(QPointF(-10 * size.width(), -10 * size.height()), size), false);
    content->ensurePolished();
    (void)content->grab();
}

void ProcessWindow::screenFrameChanged()
{
    if (!slideTimer_.isActive())
        applyFrame(frame_);
}

void ProcessWindow::closeEvent(QCloseEvent *event)
{
    // The window manager's close (Alt+F4) hides it, as the shell hides it;
    // the window itself lives as long as Marvane.
    event->ignore();
    emit closeRequested();
}

void ProcessWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adoptWindowManagerGeometry();
}

void ProcessWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    adoptWindowManagerGeometry();
}

void ProcessWindow::adoptWindowManagerGeometry()
{
    // Our own moves come back as the geometry we asked for; anything else
    // at rest is the user resizing or moving the window through the window
    // manager, and the frame becomes that.
    if (!open_ || !isVisible() || slideTimer_.isActive() || geometry() == requestedGeometry_)
        return;
    const QRectF clip = ScreenGeometry::mainScreenFrame();
    if (!clip.contains(frame_))
        return;
    requestedGeometry_ = geometry();
    frame_ = ScreenGeometry::fromQt(QRectF(geometry()));
    content_->move(0, 0);
    content_->resize(size());
    emit frameChangedByUser();
}

double ProcessWindow::refreshIntervalMs(const QWidget *w)
{
    const QScreen *screen = w->screen();
    const double hz = screen ? screen->refreshRate() : 60.0;
    return 1000.0 / (hz >= 20.0 && hz <= 500.0 ? hz : 60.0);
}
