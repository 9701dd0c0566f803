// SPDX-License-Identifier: MIT
#include "bsd/ProcTable.h"

#include "bsd/ProcfsProcTable.h"
#include "mach/DefaultSource.h"

namespace {

// Keeps the process-wide choice of process table: defaultTable reads it and setDefaultTable swaps
// it through this one source, which is built on machineTable. constinit has it ready before any
// dynamic initialiser runs.
constinit DefaultSource<ProcTable> defaultSource(&ProcTable::machineTable);

} // namespace

ProcTable::~ProcTable() = default;

bool ProcTable::processStat(int32_t pid, char *out)
{
    kinfo_proc k{};
    // record has already set errno, and `*out` stays untouched on failure.
    if (!record(pid, &k))
        return false;
    *out = k.kp_proc.p_stat;
    return true;
}

std::shared_ptr<ProcTable> ProcTable::machineTable()
{
    static std::shared_ptr<ProcTable> table = std::make_shared<ProcfsProcTable>("/proc");
    return table;
}

std::shared_ptr<ProcTable> ProcTable::defaultTable()
{
    return defaultSource.get();
}

std::shared_ptr<ProcTable> ProcTable::setDefaultTable(std::shared_ptr<ProcTable> table)
{
    return defaultSource.exchange(std::move(table));
}
