// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QRectF>

// An image view that acts as the title bar of a borderless window: dragging
// it moves the window. The move goes to the window manager where it can
// (_NET_WM_MOVERESIZE on X11); only where it cannot does the bar move the
// window itself while the pointer drags.
class OrbCustomWindowBar : public QLabel
{
    Q_OBJECT
public:
    explicit OrbCustomWindowBar(QWidget *parent = nullptr);

    // Takes the window to move and the bar's picture "customWindowBar"; run
    // once when the bar is first polished, before it is first shown.
    void awakeFromNib();

    QWidget *myWindow() const { return myWindow_; }

    // The bar stretches with its window and must never hold the window at
    // the picture's width.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void loadPicture();

    QPointer<QWidget> myWindow_;
    bool awoken_ = false;
    qreal pictureRatio_ = 0;
    // The drag, when the bar moves the window itself: measured from the
    // press in global coordinates, like the resize views.
    bool dragging_ = false;
    QPointF pressGlobal_;
    QRectF frameAtPress_; // y-up
};
