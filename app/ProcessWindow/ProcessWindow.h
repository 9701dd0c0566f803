// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRect>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

class ProcessWindowContent;

// The process window: borderless, able to take the keyboard, not hidden
// with the application, translucent with rounded edges where a compositor
// runs and opaque where none does.
//
// Its frame is kept in y-up points (see ScreenGeometry) and
// may lie partly or wholly beyond the screen's edge, where the window is
// parked between two shows. Window managers keep managed windows on screen,
// so the X11 window never goes there: it covers only the part of the frame
// that lies inside the main screen's frame, and the content, which always
// has the frame's full size, is offset inside it. Sliding in from beyond
// the edge therefore looks like the window coming out from under the edge
// on every window manager, composited or not, and a frame wholly outside
// the screen is simply unmapped.
class ProcessWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool sliding READ isSliding)
public:
    explicit ProcessWindow(QWidget *parent = nullptr);
    ~ProcessWindow() override;

    // The widget the window description is loaded into.
    QWidget *contentView() const;

    // The whole frame, y-up, also the part beyond the screen.
    QRectF frame() const { return frame_; }
    // Moves the window to `frame` (its size too). `display` is kept for the
    // callers' sake (setFrame:display:): Qt repaints what changed anyway. With `animate`
    // the window slides there (kSlideDurationMs, eased, one step per
    // refresh of the screen) and `done` runs once it is there; without, it
    // jumps and `done` runs at once. A move during a slide starts from
    // where the slide is. A closed window only takes the frame.
    void setFrame(const QRectF &frame, bool display, bool animate = false,
                  std::function<void()> done = {});
    bool isSliding() const { return slideTimer_.isActive(); }

    // Puts the window on screen (as much of it as lies there), above the
    // other windows of its level, and gives it the keyboard.
    void makeKeyAndOrderFront();
    // Takes it off the screen; the window object and its frame stay.
    void closeWindow();
    bool isOpen() const { return open_; }
    bool canBecomeKeyWindow() const { return true; }
    // Whether a compositor ran when the window was made (it is translucent
    // then).
    bool isTranslucent() const { return translucent_; }

    // Parks the frame far beyond the screen and lays the content out and
    // draws it once into a picture, so fonts, icons and the table's first
    // rendering are ready for the first slide. The window is never mapped
    // off screen: window managers pull such windows back.
    void preload();

    // Re-cuts the window after the main screen's frame changed.
    void screenFrameChanged();

    // Frame times of the last slide, for the log line and the measurements.
    struct SlideStatistics {
        int frames = 0;           // frames painted during the slide
        double durationMs = 0;    // first to last painted frame
        double longestGapMs = 0;  // longest time between two painted frames
        int late = 0;             // gaps longer than one and a half refreshes
        double refreshMs = 0;     // the screen's refresh interval
        double firstFrameMs = -1; // from the request to the first painted frame
    };
    SlideStatistics lastSlide() const { return lastSlide_; }

    static constexpr int kSlideDurationMs = 200;

signals:
    // The user resized or moved the window through the window manager.
    void frameChangedByUser();
    // The window manager asked to close the window (Alt+F4, say).
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ProcessWindowContent;
    void applyFrame(const QRectF &frame);
    void slideStep();
    void finishSlide();
    void reportSlide();
    void contentPainted();
    void adoptWindowManagerGeometry();
    static double refreshIntervalMs(const QWidget *w);

    ProcessWindowContent *content_ = nullptr;
    QRectF frame_;
    QRect requestedGeometry_;
    bool open_ = false;
    bool activatePending_ = false;
    bool translucent_ = false;

    QTimer slideTimer_;
    QElapsedTimer slideClock_;
    QRectF slideFrom_, slideTo_;
    std::function<void()> slideDone_;
    std::vector<qint64> paintTimesNs_;
    bool recordingPaints_ = false;
    bool finalPaintPending_ = false;
    SlideStatistics lastSlide_;
};
