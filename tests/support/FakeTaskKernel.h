// SPDX-License-Identifier: MIT
#pragma once

// A machine whose kernel values a test states exactly: processes with
// their process-table records and argument areas, tasks with their basic
// figures, regions and threads, and the failures any of those queries
// should answer. It serves both the task ports and the process table;
// ScopedDataSources puts it in place of the machine's.

#include "bsd/ProcTable.h"
#include "mach/TaskKernel.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeThread {
    int tid = 0;
    thread_basic_info basic{};     // run_state, cpu_usage, sleep_time, policy, times
    integer_t basePriority = 0;    // answered by the sched flavour of its policy
    integer_t currentPriority = 0; // timeshare only
    kern_return_t basicError = KERN_SUCCESS;
    kern_return_t schedError = KERN_SUCCESS;
};

struct FakeProcess {
    kinfo_proc record{};
    int recordError = 0;      // errno of the record query (ESRCH: not found)
    std::string argumentArea; // bytes, 0 bytes included
    int argumentError = 0;    // errno of the argument-area query
    bool refuseTask = false;  // task_for_pid fails
    task_basic_info basic{};
    kern_return_t basicError = KERN_SUCCESS;
    kern_return_t threadsError = KERN_SUCCESS;
    // The region at or above an address; a failing lookup answers regionError.
    vm_address_t regionStart = 0x70000000;
    vm_size_t regionSize = 0x1000;
    integer_t regionReserved = 0;
    kern_return_t regionError = KERN_SUCCESS;
    std::vector<FakeThread> threads;
};

class FakeTaskKernel : public TaskKernel, public ProcTable
{
public:
    // memoryBytes: the host's physical memory (a whole number of KiB).
    explicit FakeTaskKernel(uint64_t memoryBytes = 8ull << 30);
    ~FakeTaskKernel() override;

    // Adds (or replaces) a process; the record's pid, comm and state come
    // from the arguments, the rest can be edited through the reference.
    FakeProcess &add(int pid, const char *comm = "fake", char pstat = SRUN);
    FakeProcess *find(int pid);
    void remove(int pid);

    // false: TASK_THREAD_TIMES_INFO and TASK_CPU_USAGE_INFO answer
    // KERN_NOT_SUPPORTED, as a kernel that only knows its threads.
    bool taskLevelFlavours = true;
    // Called before each thread query, with the thread's pid and tid; lets
    // a test end a process in the middle of a walk.
    std::function<void(int pid, int tid)> beforeThreadQuery;

    // TaskKernel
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

    // ProcTable
    int processIdentifiers(std::vector<int32_t> *out) override;
    bool record(int32_t pid, kinfo_proc *out) override;
    int argumentArea(int32_t pid, char *buf, size_t *len) override;

private:
    FakeThread *thread(Object &o, kern_return_t *kr);
    FakeProcess *ofTask(Object &task);
    std::vector<int> order_;
    std::map<int, FakeProcess> processes_;
    std::string hostDir_;
    host_t host_ = MACH_PORT_NULL;
};
