// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>

class ProcessWindowCtrl;

// Draws the process table's cells as their columns ask: images centred in
// image cells (the memory picture at its own size, from the left), text in
// the column's font, alignment and first-line indent, always as plain text.
// The row stripes come from the table underneath; only the selection is
// painted here. An application's line carries its disclosure at the left
// of the first column, as tree views do: a click there opens or closes the
// row and selects nothing. A process line of an opened row is indented in
// the name column and shows its memory as text.
class ProcessCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ProcessCellDelegate(ProcessWindowCtrl *controller, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Where the disclosure sits in a first-column cell at `cell`.
    static QRect disclosureRect(const QRect &cell);

    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        return nullptr;
    }

private:
    ProcessWindowCtrl *controller_;
};
