// SPDX-License-Identifier: MIT
#include "ProcTable.h"

#include "ProcfsProcTable.h"

#include <mutex>

namespace {

std::mutex defaultMutex;
std::shared_ptr<ProcTable> defaultOverride;

} // namespace

ProcTable::~ProcTable() = default;

std::shared_ptr<ProcTable> ProcTable::machineTable()
{
    static std::shared_ptr<ProcTable> table = std::make_shared<ProcfsProcTable>("/proc");
    return table;
}

std::shared_ptr<ProcTable> ProcTable::defaultTable()
{
    {
        std::lock_guard<std::mutex> lock(defaultMutex);
        if (defaultOverride)
            return defaultOverride;
    }
    return machineTable();
}

void ProcTable::setDefaultTable(std::shared_ptr<ProcTable> table)
{
    std::lock_guard<std::mutex> lock(defaultMutex);
    defaultOverride = std::move(table);
}
