// SPDX-License-Identifier: MIT
#include "interface/OrbMenuWindow.h"

#include <QHideEvent>

OrbMenuWindow::OrbMenuWindow(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // Content widgets take the focus; the panel itself can hold it too, so
    // the keyboard reaches it even when its content takes none.
    setFocusPolicy(Qt::StrongFocus);
}

void OrbMenuWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Every way of closing a pop-up ends here, Qt's own outside click and
    // Escape included; a hidden panel gets no second hide event.
    emit didResignKey();
}
