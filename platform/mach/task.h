// SPDX-License-Identifier: MIT
#pragma once

// Task and thread accounting: ports for processes and their threads, and
// the records the statistics read from them, in the shapes, status codes
// and units the statistics classes rely on.
//
// A task port stands for one process and owns its /proc/<pid> directory,
// opened once when the port is made, so the port keeps naming that very
// process even after its identifier is reused. A thread port likewise
// names one /proc/<pid>/task/<tid>. Ports come from a TaskKernel (the
// machine's procfs by default, a fixture tree or a fake in tests) and are
// released with mach_port_deallocate; arrays handed out by task_threads
// are released with vm_deallocate. Every function may be called from any
// thread.

#include "mach/mach_types.h"

#include <cstddef>
#include <memory>

class TaskKernel;

using thread_act_t = thread_t;
using thread_act_array_t = thread_act_t *;
using task_flavor_t = int;
using thread_flavor_t = int;
using task_info_t = void *;
using thread_info_t = void *;
using vm_region_flavor_t = int;
using vm_region_info_t = void *;

// task_info flavours
constexpr task_flavor_t TASK_BASIC_INFO = 5;
constexpr task_flavor_t TASK_THREAD_TIMES_INFO = 3;
// Linux only: the task's processor share, see task_cpu_usage_info. A
// kernel that cannot give TASK_THREAD_TIMES_INFO or TASK_CPU_USAGE_INFO
// answers KERN_NOT_SUPPORTED; callers then sum over the threads.
constexpr task_flavor_t TASK_CPU_USAGE_INFO = 0x4c01;

// thread_info flavours
constexpr thread_flavor_t THREAD_BASIC_INFO = 3;
constexpr thread_flavor_t THREAD_SCHED_TIMESHARE_INFO = 10;
constexpr thread_flavor_t THREAD_SCHED_RR_INFO = 11;
constexpr thread_flavor_t THREAD_SCHED_FIFO_INFO = 12;

// vm_region_64 flavour
constexpr vm_region_flavor_t VM_REGION_BASIC_INFO = 10;

// Scheduling policies of thread_basic_info.policy
constexpr integer_t POLICY_TIMESHARE = 1;
constexpr integer_t POLICY_RR = 2;
constexpr integer_t POLICY_FIFO = 4;

// thread_basic_info.run_state
constexpr integer_t TH_STATE_RUNNING = 1;
constexpr integer_t TH_STATE_STOPPED = 2;
constexpr integer_t TH_STATE_WAITING = 3;
constexpr integer_t TH_STATE_UNINTERRUPTIBLE = 4;
constexpr integer_t TH_STATE_HALTED = 5;

// 1000 is one processor kept fully busy.
constexpr integer_t TH_USAGE_SCALE = 1000;

// Sizes are 64-bit: Linux processes often exceed 4 GiB of address space.
//
// On Linux procfs does not keep the ended threads' times apart from the
// live ones', so user_time and system_time here are 0 and the task's whole
// times (ended threads included) come with TASK_THREAD_TIMES_INFO. The sum
// of the two flavours is the task's total either way.
struct task_basic_info {
    integer_t suspend_count;
    vm_size_t virtual_size;  // bytes
    vm_size_t resident_size; // bytes
    time_value_t user_time;
    time_value_t system_time;
    integer_t policy;
};
constexpr mach_msg_type_number_t TASK_BASIC_INFO_COUNT =
    sizeof(task_basic_info) / sizeof(natural_t);

struct task_thread_times_info {
    time_value_t user_time;
    time_value_t system_time;
};
constexpr mach_msg_type_number_t TASK_THREAD_TIMES_INFO_COUNT =
    sizeof(task_thread_times_info) / sizeof(natural_t);

// The task's processor share over the interval since the previous reading
// of this task (by anyone in this process), the sum of its threads'
// shares, scaled like thread_basic_info.cpu_usage. It is read from the
// process's own cumulative processor clock, one system call however many
// threads the process has.
struct task_cpu_usage_info {
    integer_t cpu_usage;
};
constexpr mach_msg_type_number_t TASK_CPU_USAGE_INFO_COUNT =
    sizeof(task_cpu_usage_info) / sizeof(natural_t);

struct thread_basic_info {
    time_value_t user_time;
    time_value_t system_time;
    integer_t cpu_usage; // TH_USAGE_SCALE is one processor
    integer_t policy;
    integer_t run_state;
    integer_t flags;
    integer_t suspend_count;
    integer_t sleep_time; // seconds since the thread last used a processor
};
constexpr mach_msg_type_number_t THREAD_BASIC_INFO_COUNT =
    sizeof(thread_basic_info) / sizeof(natural_t);

// Priorities: higher is more urgent.
struct policy_timeshare_info {
    integer_t base_priority;
    integer_t cur_priority;
};
constexpr mach_msg_type_number_t POLICY_TIMESHARE_INFO_COUNT =
    sizeof(policy_timeshare_info) / sizeof(natural_t);
struct policy_rr_info {
    integer_t base_priority;
};
constexpr mach_msg_type_number_t POLICY_RR_INFO_COUNT = sizeof(policy_rr_info) / sizeof(natural_t);
struct policy_fifo_info {
    integer_t base_priority;
};
constexpr mach_msg_type_number_t POLICY_FIFO_INFO_COUNT =
    sizeof(policy_fifo_info) / sizeof(natural_t);

struct vm_region_basic_info_64 {
    integer_t protection; // 1 read, 2 write, 4 execute
    integer_t shared;
    integer_t reserved;
    uint64_t offset;
};
constexpr mach_msg_type_number_t VM_REGION_BASIC_INFO_COUNT_64 =
    sizeof(vm_region_basic_info_64) / sizeof(natural_t);

// The calling process's own task, the target for releasing ports and arrays.
mach_port_t mach_task_self();

// A task port for `pid` from the default kernel (or from `kernel`). On
// failure *task is MACH_PORT_NULL.
kern_return_t task_for_pid(mach_port_t target, int pid, task_t *task);
kern_return_t task_for_pid_in(const std::shared_ptr<TaskKernel> &kernel, mach_port_t target,
                              int pid, task_t *task);

// The kernel a task or thread port came from (nullptr for an unknown port).
std::shared_ptr<TaskKernel> task_kernel(mach_port_t port);

// *count is the room in `info` (in natural_t units) on entry and the
// amount written on return.
kern_return_t task_info(task_t task, task_flavor_t flavor, task_info_t info,
                        mach_msg_type_number_t *count);
// A fresh array of thread ports; release each port and then the array
// (count * sizeof(thread_act_t) bytes).
kern_return_t task_threads(task_t task, thread_act_array_t *threads, mach_msg_type_number_t *count);
kern_return_t thread_info(thread_t thread, thread_flavor_t flavor, thread_info_t info,
                          mach_msg_type_number_t *count);
// The region that holds *address, or the first one above it: *address
// becomes its start, *size its length.
kern_return_t vm_region_64(task_t task, vm_address_t *address, vm_size_t *size,
                           vm_region_flavor_t flavor, vm_region_info_t info,
                           mach_msg_type_number_t *count, mach_port_t *object_name);

kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name);
kern_return_t vm_deallocate(mach_port_t task, vm_address_t address, vm_size_t size);

// What is still held: ports (other than mach_task_self) and arrays not yet
// released. Lets tests prove that every path releases what it took.
size_t mach_ports_in_use();
size_t vm_allocations_in_use();
