// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

class QStyleOptionButton;

// A button that stands in for a menu bar title: a left or a right press pops
// up the button's menu() just below it, and the button stays down while the
// menu is open. The release does nothing, so the button never emits
// clicked(). QPushButton's own menu handling (its arrow, its pop-up on
// press) is not used for the mouse.
class OrbMenuButton : public QPushButton
{
    Q_OBJECT
public:
    explicit OrbMenuButton(QWidget *parent = nullptr);

    // Where the menu opens, in Qt's global coordinates: the button's
    // bottom-left corner.
    QPoint menuPosition() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void initStyleOption(QStyleOptionButton *option) const override;

private:
    void popUpMenu();
};
