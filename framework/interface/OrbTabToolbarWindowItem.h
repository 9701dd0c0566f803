// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

// A toolbar button of a tab toolbar window that also carries its page. The
// label is the item's identifier, so the labels of one window must differ.
class OrbTabToolbarWindowItem : public QAction
{
    Q_OBJECT
public:
    explicit OrbTabToolbarWindowItem(QObject *parent = nullptr);
    OrbTabToolbarWindowItem(const QString &label, const QIcon &icon, QWidget *tabView,
                            QObject *parent = nullptr);

    static OrbTabToolbarWindowItem *tabToolBarItemWithLabel(const QString &label, const QIcon &icon,
                                                            QWidget *tabView);

    QString itemIdentifier() const { return text(); }
    QString label() const { return text(); }

    // Records the page's size now: its geometry once it was given a size,
    // otherwise the size its layout asks for (a page never shown or resized
    // still has Qt's placeholder geometry).
    void setTabView(QWidget *view);
    QWidget *tabView() const { return tabView_; }
    QRect tabViewFrame() const { return tabViewFrame_; }

private:
    QPointer<QWidget> tabView_;
    QRect tabViewFrame_;
};
