// SPDX-License-Identifier: MIT
#include "mach/TaskKernel.h"

#include "mach/DefaultSource.h"
#include "mach/ProcfsTaskKernel.h"

namespace {

// Hands out a single process-wide procfs kernel, built on first request, and keeps the default in
// a replaceable source that is given that machine kernel as its fallback; constinit makes the
// source ready before any dynamic initialiser runs.
constinit DefaultSource<TaskKernel> defaultSource(&TaskKernel::machineKernel);

} // namespace

TaskKernel::Object::~Object() = default;
TaskKernel::~TaskKernel() = default;

std::shared_ptr<TaskKernel> TaskKernel::machineKernel()
{
    static std::shared_ptr<TaskKernel> kernel = std::make_shared<ProcfsTaskKernel>("/proc");
    return kernel;
}

std::shared_ptr<TaskKernel> TaskKernel::defaultKernel()
{
    return defaultSource.get();
}

std::shared_ptr<TaskKernel> TaskKernel::setDefaultKernel(std::shared_ptr<TaskKernel> kernel)
{
    return defaultSource.exchange(std::move(kernel));
}
