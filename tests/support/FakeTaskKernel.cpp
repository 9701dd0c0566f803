// SPDX-License-Identifier: MIT
#include "support/FakeTaskKernel.h"

#include "mach/host.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// Ports name one process, as a /proc/<pid> folder held open does: once
// the pid's record shows another start, they answer as for a process that
// is gone.
struct FakeTaskObject : TaskKernel::Object {
    int pid;
    uint64_t start;
    FakeTaskObject(int p, uint64_t s) : pid(p), start(s) {}
};
// Carries the process's start as well as the tid, so a thread port goes dead when its pid is
// reused, even if the new process has a thread with the same tid.
struct FakeThreadObject : TaskKernel::Object {
    int pid;
    uint64_t start;
    int tid;
    FakeThreadObject(int p, uint64_t s, int t) : pid(p), start(s), tid(t) {}
};

// The cast is unchecked: the object must come from openTask(), not from taskThreads().
int pidOf(TaskKernel::Object &o)
{
    return static_cast<FakeTaskObject &>(o).pid;
}

} // namespace

FakeTaskKernel::FakeTaskKernel(uint64_t memoryBytes)
{
    // The host side reads its memory size from a meminfo file; every fake
    // gets a folder of its own, so that hosts never share a file.
    char tmpl[] = "/tmp/marvane-fake-host-XXXXXX";
    // If no folder can be made, hostDir_ stays empty and host() answers MACH_PORT_NULL.
    if (char *dir = ::mkdtemp(tmpl)) {
        hostDir_ = dir;
        // The figures are in KiB: the default 8 GiB gives 8388608 kB in total and 4194304 kB free
        // and available. The temporary stream closes at the end of the statement, so the file is
        // complete before the host is made.
        std::ofstream(hostDir_ + "/meminfo")
            << "MemTotal:       " << (memoryBytes / 1024) << " kB\n"
            << "MemFree:        " << (memoryBytes / 2048) << " kB\n"
            << "MemAvailable:   " << (memoryBytes / 2048) << " kB\n";
        host_ = mach_host_for_root(hostDir_);
    }
}

FakeTaskKernel::~FakeTaskKernel()
{
    // An empty path makes QDir mean the current directory, which must not be deleted.
    if (!hostDir_.empty())
        QDir(QString::fromStdString(hostDir_)).removeRecursively();
}

FakeProcess &FakeTaskKernel::add(int pid, const char *comm, char pstat)
{
    // A pid that is added again keeps its place in the listing and is not listed twice.
    if (!processes_.count(pid))
        order_.push_back(pid);
    // Map nodes do not move, so a reference from an earlier add() of this pid stays valid but now
    // sees the reset values. The start time goes back to 0 too; a test that reuses a pid has to
    // set another p_starttime for old ports to go dead.
    FakeProcess &p = processes_[pid];
    p = FakeProcess{};
    p.record.kp_proc.p_pid = pid;
    p.record.kp_proc.p_stat = pstat;
    std::strncpy(p.record.kp_proc.p_comm, comm, MAXCOMLEN);
    p.record.kp_eproc.e_ppid = 1;
    p.record.kp_eproc.e_pgid = pid;
    p.record.kp_eproc.e_tpgid = -1;
    // The first thread's tid equals the pid, as on Linux. It starts out waiting whatever pstat
    // says, so a test that wants a running thread edits run_state.
    p.threads.push_back(FakeThread{pid});
    p.threads.back().basic.run_state = TH_STATE_WAITING;
    p.threads.back().basic.policy = POLICY_TIMESHARE;
    return p;
}

// Resolves a port afresh on each query: null when the pid was removed or its record now shows
// another start. Callers answer that with KERN_INVALID_ARGUMENT.
FakeProcess *FakeTaskKernel::ofTask(Object &task)
{
    auto &t = static_cast<FakeTaskObject &>(task);
    FakeProcess *p = find(t.pid);
    return p && p->record.kp_proc.p_starttime == t.start ? p : nullptr;
}

FakeProcess *FakeTaskKernel::find(int pid)
{
    auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : &it->second;
}

// Both containers must change together, since processIdentifiers() lists order_ while the lookups
// use the map. Ports already handed out remain as objects but resolve to nothing.
void FakeTaskKernel::remove(int pid)
{
    processes_.erase(pid);
    order_.erase(std::remove(order_.begin(), order_.end(), pid), order_.end());
}

// The start time is copied into the port here, so set p_starttime before opening; a later edit
// makes the port dead.
std::shared_ptr<TaskKernel::Object> FakeTaskKernel::openTask(int pid)
{
    FakeProcess *p = find(pid);
    if (!p || p->refuseTask)
        return nullptr;
    return std::make_shared<FakeTaskObject>(pid, p->record.kp_proc.p_starttime);
}

kern_return_t FakeTaskKernel::taskBasicInfo(Object &task, task_basic_info *info)
{
    FakeProcess *p = ofTask(task);
    if (!p)
        return KERN_INVALID_ARGUMENT;
    if (p->basicError != KERN_SUCCESS)
        return p->basicError;
    *info = p->basic;
    return KERN_SUCCESS;
}

// The task-level sums are what the threads add up to, as on the machine.
kern_return_t FakeTaskKernel::taskThreadTimes(Object &task, task_thread_times_info *info)
{
    // Checked before the task is looked up, so even a dead port answers KERN_NOT_SUPPORTED here.
    if (!taskLevelFlavours)
        return KERN_NOT_SUPPORTED;
    FakeProcess *p = ofTask(task);
    if (!p)
        return KERN_INVALID_ARGUMENT;
    // Adding whole microseconds carries properly between the fields: two threads at 1 s 600000 us
    // make 3200000, which splits into 3 s 200000 us.
    int64_t user = 0, system = 0;
    for (const FakeThread &t : p->threads) {
        user += int64_t(t.basic.user_time.seconds) * 1000000 + t.basic.user_time.microseconds;
        system += int64_t(t.basic.system_time.seconds) * 1000000 + t.basic.system_time.microseconds;
    }
    info->user_time = {integer_t(user / 1000000), integer_t(user % 1000000)};
    info->system_time = {integer_t(system / 1000000), integer_t(system % 1000000)};
    return KERN_SUCCESS;
}

kern_return_t FakeTaskKernel::taskCpuUsage(Object &task, task_cpu_usage_info *info)
{
    if (!taskLevelFlavours)
        return KERN_NOT_SUPPORTED;
    FakeProcess *p = ofTask(task);
    if (!p)
        return KERN_INVALID_ARGUMENT;
    integer_t sum = 0;
    for (const FakeThread &t : p->threads)
        sum += t.basic.cpu_usage;
    info->cpu_usage = sum;
    return KERN_SUCCESS;
}

kern_return_t FakeTaskKernel::taskThreads(Object &task,
                                          std::vector<std::shared_ptr<Object>> *threads)
{
    FakeProcess *p = ofTask(task);
    if (!p)
        return KERN_INVALID_ARGUMENT;
    if (p->threadsError != KERN_SUCCESS)
        return p->threadsError;
    // The list is a snapshot of tids. A thread that ends later still has its object, but queries
    // on it fail.
    threads->clear();
    for (const FakeThread &t : p->threads)
        threads->push_back(
            std::make_shared<FakeThreadObject>(pidOf(task), p->record.kp_proc.p_starttime, t.tid));
    return KERN_SUCCESS;
}

// Sets *kr on each path, and returns a pointer into the process's thread vector that holds only
// until that vector changes or the process is removed.
FakeThread *FakeTaskKernel::thread(Object &o, kern_return_t *kr)
{
    auto &t = static_cast<FakeThreadObject &>(o);
    // The hook runs before the lookup, so a process it removes is already gone for this very
    // query.
    if (beforeThreadQuery)
        beforeThreadQuery(t.pid, t.tid);
    *kr = KERN_INVALID_ARGUMENT; // the thread is gone
    FakeProcess *p = find(t.pid);
    if (!p || p->record.kp_proc.p_starttime != t.start)
        return nullptr;
    for (FakeThread &th : p->threads)
        if (th.tid == t.tid) {
            *kr = KERN_SUCCESS;
            return &th;
        }
    return nullptr;
}

kern_return_t FakeTaskKernel::threadBasicInfo(Object &o, thread_basic_info *info)
{
    kern_return_t kr;
    FakeThread *t = thread(o, &kr);
    if (!t)
        return kr;
    if (t->basicError != KERN_SUCCESS)
        return t->basicError;
    *info = t->basic;
    return KERN_SUCCESS;
}

// This and the two queries below share basePriority and schedError and do not look at
// basic.policy; the caller picks the flavour.
kern_return_t FakeTaskKernel::threadTimeshareInfo(Object &o, policy_timeshare_info *info)
{
    kern_return_t kr;
    FakeThread *t = thread(o, &kr);
    if (!t)
        return kr;
    if (t->schedError != KERN_SUCCESS)
        return t->schedError;
    info->base_priority = t->basePriority;
    info->cur_priority = t->currentPriority;
    return KERN_SUCCESS;
}

kern_return_t FakeTaskKernel::threadRRInfo(Object &o, policy_rr_info *info)
{
    kern_return_t kr;
    FakeThread *t = thread(o, &kr);
    if (!t)
        return kr;
    if (t->schedError != KERN_SUCCESS)
        return t->schedError;
    info->base_priority = t->basePriority;
    return KERN_SUCCESS;
}

kern_return_t FakeTaskKernel::threadFifoInfo(Object &o, policy_fifo_info *info)
{
    kern_return_t kr;
    FakeThread *t = thread(o, &kr);
    if (!t)
        return kr;
    if (t->schedError != KERN_SUCCESS)
        return t->schedError;
    info->base_priority = t->basePriority;
    return KERN_SUCCESS;
}

kern_return_t FakeTaskKernel::regionInfo(Object &task, vm_address_t *address, vm_size_t *size,
                                         vm_region_basic_info_64 *info)
{
    FakeProcess *p = ofTask(task);
    if (!p)
        return KERN_INVALID_ARGUMENT;
    if (p->regionError != KERN_SUCCESS)
        return p->regionError;
    // The single region answers for addresses below it as well, and *address is moved to its
    // start. With the defaults, 0 and 0x70000fff both find 0x70000000, while 0x70001000 is past
    // the end and fails.
    if (p->regionStart + p->regionSize <= *address)
        return KERN_INVALID_ADDRESS;
    *address = p->regionStart;
    *size = p->regionSize;
    *info = vm_region_basic_info_64{};
    info->reserved = p->regionReserved;
    return KERN_SUCCESS;
}

host_t FakeTaskKernel::host()
{
    return host_;
}

int FakeTaskKernel::processIdentifiers(std::vector<int32_t> *out)
{
    // Lists pids in the order they were added, not by number.
    out->assign(order_.begin(), order_.end());
    return 0;
}

bool FakeTaskKernel::record(int32_t pid, kinfo_proc *out)
{
    // Failure is told through errno, with ESRCH for an unknown pid; argumentArea() returns its
    // error number instead.
    FakeProcess *p = find(pid);
    if (!p || p->recordError) {
        errno = p ? p->recordError : ESRCH;
        return false;
    }
    *out = p->record;
    return true;
}

int FakeTaskKernel::argumentArea(int32_t pid, char *buf, size_t *len)
{
    FakeProcess *p = find(pid);
    if (!p)
        return ESRCH;
    if (p->argumentError)
        return p->argumentError;
    // *len is the buffer's capacity on entry and the bytes copied on return. A longer area is cut:
    // 10 bytes into a buffer of 4 copies 4.
    size_t n = std::min(*len, p->argumentArea.size());
    std::memcpy(buf, p->argumentArea.data(), n);
    *len = n;
    return 0;
}
