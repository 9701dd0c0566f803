// SPDX-License-Identifier: MIT
#pragma once

// Task accounting read from a procfs tree: "/proc" for the machine, a
// folder of sample files in tests.
//
// A task holds /proc/<pid> open for its whole life, and keeps the two
// files the sampling tick reads (statm, stat) open to re-read them with
// pread at offset 0. Thread files are opened per query: a process may have
// thousands of threads, and keeping their files open would exhaust the
// descriptor limit.

#include "mach/TaskKernel.h"
#include "mach/TaskShareTable.h"

#include <string>

class ProcfsTaskKernel : public TaskKernel
{
public:
    explicit ProcfsTaskKernel(std::string procRoot);

    const std::string &procRoot() const { return root_; }
    TaskShareTable &shareTable() { return table_; }

    std::shared_ptr<Object> openTask(int pid) override;
    kern_return_t taskBasicInfo(Object &task, task_basic_info *info) override;
    kern_return_t taskThreadTimes(Object &task, task_thread_times_info *info) override;
    kern_return_t taskCpuUsage(Object &task, task_cpu_usage_info *info) override;
    kern_return_t taskThreads(Object &task, std::vector<std::shared_ptr<Object>> *threads) override;
    kern_return_t threadBasicInfo(Object &thread, thread_basic_info *info) override;
    kern_return_t threadTimeshareInfo(Object &thread, policy_timeshare_info *info) override;
    kern_return_t threadRRInfo(Object &thread, policy_rr_info *info) override;
    kern_return_t threadFifoInfo(Object &thread, policy_fifo_info *info) override;
    kern_return_t regionInfo(Object &task, vm_address_t *address, vm_size_t *size,
                             vm_region_basic_info_64 *info) override;
    host_t host() override;

private:
    std::string root_;
    bool machine_; // the real /proc: processor clocks may be used
    uint64_t tickNs_;
    uint64_t pageSize_;
    TaskShareTable table_;
};
