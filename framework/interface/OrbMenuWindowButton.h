// SPDX-License-Identifier: MIT
#pragma once

#include "interface/OrbMenuWindow.h"

#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QSizeF>

#include <sys/time.h>

// A button that drops its panel, an OrbMenuWindow, down from under itself:
// a click opens the panel centred below the button, the next click (or
// anything else that closes the panel) closes it. The button stays down
// while the panel is open.
//
// The delegate is told around each opening, when it has these methods
// (slots or Q_INVOKABLE; a delegate without them is simply not told):
//   void windowMenuIsAboutToShow(QObject *button);   before the panel is placed
//   void windowMenuIsClosed(QObject *button);        after it has closed
class OrbMenuWindowButton : public QPushButton
{
    Q_OBJECT
public:
    // A click this soon after the panel closed is ignored: it is the click
    // that closed the panel by landing outside it, which Qt hands on to the
    // button under the pointer.
    static constexpr int kReopenDelayMs = 100;
    // The panel keeps this far from the left, right and bottom edges of its
    // screen; its top edge stays at the button.
    static constexpr qreal kScreenMargin = 8;

    explicit OrbMenuWindowButton(QWidget *parent = nullptr);

    void setMenuWindow(OrbMenuWindow *menuWindow);
    OrbMenuWindow *menuWindow() const { return menuWindow_; }
    void setDelegate(QObject *delegate) { delegate_ = delegate; }
    QObject *delegate() const { return delegate_; }

    // When the panel last closed (or the button was made), an
    // OrbSaveTimeStampIn stamp. Settable so the reopen delay can be tested
    // without waiting for it.
    timeval timeStamp() const { return timeStamp_; }
    void setTimeStamp(const timeval &stamp) { timeStamp_ = stamp; }

    // Places the panel under the button and opens it. A click on the button
    // calls it; so may code (the panel then opens as if the button's centre
    // had been clicked).
    void showMenu();

    // The placement, in y-up screen coordinates (origin at the bottom-left of
    // the primary screen), free of any window so it can be checked against
    // the numbers:
    // - the point the panel's top-left corner goes to: centred on the
    //   button's frame, at the button's bottom edge;
    static QPointF menuAnchor(const QRectF &buttonFrameYUp, const QSizeF &panelSize);
    // - the panel's frame for that anchor, on the last of `screenFramesYUp`
    //   that holds the click (the first when none does), kept kScreenMargin
    //   inside the screen's left, right and bottom edges, measured in that
    //   screen's own coordinates. Without screens the frame is not limited.
    static QRectF menuFrame(QPointF clickYUp, QPointF anchorYUp, QSizeF panelSize,
                            const QList<QRectF> &screenFramesYUp);

public slots:
    // The panel closed: stamp the time, let the button up, tell the delegate.
    void windowDidResignKey();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void tellDelegate(const char *method);
    QSizeF panelSize() const;

    // Where the opening click landed, in y-up screen coordinates.
    QPointF realEvent_;
    bool hasRealEvent_ = false;
    timeval timeStamp_{};
    QPointer<OrbMenuWindow> menuWindow_;
    QPointer<QObject> delegate_;
    QMetaObject::Connection menuWindowClosed_;
};
