// SPDX-License-Identifier: MIT
#include "ProcessWindow/SelectionMemory.h"

#include "ProcessWindow/ProcessRow.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

#include <algorithm>

// Carries a table's selection over a change of its rows by saving each selected row's identifier
// and path and searching the new rows for the same pairs. The calls go in the order remember(),
// restore(), forget(): until forget() runs, a further remember() returns at once and keeps the
// first selection. RowLines turns view lines into indexes into `rows`, and a line that gives -1 is
// skipped. selectedPids() is static and uses none of the remembered state.
void SelectionMemory::remember(const QItemSelectionModel *selection,
                               const std::vector<ProcessRow> &rows, const RowLines &lines)
{
    if (remembered_ || !selection)
        return;
    rows_.clear();
    current_ = -1;
    const QModelIndexList selected = selection->selectedRows();
    const int current = lines.row(selection->currentIndex().row());
    for (const QModelIndex &index : selected) {
        const int row = lines.row(index.row());
        if (row < 0 || size_t(row) >= rows.size())
            continue;
        const ProcessRow &r = rows[size_t(row)];
        if (row == current)
            current_ = int(rows_.size());
        rows_.append({r.processIdentifier(), r.applicationPath()});
    }
    remembered_ = true;
}

// Both parts of a pair must match, so a new process that reuses an identifier but has another path
// stays unselected. With nothing remembered, the selection ends up empty.
void SelectionMemory::restore(QItemSelectionModel *selection, const QAbstractItemModel *model,
                              int lastColumn, const std::vector<ProcessRow> &rows,
                              const RowLines &lines) const
{
    if (!selection || !model)
        return;
    QItemSelection chosen;
    QModelIndex current;
    for (int i = 0; i < rows_.size(); ++i) {
        const auto &key = rows_.at(i);
        for (size_t row = 0; row < rows.size(); ++row) {
            const ProcessRow &r = rows[row];
            if (r.processIdentifier() == key.first && r.applicationPath() == key.second) {
                const int line = lines.line(int(row));
                const QModelIndex left = model->index(line, 0);
                // The range runs to the last column because selectedRows() reports only rows that
                // are selected in every column.
                chosen.select(left, model->index(line, lastColumn));
                // The first match serves as current until the remembered one turns up: with
                // current_ 1 and only pairs 0 and 2 found, pair 0 stays current.
                if (i == current_ || !current.isValid())
                    current = left;
                break;
            }
        }
    }
    if (current.isValid())
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
}

void SelectionMemory::forget()
{
    remembered_ = false;
    rows_.clear();
}

QVariantList SelectionMemory::selectedPids(const QItemSelectionModel *selection,
                                           const std::vector<ProcessRow> &rows,
                                           const RowLines &lines)
{
    QVariantList pids;
    if (!selection)
        return pids;
    QModelIndexList selected = selection->selectedRows();
    // selectedRows() promises no order, so the lines are sorted first.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : selected) {
        const int row = lines.row(index.row());
        if (row >= 0 && size_t(row) < rows.size())
            pids.append(rows[size_t(row)].processIdentifier());
    }
    return pids;
}
