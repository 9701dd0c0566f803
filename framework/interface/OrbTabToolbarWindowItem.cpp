// SPDX-License-Identifier: MIT
#include "interface/OrbTabToolbarWindowItem.h"

// Pairs a toolbar action with a page and the frame that page had when it was set, from which the
// tab window takes its size.
OrbTabToolbarWindowItem::OrbTabToolbarWindowItem(QObject *parent) : QAction(parent) {}

OrbTabToolbarWindowItem::OrbTabToolbarWindowItem(const QString &label, const QIcon &icon,
                                                 QWidget *tabView, QObject *parent)
    : QAction(icon, label, parent)
{
    setTabView(tabView);
}

OrbTabToolbarWindowItem *OrbTabToolbarWindowItem::tabToolBarItemWithLabel(const QString &label,
                                                                          const QIcon &icon,
                                                                          QWidget *tabView)
{
    // Has no parent, so the caller owns the item until a window's loadTabs adopts it.
    return new OrbTabToolbarWindowItem(label, icon, tabView);
}

void OrbTabToolbarWindowItem::setTabView(QWidget *view)
{
    tabView_ = view;
    if (!view) {
        tabViewFrame_ = QRect();
        return;
    }
    // resize() and setGeometry() set WA_Resized, so a page resized to 400 by 300 keeps that size
    // whatever its hint says.
    tabViewFrame_ = view->testAttribute(Qt::WA_Resized) ? view->geometry()
                                                        : QRect(view->pos(), view->sizeHint());
}
