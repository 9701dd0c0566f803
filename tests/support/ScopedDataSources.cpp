// SPDX-License-Identifier: MIT
#include "support/ScopedDataSources.h"

// Swaps in both default sources and keeps what each setter hands back; the destructor returns
// those, so nested guards must end in the reverse order of their creation.
ScopedDataSources::ScopedDataSources(std::shared_ptr<TaskKernel> tasks,
                                     std::shared_ptr<ProcTable> table)
    : previousTasks_(TaskKernel::setDefaultKernel(std::move(tasks))),
      previousTable_(ProcTable::setDefaultTable(std::move(table)))
{
}

ScopedDataSources::ScopedDataSources(const std::shared_ptr<FakeTaskKernel> &machine)
    : ScopedDataSources(machine, machine)
{
}

ScopedDataSources::~ScopedDataSources()
{
    TaskKernel::setDefaultKernel(std::move(previousTasks_));
    ProcTable::setDefaultTable(std::move(previousTable_));
}
