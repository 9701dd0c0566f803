// SPDX-License-Identifier: MIT
#pragma once

// Where task and thread ports get their figures: the machine's procfs, a
// procfs tree in a folder, or a fake that states exact kernel values. The
// port functions in task.h check ports, flavours and counts; a kernel only
// fills records.

#include "mach/task.h"

#include <memory>
#include <vector>

class TaskKernel
{
public:
    // What a port holds on to: an open directory, a fake's entry ...
    class Object
    {
    public:
        virtual ~Object();
    };

    virtual ~TaskKernel();

    // The machine's own /proc, shared by the whole process.
    static std::shared_ptr<TaskKernel> machineKernel();
    // The kernel task_for_pid and new AGProcess objects use:
    // machineKernel() unless a test set another one; nullptr puts the
    // machine back. The setter answers the kernel it replaced (nullptr for
    // the machine's), so a test can put it back.
    static std::shared_ptr<TaskKernel> defaultKernel();
    static std::shared_ptr<TaskKernel> setDefaultKernel(std::shared_ptr<TaskKernel> kernel);

    // nullptr when the task cannot be had (no such process, no access).
    virtual std::shared_ptr<Object> openTask(int pid) = 0;

    virtual kern_return_t taskBasicInfo(Object &task, task_basic_info *info) = 0;
    virtual kern_return_t taskThreadTimes(Object &task, task_thread_times_info *info) = 0;
    virtual kern_return_t taskCpuUsage(Object &task, task_cpu_usage_info *info) = 0;
    // The live threads, in the kernel's order.
    virtual kern_return_t taskThreads(Object &task,
                                      std::vector<std::shared_ptr<Object>> *threads) = 0;

    virtual kern_return_t threadBasicInfo(Object &thread, thread_basic_info *info) = 0;
    virtual kern_return_t threadTimeshareInfo(Object &thread, policy_timeshare_info *info) = 0;
    virtual kern_return_t threadRRInfo(Object &thread, policy_rr_info *info) = 0;
    virtual kern_return_t threadFifoInfo(Object &thread, policy_fifo_info *info) = 0;

    virtual kern_return_t regionInfo(Object &task, vm_address_t *address, vm_size_t *size,
                                     vm_region_basic_info_64 *info) = 0;

    // The host whose memory the task's memory share is measured against.
    virtual host_t host() = 0;
};
