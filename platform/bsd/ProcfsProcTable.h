// SPDX-License-Identifier: MIT
#pragma once

// The process table read from a procfs tree: each numeric folder is a
// process; its stat and status files give the record, exe, cmdline and
// environ the argument area.

#include "bsd/ProcTable.h"

#include <string>

// A Linux state letter (the third field of /proc/<pid>/stat) as p_stat:
// SRUN, SSLEEP, SSTOP or SZOMB; 0 for a letter it does not know.
char pstatOfStateLetter(char state);

class ProcfsProcTable : public ProcTable
{
public:
    explicit ProcfsProcTable(std::string procRoot);

    int processIdentifiers(std::vector<int32_t> *out) override;
    bool record(int32_t pid, kinfo_proc *out) override;
    // From the stat file only: the user (in status) is not needed for it.
    bool processStat(int32_t pid, char *out) override;
    int argumentArea(int32_t pid, char *buf, size_t *len) override;

private:
    std::string root_;
};
