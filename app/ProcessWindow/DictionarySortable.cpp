// SPDX-License-Identifier: MIT
#include "ProcessWindow/DictionarySortable.h"

#include "ProcessWindow/ProcessRow.h"
#include "ProcessWindow/ProcessWindowCtrl.h"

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
