// SPDX-License-Identifier: MIT
#include "mach/task.h"

#include "mach/TaskKernel.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace {

// Keeps a process-wide table from numeric port names to kernel objects and answers queries by
// turning a name back into its object and asking the TaskKernel that made it. A task port comes
// from task_for_pid_in; task_threads derives thread ports from it and returns their names in a
// heap array. The info calls check the buffer, let the kernel fill a local record and copy it out
// only on success. Ports and arrays are released separately, through mach_port_deallocate and
// vm_deallocate, so freeing an array leaves its ports held.
struct PortEntry {
    std::shared_ptr<TaskKernel> kernel;
    std::shared_ptr<TaskKernel::Object> object;
    // Task and thread names share one number space; this flag makes a query on the wrong kind fail
    // like an unknown name.
    bool thread;
};

// One namespace of ports and one list of handed-out arrays for the whole
// process. Lookups copy the entry out under the lock and call the kernel
// without it, so a slow procfs read never blocks other callers.
struct PortSpace {
    std::mutex mutex;
    std::unordered_map<mach_port_t, PortEntry> ports;
    std::unordered_map<vm_address_t, vm_size_t> arrays;
    mach_port_t next = 0x103;
};

PortSpace &space()
{
    static PortSpace *s = new PortSpace; // outlives every static destructor
    return *s;
}

// Never entered in the table, so it is valid as a target, but lookup fails on it and
// mach_ports_in_use leaves it out.
constexpr mach_port_t kTaskSelf = 0x101;

// The caller must hold s.mutex, as neither the counter nor the map is guarded here.
mach_port_t insertPort(PortSpace &s, PortEntry entry)
{
    // Names are never 0 and never the self port; after a wrap-around a
    // name still in use is skipped.
    for (;;) {
        mach_port_t name = s.next++;
        // A wrapped counter gives 0 and restarts at 0x103; if 0x103 is still held and 0x104 is
        // free, the pass after that returns 0x104. A released name thus stays unused until the
        // counter comes round again.
        if (name == MACH_PORT_NULL || name == kTaskSelf || name < 0x103) {
            s.next = 0x103;
            continue;
        }
        if (s.ports.count(name))
            continue;
        s.ports.emplace(name, std::move(entry));
        return name;
    }
}

// The copy in *out shares ownership, so a port released by another thread during a query does not
// destroy the object under it.
bool lookup(mach_port_t port, bool thread, PortEntry *out)
{
    if (port == MACH_PORT_NULL)
        return false;
    PortSpace &s = space();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.ports.find(port);
    if (it == s.ports.end() || it->second.thread != thread)
        return false;
    *out = it->second;
    return true;
}

// The record is taken by reference because the kernel call that fills it is another argument of
// the same call: a by-value copy could be made before the kernel has written it. On failure
// neither info nor *count changes.
template <typename Record>
kern_return_t fill(mach_msg_type_number_t needed, void *info, mach_msg_type_number_t *count,
                   kern_return_t kr, const Record &record)
{
    if (kr != KERN_SUCCESS)
        return kr;
    *static_cast<Record *>(info) = record;
    *count = needed;
    return KERN_SUCCESS;
}

// Sizes are in natural_t units and extra room is fine: where 2 are needed, 2 and 10 pass and 1
// fails.
bool roomFor(void *info, mach_msg_type_number_t *count, mach_msg_type_number_t needed)
{
    return info && count && *count >= needed;
}

} // namespace

mach_port_t mach_task_self()
{
    return kTaskSelf;
}

kern_return_t task_for_pid(mach_port_t target, int pid, task_t *task)
{
    return task_for_pid_in(TaskKernel::defaultKernel(), target, pid, task);
}

// Each success adds a new entry, so two calls for one pid give two names, and each needs its own
// release.
kern_return_t task_for_pid_in(const std::shared_ptr<TaskKernel> &kernel, mach_port_t target,
                              int pid, task_t *task)
{
    if (!task)
        return KERN_INVALID_ARGUMENT;
    *task = MACH_PORT_NULL;
    if (target != kTaskSelf || !kernel)
        return KERN_INVALID_ARGUMENT;
    if (pid <= 0)
        return KERN_FAILURE;
    std::shared_ptr<TaskKernel::Object> object = kernel->openTask(pid);
    if (!object)
        return KERN_FAILURE;
    PortSpace &s = space();
    std::lock_guard<std::mutex> lock(s.mutex);
    *task = insertPort(s, PortEntry{kernel, std::move(object), false});
    return KERN_SUCCESS;
}

std::shared_ptr<TaskKernel> task_kernel(mach_port_t port)
{
    PortEntry e;
    if (lookup(port, false, &e) || lookup(port, true, &e))
        return e.kernel;
    return nullptr;
}

kern_return_t task_info(task_t task, task_flavor_t flavor, task_info_t info,
                        mach_msg_type_number_t *count)
{
    PortEntry e;
    if (!lookup(task, false, &e))
        return KERN_INVALID_ARGUMENT;
    switch (flavor) {
    case TASK_BASIC_INFO: {
        if (!roomFor(info, count, TASK_BASIC_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        // Zeroed so that a field the kernel does not set reads as 0.
        task_basic_info r{};
        return fill(TASK_BASIC_INFO_COUNT, info, count, e.kernel->taskBasicInfo(*e.object, &r), r);
    }
    case TASK_THREAD_TIMES_INFO: {
        if (!roomFor(info, count, TASK_THREAD_TIMES_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        task_thread_times_info r{};
        return fill(TASK_THREAD_TIMES_INFO_COUNT, info, count,
                    e.kernel->taskThreadTimes(*e.object, &r), r);
    }
    case TASK_CPU_USAGE_INFO: {
        if (!roomFor(info, count, TASK_CPU_USAGE_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        task_cpu_usage_info r{};
        return fill(TASK_CPU_USAGE_INFO_COUNT, info, count, e.kernel->taskCpuUsage(*e.object, &r),
                    r);
    }
    default:
        return KERN_INVALID_ARGUMENT;
    }
}

kern_return_t task_threads(task_t task, thread_act_array_t *threads, mach_msg_type_number_t *count)
{
    if (!threads || !count)
        return KERN_INVALID_ARGUMENT;
    PortEntry e;
    if (!lookup(task, false, &e))
        return KERN_INVALID_ARGUMENT;
    std::vector<std::shared_ptr<TaskKernel::Object>> list;
    kern_return_t kr = e.kernel->taskThreads(*e.object, &list);
    if (kr != KERN_SUCCESS)
        return kr;
    // Always a real allocation, also for no threads, so that releasing the
    // array is the same on every path.
    vm_size_t bytes = vm_size_t(list.size()) * sizeof(thread_act_t);
    // With no threads one byte is allocated but 0 is recorded, so the caller's count *
    // sizeof(thread_act_t) still matches on release.
    auto *array = static_cast<thread_act_t *>(std::malloc(bytes ? bytes : 1));
    // Checked before any port is made, so there is nothing to undo here.
    if (!array)
        return KERN_RESOURCE_SHORTAGE;
    PortSpace &s = space();
    {
        // With 4-byte names, three threads add three ports and one array of 12 bytes, all under
        // one hold of the lock.
        std::lock_guard<std::mutex> lock(s.mutex);
        for (size_t i = 0; i < list.size(); ++i)
            array[i] = insertPort(s, PortEntry{e.kernel, std::move(list[i]), true});
        s.arrays.emplace(vm_address_t(reinterpret_cast<uintptr_t>(array)), bytes);
    }
    *threads = array;
    *count = mach_msg_type_number_t(list.size());
    return KERN_SUCCESS;
}

kern_return_t thread_info(thread_t thread, thread_flavor_t flavor, thread_info_t info,
                          mach_msg_type_number_t *count)
{
    PortEntry e;
    if (!lookup(thread, true, &e))
        return KERN_INVALID_ARGUMENT;
    switch (flavor) {
    case THREAD_BASIC_INFO: {
        if (!roomFor(info, count, THREAD_BASIC_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        thread_basic_info r{};
        return fill(THREAD_BASIC_INFO_COUNT, info, count, e.kernel->threadBasicInfo(*e.object, &r),
                    r);
    }
    case THREAD_SCHED_TIMESHARE_INFO: {
        if (!roomFor(info, count, POLICY_TIMESHARE_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        policy_timeshare_info r{};
        return fill(POLICY_TIMESHARE_INFO_COUNT, info, count,
                    e.kernel->threadTimeshareInfo(*e.object, &r), r);
    }
    case THREAD_SCHED_RR_INFO: {
        if (!roomFor(info, count, POLICY_RR_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        policy_rr_info r{};
        return fill(POLICY_RR_INFO_COUNT, info, count, e.kernel->threadRRInfo(*e.object, &r), r);
    }
    case THREAD_SCHED_FIFO_INFO: {
        if (!roomFor(info, count, POLICY_FIFO_INFO_COUNT))
            return KERN_INVALID_ARGUMENT;
        policy_fifo_info r{};
        return fill(POLICY_FIFO_INFO_COUNT, info, count, e.kernel->threadFifoInfo(*e.object, &r),
                    r);
    }
    default:
        return KERN_INVALID_ARGUMENT;
    }
}

kern_return_t vm_region_64(task_t task, vm_address_t *address, vm_size_t *size,
                           vm_region_flavor_t flavor, vm_region_info_t info,
                           mach_msg_type_number_t *count, mach_port_t *object_name)
{
    PortEntry e;
    if (!lookup(task, false, &e))
        return KERN_INVALID_ARGUMENT;
    if (!address || !size || flavor != VM_REGION_BASIC_INFO ||
        !roomFor(info, count, VM_REGION_BASIC_INFO_COUNT_64))
        return KERN_INVALID_ARGUMENT;
    // The kernel works on copies, so a failed call leaves the caller's address and size alone. A
    // walk goes on from *address + *size: after a region at 0x1000 of length 0x2000, ask for
    // 0x3000.
    vm_address_t a = *address;
    vm_size_t sz = 0;
    vm_region_basic_info_64 r{};
    kern_return_t kr = e.kernel->regionInfo(*e.object, &a, &sz, &r);
    if (kr != KERN_SUCCESS)
        return kr;
    *address = a;
    *size = sz;
    *static_cast<vm_region_basic_info_64 *>(info) = r;
    *count = VM_REGION_BASIC_INFO_COUNT_64;
    if (object_name)
        *object_name = MACH_PORT_NULL;
    return KERN_SUCCESS;
}

kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name)
{
    if (task != kTaskSelf)
        return KERN_INVALID_TASK;
    // Accepted without effect, so cleanup can pass a port that was never obtained.
    if (name == MACH_PORT_NULL || name == kTaskSelf)
        return KERN_SUCCESS;
    // Declared outside the inner block so that it outlives the lock; a query still holding a copy
    // postpones the destruction further.
    std::shared_ptr<TaskKernel::Object> dropped;
    PortSpace &s = space();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.ports.find(name);
        if (it == s.ports.end())
            return KERN_INVALID_NAME;
        dropped = std::move(it->second.object);
        s.ports.erase(it);
    }
    // The object (and the descriptors it holds) goes here, outside the lock.
    return KERN_SUCCESS;
}

kern_return_t vm_deallocate(mach_port_t task, vm_address_t address, vm_size_t size)
{
    if (task != kTaskSelf)
        return KERN_INVALID_TASK;
    PortSpace &s = space();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the exact start of an array from task_threads is found; an address inside one is
    // refused.
    auto it = s.arrays.find(address);
    if (it == s.arrays.end())
        return KERN_INVALID_ADDRESS;
    // Releasing with a wrong size is a caller's fault that would corrupt a
    // real address space; refuse it and keep the array counted as held.
    if (it->second != size)
        return KERN_INVALID_ARGUMENT;
    // Freed and erased under one lock: malloc may give this address to another task_threads call
    // at once, and its emplace must find the old entry gone.
    std::free(reinterpret_cast<void *>(uintptr_t(address)));
    s.arrays.erase(it);
    return KERN_SUCCESS;
}

// Thread ports count one by one, even after the array that named them is freed.
size_t mach_ports_in_use()
{
    PortSpace &s = space();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.ports.size();
}

size_t vm_allocations_in_use()
{
    PortSpace &s = space();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.arrays.size();
}
