// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <vector>

class ProcessRow;
class ProcessTableModel;
class SamplingWindow;

// Sort direction of the process list.
enum _sortDirection { kDescendingSort = 0, kAscendingSort = 1 };

// The sort direction of the process list, shared with the row comparators.
extern _sortDirection columnSortDirection;

// The comparators of the process list. Each compares the receiver `a` with
// the other row `b` and answers -1 (a first), 0 (same place) or 1 (b first),
// reversed when the list is sorted in the descending direction. Ascending
// lists names A to Z and identifiers, processor shares and sizes from the
// largest down.
//
// They read only the rows' snapshots, so one sort sees one consistent set of
// figures. Equal keys are told apart by name, then identifier, then path;
// only truly identical rows compare 0. That keeps the order a strict weak
// ordering, which std::sort needs to stay in bounds.
class DictionarySortable
{
public:
    static int sortByName(const ProcessRow &a, const ProcessRow &b);
    static int sortByPid(const ProcessRow &a, const ProcessRow &b);
    static int sortByCpu(const ProcessRow &a, const ProcessRow &b);
    static int sortByMemory(const ProcessRow &a, const ProcessRow &b);

    // The order of `rows` sorted by the column `columnIdentifier` (by name
    // for a column that sorts nothing of its own): order[k] is the row that
    // goes to place k. Takes the one reading per row a processor or memory
    // sort compares, before it sorts.
    static std::vector<int> sortOrder(std::vector<ProcessRow> &rows,
                                      const QString &columnIdentifier);
    // For such an order, where each row goes: newRowOf[i] is the place of
    // row i. Empty when no row moves.
    static std::vector<int> newPlaces(const std::vector<int> &order);
    // `rows` put in that order.
    static void applyOrder(std::vector<ProcessRow> &rows, const std::vector<int> &order);
    // `rows` sorted by the column, the sampling window's sums moved with
    // their rows (entry i stays row i's); through `model`, which shows these
    // very rows and moves them in place, when there is one.
    static void sortRows(std::vector<ProcessRow> &rows, const QString &columnIdentifier,
                         SamplingWindow &sampling, ProcessTableModel *model);
};
