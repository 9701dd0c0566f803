// SPDX-License-Identifier: MIT
#pragma once

class ProcessRow;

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
};
