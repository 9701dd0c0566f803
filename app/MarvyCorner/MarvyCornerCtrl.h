// SPDX-License-Identifier: MIT
#pragma once

#include "MarvyCorner/CornerGeometry.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPushButton;
class QWidget;
struct Notification;
namespace Ui {
class MarvyCornerWindow;
}

// The corner image: a small window holding one image button, flush in the
// chosen corner of the main screen, above every window (the process window
// included), never taking the focus. A click shows or hides the process
// window; a right click opens the application menu. It follows screen
// changes by itself. One shared instance, made on first use and kept.
class MarvyCornerCtrl : public QObject
{
    Q_OBJECT
public:
    // The instance; the first call makes it and puts the window on screen.
    static MarvyCornerCtrl *sharedMarvyCornerCtrl();
    // The instance if one was made, without making it.
    static MarvyCornerCtrl *existingMarvyCornerCtrl();
    ~MarvyCornerCtrl() override;

    // Loads the window description and the two images; nothing on failure
    // (logged).
    static MarvyCornerCtrl *init();
    void awakeFromNib();
    // Puts the window on screen above the windows of lower levels.
    void showWindow();
    void updateUI();
    void updatePosition();
    void setPosition(int corner);
    int position() const;
    void setImage(const QPixmap &image);
    Q_INVOKABLE void imageButtonAct(QObject *sender = nullptr);
    void screenResolutionHasChanged(const Notification &notification);

    // Where the window goes for a button of `buttonSize` (truncated to
    // whole points) in `corner` of `screen` (y-up, origin included);
    // nothing for a value outside 0-3.
    static std::optional<QPointF> cornerOrigin(int corner, QSizeF buttonSize, const QRectF &screen)
    {
        return CornerGeometry::cornerOrigin(corner, buttonSize, screen);
    }

    QWidget *marvyWindow() const { return marvyWindow_; }
    QPushButton *imageButton() const { return imageButton_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MarvyCornerCtrl();
    bool loadWindow();
    void applyShape();

    QPushButton *imageButton_ = nullptr;
    QWidget *marvyWindow_ = nullptr;
    QPixmap smallC; // the corner image, the one shown
    QPixmap marv;   // the application menu's image
    std::unique_ptr<Ui::MarvyCornerWindow> ui_;
};
