// SPDX-License-Identifier: MIT
#include "TaskKernel.h"

#include "ProcfsTaskKernel.h"

#include <mutex>

namespace {

std::mutex defaultMutex;
std::shared_ptr<TaskKernel> defaultOverride;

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
    {
        std::lock_guard<std::mutex> lock(defaultMutex);
        if (defaultOverride)
            return defaultOverride;
    }
    return machineKernel();
}

void TaskKernel::setDefaultKernel(std::shared_ptr<TaskKernel> kernel)
{
    std::lock_guard<std::mutex> lock(defaultMutex);
    defaultOverride = std::move(kernel);
}
