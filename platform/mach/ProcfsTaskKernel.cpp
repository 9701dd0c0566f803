// SPDX-License-Identifier: MIT
#include "mach/ProcfsTaskKernel.h"

#include "process/proc_dir.h"

#include "mach/host.h"
#include "mach/task_parse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace {

struct ProcfsTask : TaskKernel::Object, std::enable_shared_from_this<ProcfsTask> {
    int pid = 0;
    int dirfd = -1;
    uint64_t start = 0; // clock ticks after boot
    bool hasClock = false;
    clockid_t clock{};
    std::mutex mutex; // guards the lazily opened descriptors
    int statmFd = -1;
    int statFd = -1;
    ~ProcfsTask() override
    {
        for (int fd : {statmFd, statFd, dirfd})
            if (fd >= 0)
                ::close(fd);
    }
};

struct ProcfsThread : TaskKernel::Object {
    std::shared_ptr<ProcfsTask> task;
    int tid = 0;
};

kern_return_t fromErrno(int e)
{
    switch (e) {
    case ENOENT:
    case ESRCH:
        return KERN_INVALID_ARGUMENT; // the process or thread is gone
    case EACCES:
    case EPERM:
        return KERN_NO_ACCESS;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return KERN_RESOURCE_SHORTAGE;
    default:
        return KERN_FAILURE;
    }
}

// Reads what fits of an open file from offset 0; answers the length or -1.
ssize_t preadAll(int fd, char *buf, size_t cap)
{
    size_t n = 0;
    while (n < cap) {
        ssize_t r = ::pread(fd, buf + n, cap - n, off_t(n));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        n += size_t(r);
    }
    return ssize_t(n);
}

ssize_t readAt(int dirfd, const char *path, char *buf, size_t cap)
{
    int fd = ::openat(dirfd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = preadAll(fd, buf, cap);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return n;
}

// The kept descriptor of one of the task's files, opened at first use.
ssize_t readKept(ProcfsTask &t, int ProcfsTask::*slot, const char *name, char *buf, size_t cap)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.*slot < 0)
            t.*slot = ::openat(t.dirfd, name, O_RDONLY | O_CLOEXEC);
        fd = t.*slot;
    }
    if (fd < 0)
        return -1;
    return preadAll(fd, buf, cap);
}

uint64_t nowNs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

time_value_t timeValue(uint64_t ns)
{
    uint64_t s = ns / 1'000'000'000ull;
    return {integer_t(s > 0x7fffffff ? 0x7fffffff : s), integer_t((ns % 1'000'000'000ull) / 1000)};
}

// Share over the whole life, for a counter seen for the first time.
double lifetimeShare(uint64_t counterNs, uint64_t startNs)
{
    uint64_t now = nowNs(CLOCK_BOOTTIME);
    if (now <= startNs)
        return 0.0;
    return double(counterNs) / double(now - startNs);
}

// Linux scheduling onto the accounting interface's policies, where a higher
// priority number is more urgent:
//   SCHED_OTHER (0), SCHED_BATCH (3)  POLICY_TIMESHARE; base = 19 - nice
//        (nice -20 gives 39, nice 0 gives 19, nice 19 gives 0); current =
//        39 - the kernel's priority field, which is 20 + nice for these
//        threads, so the two agree unless the kernel boosted the thread
//        (priority inheritance), which then reads as more urgent.
//   SCHED_IDLE (5)   POLICY_TIMESHARE at 0 and 0: it runs only when nothing
//        else wants the processor, below every nice level.
//   SCHED_FIFO (1)   POLICY_FIFO, SCHED_RR (2) POLICY_RR: base = current =
//        40 + rt_priority (41 to 139), so every real-time thread ranks above
//        every timeshare thread, as the kernel runs them.
//   SCHED_DEADLINE (6)  POLICY_FIFO at 140: it preempts even real-time
//        threads.
struct Sched {
    integer_t policy, base, cur;
};
Sched schedOf(const ProcessStat &s)
{
    switch (s.policy) {
    case 1:
        return {POLICY_FIFO, integer_t(40 + s.rt_priority), integer_t(40 + s.rt_priority)};
    case 2:
        return {POLICY_RR, integer_t(40 + s.rt_priority), integer_t(40 + s.rt_priority)};
    case 5:
        return {POLICY_TIMESHARE, 0, 0};
    case 6:
        return {POLICY_FIFO, 140, 140};
    default:
        return {POLICY_TIMESHARE, integer_t(19 - s.nice), integer_t(39 - s.priority)};
    }
}

// Linux thread states onto run_state:
//   R running                    TH_STATE_RUNNING
//   D disk sleep                 TH_STATE_UNINTERRUPTIBLE
//   S sleeping, I idle kernel thread, P parked   TH_STATE_WAITING (Idle once
//        its processor counter has not moved for more than 20 seconds)
//   T stopped, t traced          TH_STATE_STOPPED
//   Z zombie, X/x dead           TH_STATE_HALTED
//   anything else                0, which the statistics read as Unknown
integer_t runStateOf(char state)
{
    switch (state) {
    case 'R':
        return TH_STATE_RUNNING;
    case 'D':
        return TH_STATE_UNINTERRUPTIBLE;
    case 'S':
    case 'I':
    case 'P':
        return TH_STATE_WAITING;
    case 'T':
    case 't':
        return TH_STATE_STOPPED;
    case 'Z':
    case 'X':
    case 'x':
        return TH_STATE_HALTED;
    default:
        return 0;
    }
}

constexpr size_t kStatCap = 1024; // a stat line is about 300 bytes

kern_return_t readThreadStat(ProcfsThread &th, ProcessStat *s)
{
    char path[48];
    std::snprintf(path, sizeof path, "task/%d/stat", th.tid);
    char buf[kStatCap];
    ssize_t n = readAt(th.task->dirfd, path, buf, sizeof buf);
    if (n < 0)
        return fromErrno(errno);
    if (!parseStat(std::string_view(buf, size_t(n)), s))
        return KERN_FAILURE;
    return KERN_SUCCESS;
}

} // namespace

ProcfsTaskKernel::ProcfsTaskKernel(std::string procRoot)
    : root_(std::move(procRoot)), machine_(root_ == "/proc")
{
    long hz = ::sysconf(_SC_CLK_TCK);
    tickNs_ = 1'000'000'000ull / uint64_t(hz > 0 ? hz : 100);
    long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = uint64_t(page > 0 ? page : 4096);
}

std::shared_ptr<TaskKernel::Object> ProcfsTaskKernel::openTask(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/%d", pid);
    std::string dir = root_ + path;
    auto t = std::make_shared<ProcfsTask>();
    t->pid = pid;
    t->dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t->dirfd < 0)
        return nullptr;
    // Only the directory stays open: the finders make an object for every
    // process of the machine, and one descriptor each is what they can
    // afford. The files a figure needs are opened when it is first read.
    char buf[kStatCap];
    ssize_t n = readAt(t->dirfd, "stat", buf, sizeof buf);
    ProcessStat s;
    if (n < 0 || !parseStat(std::string_view(buf, size_t(n)), &s) || s.pid != pid)
        return nullptr;
    t->start = s.starttime;
    if (machine_ && ::clock_getcpuclockid(pid, &t->clock) == 0)
        t->hasClock = true;
    return t;
}

kern_return_t ProcfsTaskKernel::taskBasicInfo(Object &task, task_basic_info *info)
{
    auto &t = static_cast<ProcfsTask &>(task);
    char buf[256];
    ssize_t n = readKept(t, &ProcfsTask::statmFd, "statm", buf, sizeof buf);
    if (n < 0)
        return fromErrno(errno);
    uint64_t size, resident;
    if (!task_parse_statm(std::string_view(buf, size_t(n)), &size, &resident))
        return KERN_FAILURE;
    *info = task_basic_info{};
    info->virtual_size = size * pageSize_;
    info->resident_size = resident * pageSize_;
    info->policy = POLICY_TIMESHARE;
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::taskThreadTimes(Object &task, task_thread_times_info *info)
{
    auto &t = static_cast<ProcfsTask &>(task);
    char buf[kStatCap];
    ssize_t n = readKept(t, &ProcfsTask::statFd, "stat", buf, sizeof buf);
    if (n < 0)
        return fromErrno(errno);
    ProcessStat s;
    if (!parseStat(std::string_view(buf, size_t(n)), &s))
        return KERN_FAILURE;
    // The whole task's times: the kernel folds ended threads into them.
    info->user_time = timeValue(s.utime * tickNs_);
    info->system_time = timeValue(s.stime * tickNs_);
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::taskCpuUsage(Object &task, task_cpu_usage_info *info)
{
    auto &t = static_cast<ProcfsTask &>(task);
    uint64_t counter = 0;
    bool have = false;
    if (t.hasClock) {
        // The process clock is named by pid, so it is only trusted while
        // the port's own directory still names a live process: checked
        // after the reading, a pid cannot have been reused before it.
        timespec ts{};
        if (::clock_gettime(t.clock, &ts) == 0 && ::faccessat(t.dirfd, "stat", F_OK, 0) == 0) {
            counter = uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
            have = true;
        }
    }
    if (!have) {
        char buf[kStatCap];
        ssize_t n = readKept(t, &ProcfsTask::statFd, "stat", buf, sizeof buf);
        if (n < 0)
            return fromErrno(errno);
        ProcessStat s;
        if (!parseStat(std::string_view(buf, size_t(n)), &s))
            return KERN_FAILURE;
        counter = (s.utime + s.stime) * tickNs_;
    }
    TaskShareTable::Reading r = table_.read({t.pid, 0, t.start}, counter, nowNs(CLOCK_MONOTONIC),
                                            lifetimeShare(counter, t.start * tickNs_));
    info->cpu_usage = r.cpuUsage;
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::taskThreads(Object &task,
                                            std::vector<std::shared_ptr<Object>> *threads)
{
    auto &t = static_cast<ProcfsTask &>(task);
    int fd = ::openat(t.dirfd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fromErrno(errno);
    // Threads keep their task's directory open even if the task port goes
    // first.
    std::shared_ptr<ProcfsTask> self = t.shared_from_this();
    threads->clear();
    const int err = proc_dir_for_each_number(fd, [&](int tid) {
        auto th = std::make_shared<ProcfsThread>();
        th->task = self;
        th->tid = tid;
        threads->push_back(std::move(th));
    });
    const kern_return_t kr = err ? fromErrno(err) : KERN_SUCCESS;
    ::close(fd);
    return kr;
}

kern_return_t ProcfsTaskKernel::threadBasicInfo(Object &thread, thread_basic_info *info)
{
    auto &th = static_cast<ProcfsThread &>(thread);
    ProcessStat s;
    kern_return_t kr = readThreadStat(th, &s);
    if (kr != KERN_SUCCESS)
        return kr;
    // Nanoseconds on a processor from schedstat; the tick counts of stat
    // when the kernel keeps no schedstat.
    uint64_t counter = (s.utime + s.stime) * tickNs_;
    char path[48];
    std::snprintf(path, sizeof path, "task/%d/schedstat", th.tid);
    char buf[128];
    ssize_t n = readAt(th.task->dirfd, path, buf, sizeof buf);
    uint64_t run;
    if (n > 0 && task_parse_schedstat(std::string_view(buf, size_t(n)), &run))
        counter = run;
    TaskShareTable::Reading r =
        table_.read({th.task->pid, th.tid, s.starttime}, counter, nowNs(CLOCK_MONOTONIC),
                    lifetimeShare(counter, s.starttime * tickNs_));
    Sched sched = schedOf(s);
    *info = thread_basic_info{};
    info->user_time = timeValue(s.utime * tickNs_);
    info->system_time = timeValue(s.stime * tickNs_);
    info->cpu_usage = r.cpuUsage;
    info->policy = sched.policy;
    info->run_state = runStateOf(s.state);
    uint64_t sleepS = r.sleepNs / 1'000'000'000ull;
    info->sleep_time = info->run_state == TH_STATE_WAITING
                           ? integer_t(sleepS > 0x7fffffff ? 0x7fffffff : sleepS)
                           : 0;
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::threadTimeshareInfo(Object &thread, policy_timeshare_info *info)
{
    ProcessStat s;
    kern_return_t kr = readThreadStat(static_cast<ProcfsThread &>(thread), &s);
    if (kr != KERN_SUCCESS)
        return kr;
    Sched sched = schedOf(s);
    if (sched.policy != POLICY_TIMESHARE)
        return KERN_INVALID_ARGUMENT; // the thread changed policy meanwhile
    info->base_priority = sched.base;
    info->cur_priority = sched.cur;
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::threadRRInfo(Object &thread, policy_rr_info *info)
{
    ProcessStat s;
    kern_return_t kr = readThreadStat(static_cast<ProcfsThread &>(thread), &s);
    if (kr != KERN_SUCCESS)
        return kr;
    Sched sched = schedOf(s);
    if (sched.policy != POLICY_RR)
        return KERN_INVALID_ARGUMENT;
    info->base_priority = sched.base;
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::threadFifoInfo(Object &thread, policy_fifo_info *info)
{
    ProcessStat s;
    kern_return_t kr = readThreadStat(static_cast<ProcfsThread &>(thread), &s);
    if (kr != KERN_SUCCESS)
        return kr;
    Sched sched = schedOf(s);
    if (sched.policy != POLICY_FIFO)
        return KERN_INVALID_ARGUMENT;
    info->base_priority = sched.base;
    return KERN_SUCCESS;
}

kern_return_t ProcfsTaskKernel::regionInfo(Object &task, vm_address_t *address, vm_size_t *size,
                                           vm_region_basic_info_64 *info)
{
    auto &t = static_cast<ProcfsTask &>(task);
    int fd = ::openat(t.dirfd, "maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // A process that made itself non-dumpable (key agents, password
        // managers) shuts its map even to its owner, while its sizes stay
        // readable. The only question ever asked of a region is whether it
        // is reserved, and Linux reserves none: answer an empty, unreserved
        // region at the address rather than fail the whole memory reading.
        *size = 0;
        *info = vm_region_basic_info_64{};
        return KERN_SUCCESS;
    }
    if (fd < 0)
        return fromErrno(errno);
    // maps is sorted by address, so the scan stops at the first region that
    // ends above the address; it rarely reads past the first block.
    char buf[4096];
    size_t have = 0;
    kern_return_t kr = KERN_INVALID_ADDRESS;
    bool done = false;
    bool skipping = false; // inside a line longer than the buffer
    while (!done) {
        ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            kr = fromErrno(errno);
            break;
        }
        bool eof = n == 0;
        have += size_t(n);
        size_t pos = 0;
        if (skipping) {
            const char *nl = static_cast<const char *>(std::memchr(buf, '\n', have));
            if (!nl) {
                have = 0;
                if (eof)
                    break;
                continue;
            }
            skipping = false;
            pos = size_t(nl - buf) + 1;
        }
        for (;;) {
            const char *nl = static_cast<const char *>(std::memchr(buf + pos, '\n', have - pos));
            if (!nl && !(eof && pos < have))
                break;
            size_t len = nl ? size_t(nl - (buf + pos)) : have - pos;
            task_maps_line m;
            if (task_parse_maps_line(std::string_view(buf + pos, len), &m) && m.end > *address) {
                *address = m.start;
                *size = m.end - m.start;
                *info = vm_region_basic_info_64{};
                info->protection = (m.perms[0] == 'r' ? 1 : 0) | (m.perms[1] == 'w' ? 2 : 0) |
                                   (m.perms[2] == 'x' ? 4 : 0);
                info->shared = m.perms[3] == 's';
                info->offset = m.offset;
                // Linux has no reserved regions in the sense of the
                // accounting interface; nothing here is ever reserved.
                info->reserved = 0;
                kr = KERN_SUCCESS;
                done = true;
                break;
            }
            pos += len + (nl ? 1 : 0);
            if (!nl)
                break;
        }
        if (done || eof)
            break;
        // Keep the unfinished line; a line longer than the buffer is dropped.
        if (pos == 0 && have == sizeof buf) {
            have = 0;
            skipping = true;
        } else {
            std::memmove(buf, buf + pos, have - pos);
            have -= pos;
        }
    }
    ::close(fd);
    return kr;
}

host_t ProcfsTaskKernel::host()
{
    return machine_ ? mach_host_self() : mach_host_for_root(root_);
}
