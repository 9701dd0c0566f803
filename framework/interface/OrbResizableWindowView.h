// SPDX-License-Identifier: MIT
#pragma once

#include "interface/OrbHidenableView.h"

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

class QDataStream;

// The window edge a view drags: up = top, down = bottom, "no" = that axis is
// not resized. The two ranges do not overlap, so a stored value also tells
// its axis; the values are those of archives and .ui files.
enum OrbVerticalDirection : int { kNoV = 1, kUp = 2, kDown = 3 };
enum OrbHorizontalDirection : int { kNoH = 4, kLeft = 5, kRight = 6 };

// A small grip picture at an edge or corner of a borderless window; dragging
// it resizes the window from that edge or corner within the window's minimum
// and maximum size. It is placed in .ui files, so every setting is a
// property; it pins itself to the edges its directions name when its parent
// is resized.
//
// A press hands the resize to the window manager (_NET_WM_MOVERESIZE on X11)
// where it can; only where it cannot does the view move the window's frame
// itself while the pointer drags.
class OrbResizableWindowView : public OrbHidenableView
{
    Q_OBJECT
    // uic calls setDirectionV/setDirectionH/setCustomImageName.
    Q_PROPERTY(int directionV READ directionV WRITE setDirectionV)
    Q_PROPERTY(int directionH READ directionH WRITE setDirectionH)
    Q_PROPERTY(QString customImageName READ customImageName WRITE setCustomImageName)
public:
    // The autoresizing bits, in the window's y-up sense: which margin to the
    // parent's edges may change when the parent is resized.
    static constexpr unsigned kMinXMargin = 1;
    static constexpr unsigned kMaxXMargin = 4;
    static constexpr unsigned kMinYMargin = 8;  // bottom
    static constexpr unsigned kMaxYMargin = 32; // top

    // No picture chosen by name; directions kLeft and kDown.
    explicit OrbResizableWindowView(QWidget *parent = nullptr);

    // The archive after the view's own data: directionV and directionH as
    // qint32, then customImageName as QString (null when none).
    void encodeWithCoder(QDataStream &coder) const;
    // Reads that archive and chooses the picture at once. A vertical
    // direction of 0 (an archive that never set one) means kLeft and kDown.
    // A short or damaged archive changes nothing and answers false.
    bool initWithCoder(QDataStream &coder);

    // Takes the window to resize and applies the settings; run once when the
    // view is first polished, that is before it is first shown.
    void awakeFromNib();
    // Normalises the directions, derives the mask, chooses the picture and
    // redraws. Every setter calls it.
    void update();
    using QWidget::update;

    void setVerticalDirection(int direction);
    void setHorizontalDirection(int direction);
    void setDirectionV(int direction) { setVerticalDirection(direction); }
    void setDirectionH(int direction) { setHorizontalDirection(direction); }
    OrbVerticalDirection directionV() const { return directionV_; }
    OrbHorizontalDirection directionH() const { return directionH_; }

    // A picture of the application's bundle ("name.svg", else "name.png")
    // drawn instead of the built-in one; null or empty clears it.
    void setCustomImageName(const QString &name);
    QString customImageName() const { return customImageName_; }

    void setAutoresizeViewPrefs();
    void setPropriateImage();
    unsigned autoresizeMask() const { return autoresizeMask_; }

    // The picture drawn at the view's bottom-left corner; null when the
    // custom picture does not exist. Its file, empty when none.
    QPixmap image() const { return image_; }
    QString imagePath() const { return imagePath_; }

    QWidget *myWindow() const { return myWindow_; }

    // Logs the three settings.
    void debug() const;

    // The built-in picture for a pair of (normalised) directions.
    static QString propriateImageName(OrbVerticalDirection v, OrbHorizontalDirection h);
    static unsigned autoresizeMaskFor(OrbVerticalDirection v, OrbHorizontalDirection h);
    // The window edges the window manager drags for these directions.
    static Qt::Edges systemResizeEdges(OrbVerticalDirection v, OrbHorizontalDirection h);

    // The window frame after the pointer moved `delta` from the spot it
    // grabbed, both in screen coordinates with y pointing up. The edge the
    // directions name follows the pointer; the size stays within min and
    // max, and the opposite edge never moves.
    static QRectF resizedFrame(const QRectF &windowFrame, const QPointF &delta,
                               OrbVerticalDirection v, OrbHorizontalDirection h,
                               const QSizeF &minSize, const QSizeF &maxSize);

    // Where a child at `frame` (Qt's y-down parent coordinates) goes when its
    // parent grows from `oldParent` to `newParent`: a fixed margin keeps its
    // distance, two flexible margins on one axis share the change in
    // proportion to their sizes.
    static QRect autoresizedFrame(const QRect &frame, const QSize &oldParent,
                                  const QSize &newParent, unsigned mask);

    // An SVG rendered at its own size for `devicePixelRatio`, or any other
    // picture file as it stands; null when the file does not load.
    static QPixmap pictureFromFile(const QString &path, qreal devicePixelRatio);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void watchParent();
    void updateCursor();

    QPointer<QWidget> myWindow_;
    QSize minWindowSize_;
    QSize maxWindowSize_;
    QPixmap image_;
    QString imagePath_;
    qreal imageRatio_ = 1.0;
    unsigned autoresizeMask_ = 0;
    OrbVerticalDirection directionV_ = kDown;
    OrbHorizontalDirection directionH_ = kLeft;
    QString customImageName_;

    // The drag, when the view moves the frame itself: measured from where
    // the press happened, in global coordinates, so a frame the window
    // system has not applied yet cannot make the edge overshoot.
    bool dragging_ = false;
    QPointF pressGlobal_;
    QRectF frameAtPress_; // y-up
    bool awoken_ = false;
    QPointer<QWidget> watchedParent_;
    QSize lastParentSize_;
};
