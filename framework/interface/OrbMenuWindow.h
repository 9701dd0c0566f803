// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// The drop-down panel an OrbMenuWindowButton shows. A frameless pop-up: on
// X11 an override-redirect window above every other one, which takes the
// keyboard while it is open and closes on a click outside it or on Escape.
// Its background is the flat window colour, without a shadow. The
// application puts its content into it.
class OrbMenuWindow : public QWidget
{
    Q_OBJECT
public:
    explicit OrbMenuWindow(QWidget *parent = nullptr);

signals:
    // The panel has closed, whichever way: a click outside, Escape, or
    // close()/hide() from code. For the panel this is losing key status.
    void didResignKey();

protected:
    void hideEvent(QHideEvent *event) override;
};
