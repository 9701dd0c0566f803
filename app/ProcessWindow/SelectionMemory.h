// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include <vector>

class ProcessRow;
class QAbstractItemModel;
class QItemSelectionModel;

// The table's selection kept by application across a rebuild or a sort
// that resets the table: each selected row's identifier and path, and which
// of them was the current row. Putting it back selects the rows that carry
// the same application again, wherever they went, so a reorder never moves
// the selection onto another application (an action would then hit the
// wrong one). Applications that are gone are simply not selected.
class SelectionMemory
{
public:
    // Remembers the selection of `rows` as `selection` shows it, unless a
    // selection is already remembered and not yet restored.
    void remember(const QItemSelectionModel *selection, const std::vector<ProcessRow> &rows);
    // The identifier of every selected row, in the order of the rows.
    static QVariantList selectedPids(const QItemSelectionModel *selection,
                                     const std::vector<ProcessRow> &rows);
    bool isRemembered() const { return remembered_; }
    // Selects, in `model` (whose last column is `lastColumn`), the rows of
    // `rows` that carry a remembered application; every other row is
    // deselected. The memory is kept until forget().
    void restore(QItemSelectionModel *selection, const QAbstractItemModel *model, int lastColumn,
                 const std::vector<ProcessRow> &rows) const;
    void forget();

private:
    bool remembered_ = false;
    QList<QPair<int, QString>> rows_;
    int current_ = -1; // index into rows_ of the current row, or -1
};
