// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>

class ProcessWindowCtrl;

// Draws the process table's cells as their columns ask: images centred in
// image cells (the memory picture at its own size, from the left), text in
// the column's font, alignment and first-line indent, always as plain text.
// The row stripes come from the table underneath; only the selection is
// painted here.
class ProcessCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ProcessCellDelegate(ProcessWindowCtrl *controller, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        return nullptr;
    }

private:
    ProcessWindowCtrl *controller_;
};
