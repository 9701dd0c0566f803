// SPDX-License-Identifier: MIT
#include "ProcessWindow/DictionarySortable.h"

#include "ProcessWindow/ProcessRow.h"
#include "ProcessWindow/ProcessTableColumns.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/SamplingWindow.h"

#include <algorithm>
#include <numeric>

namespace {
int sign(int v)
{
    return (v > 0) - (v < 0);
}

template <typename T> int largestFirst(T a, T b)
{
    if (a > b)
        return -1;
    if (b > a)
        return 1;
    return 0;
}

// The order among rows whose sort keys are equal: by name (ignoring case,
// then with case), identifier, path. Without it the numeric comparators
// would answer "b first" both ways for equal keys, which is no ordering at
// all and lets std::sort run past the ends of the array.
int tieBreak(const ProcessRow &a, const ProcessRow &b)
{
    int r = sign(a.applicationName().compare(b.applicationName(), Qt::CaseInsensitive));
    if (r == 0)
        r = sign(a.applicationName().compare(b.applicationName(), Qt::CaseSensitive));
    if (r == 0)
        r = a.processIdentifier() < b.processIdentifier()   ? -1
            : a.processIdentifier() > b.processIdentifier() ? 1
                                                            : 0;
    if (r == 0)
        r = sign(a.applicationPath().compare(b.applicationPath()));
    return r;
}

int directed(int r)
{
    return columnSortDirection == kAscendingSort ? r : -r;
}
} // namespace

_sortDirection columnSortDirection = kAscendingSort;

int DictionarySortable::sortByName(const ProcessRow &a, const ProcessRow &b)
{
    return directed(tieBreak(a, b));
}

int DictionarySortable::sortByPid(const ProcessRow &a, const ProcessRow &b)
{
    int r = largestFirst(a.effectiveProcessIdentifier(), b.effectiveProcessIdentifier());
    return directed(r ? r : tieBreak(a, b));
}

int DictionarySortable::sortByCpu(const ProcessRow &a, const ProcessRow &b)
{
    // The shares were read once for every row before the sort: reading them
    // again per comparison would change the keys under the sorting routine
    // and steal readings from the sampling window.
    int r = largestFirst(a.cpuShareSnapshot(), b.cpuShareSnapshot());
    return directed(r ? r : tieBreak(a, b));
}

int DictionarySortable::sortByMemory(const ProcessRow &a, const ProcessRow &b)
{
    int r = largestFirst(a.residentSizeSnapshot(), b.residentSizeSnapshot());
    return directed(r ? r : tieBreak(a, b));
}

std::vector<int> DictionarySortable::sortOrder(std::vector<ProcessRow> &rows,
                                               const QString &columnIdentifier)
{
    int (*comparator)(const ProcessRow &, const ProcessRow &) = &sortByName;
    if (columnIdentifier == pid_Column_id) {
        comparator = &sortByPid;
    } else if (columnIdentifier == cpu_Column_id) {
        // One reading per row before the sort; the comparator only looks at
        // these, so the keys cannot move while the rows are being sorted.
        for (ProcessRow &row : rows)
            row.sampleCPUUsage();
        comparator = &sortByCpu;
    } else if (columnIdentifier == memory_Column_id) {
        for (ProcessRow &row : rows)
            row.sampleResidentMemorySize();
        comparator = &sortByMemory;
    }
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&rows, comparator](int a, int b) {
        return comparator(rows[size_t(a)], rows[size_t(b)]) < 0;
    });
    return order;
}

std::vector<int> DictionarySortable::newPlaces(const std::vector<int> &order)
{
    const size_t n = order.size();
    bool moved = false;
    for (size_t k = 0; k < n && !moved; ++k)
        moved = order[k] != int(k);
    if (!moved)
        return {};
    std::vector<int> newRowOf(n);
    for (size_t k = 0; k < n; ++k)
        newRowOf[size_t(order[k])] = int(k);
    return newRowOf;
}

void DictionarySortable::applyOrder(std::vector<ProcessRow> &rows, const std::vector<int> &order)
{
    std::vector<ProcessRow> sorted;
    sorted.reserve(order.size());
    for (int from : order)
        sorted.push_back(std::move(rows[size_t(from)]));
    rows = std::move(sorted);
}

void DictionarySortable::sortRows(std::vector<ProcessRow> &rows, const QString &columnIdentifier,
                                  SamplingWindow &sampling, ProcessTableModel *model)
{
    // order[k]: the row that goes to place k
    const std::vector<int> order = sortOrder(rows, columnIdentifier);
    const std::vector<int> newRowOf = newPlaces(order);
    if (newRowOf.empty())
        return;
    auto reorder = [&] {
        applyOrder(rows, order);
        // The window's sums move with their rows, so entry i stays row i's
        // until the caller begins the next window.
        sampling.reorder(order, newRowOf);
    };
    if (model)
        model->reorderRows(newRowOf, reorder);
    else
        reorder();
}
