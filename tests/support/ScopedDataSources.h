// SPDX-License-Identifier: MIT
#pragma once

// Puts a task kernel and a process table in place of the machine's for as
// long as it lives: task_for_pid, sysctl and every AGProcess made meanwhile
// read them. The destructor puts back whatever was in place before, so
// guards nest.

#include "bsd/ProcTable.h"
#include "mach/TaskKernel.h"
#include "support/FakeTaskKernel.h"

#include <memory>

class ScopedDataSources
{
public:
    ScopedDataSources(std::shared_ptr<TaskKernel> tasks, std::shared_ptr<ProcTable> table);
    // One fake machine serving both.
    explicit ScopedDataSources(const std::shared_ptr<FakeTaskKernel> &machine);
    ~ScopedDataSources();
    ScopedDataSources(const ScopedDataSources &) = delete;
    ScopedDataSources &operator=(const ScopedDataSources &) = delete;

private:
    std::shared_ptr<TaskKernel> previousTasks_;
    std::shared_ptr<ProcTable> previousTable_;
};
