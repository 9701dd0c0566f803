// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include <functional>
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
// Where the rows are among the view's lines, when opened rows add lines of
// their own processes below them: rowOfLine answers -1 for such a line.
// Empty functions: each line is the row of the same number.
struct RowLines {
    std::function<int(int line)> rowOfLine;
    std::function<int(int row)> lineOfRow;
    int row(int line) const { return rowOfLine ? rowOfLine(line) : line; }
    int line(int row) const { return lineOfRow ? lineOfRow(row) : row; }
};

class SelectionMemory
{
public:
    // Remembers the selection of `rows` as `selection` shows it, unless a
    // selection is already remembered and not yet restored.
    void remember(const QItemSelectionModel *selection, const std::vector<ProcessRow> &rows,
                  const RowLines &lines = {});
    // The identifier of every selected row, in the order of the rows.
    // Lines of processes count for nothing here.
    static QVariantList selectedPids(const QItemSelectionModel *selection,
                                     const std::vector<ProcessRow> &rows,
                                     const RowLines &lines = {});
    bool isRemembered() const { return remembered_; }
    // Selects, in `model` (whose last column is `lastColumn`), the rows of
    // `rows` that carry a remembered application; every other row is
    // deselected. The memory is kept until forget().
    void restore(QItemSelectionModel *selection, const QAbstractItemModel *model, int lastColumn,
                 const std::vector<ProcessRow> &rows, const RowLines &lines = {}) const;
    void forget();

private:
    bool remembered_ = false;
    QList<QPair<int, QString>> rows_;
    int current_ = -1; // index into rows_ of the current row, or -1
};
