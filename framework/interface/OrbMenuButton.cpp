// SPDX-License-Identifier: MIT
#include "interface/OrbMenuButton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleOptionButton>

OrbMenuButton::OrbMenuButton(QWidget *parent) : QPushButton(parent) {}

QPoint OrbMenuButton::menuPosition() const
{
    return mapToGlobal(rect().bottomLeft());
}

void OrbMenuButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // The base class is not called: it would emit pressed(), which makes
    // QPushButton pop up the same menu a second time.
    event->accept();
    popUpMenu();
}

void OrbMenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OrbMenuButton::initStyleOption(QStyleOptionButton *option) const
{
    QPushButton::initStyleOption(option);
    // A menu title carries no drop-down arrow.
    option->features &= ~QStyleOptionButton::HasMenu;
}

void OrbMenuButton::popUpMenu()
{
    QMenu *popUp = menu();
    if (!popUp)
        return;
    QPointer<OrbMenuButton> self(this);
    setDown(true);
    // Returns once the menu has closed; a chosen action has run by then,
    // and it may have deleted this button.
    popUp->exec(menuPosition());
    if (self)
        setDown(false);
}
