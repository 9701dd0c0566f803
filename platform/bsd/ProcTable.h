// SPDX-License-Identifier: MIT
#pragma once

// Where the process table comes from: the machine's /proc, a procfs tree
// in a folder, or a fake in tests.

#include "bsd/sysctl_proc.h"

#include <memory>
#include <vector>

class ProcTable
{
public:
    virtual ~ProcTable();

    // The machine's own /proc.
    static std::shared_ptr<ProcTable> machineTable();
    // What sysctl_proc and new AGProcess objects use: machineTable() unless
    // a test set another; nullptr puts the machine back. The setter answers
    // the table it replaced (nullptr for the machine's).
    static std::shared_ptr<ProcTable> defaultTable();
    static std::shared_ptr<ProcTable> setDefaultTable(std::shared_ptr<ProcTable> table);

    // Every process identifier, in the table's order. Answers 0, or an
    // errno value when the table cannot be listed.
    virtual int processIdentifiers(std::vector<int32_t> *out) = 0;
    // False with errno set when there is no record: ESRCH when there is no
    // such process, EACCES or EINVAL when it is hidden from us or its
    // files make no sense, EMFILE, ENFILE or ENOMEM when it could not be
    // read for want of descriptors or memory.
    virtual bool record(int32_t pid, kinfo_proc *out) = 0;
    // The record's p_stat alone, with the same failures; a table may read
    // less for it than for the whole record.
    virtual bool processStat(int32_t pid, char *out);
    // Up to *len bytes of the argument area; *len becomes the length
    // delivered. Answers 0 or an errno value.
    virtual int argumentArea(int32_t pid, char *buf, size_t *len) = 0;
};
