// SPDX-License-Identifier: MIT
#include "Lib/AGProcess.h"

#include "bsd/ProcTable.h"
#include "bsd/sysctl_proc.h"
#include "mach/TaskKernel.h"
#include "mach/host.h"
#include "mach/task.h"
#include "process/pidfd.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Task and thread statistics. Each takes a port and optional out-parameters
// (null = not wanted), answers the status of the first call that failed and
// writes nothing unless it answers KERN_SUCCESS. They keep no state; the
// shares they read come from the kernel layer's own reading table.

namespace {

double seconds(const time_value_t &t)
{
    return double(t.seconds) + double(t.microseconds) / 1000000.0;
}

// The host whose physical memory a task's memory share is measured
// against: the machine's, unless the task came from a test's kernel.
host_t hostOfTask(task_t task)
{
    std::shared_ptr<TaskKernel> kernel = task_kernel(task);
    return kernel ? kernel->host() : mach_host_self();
}

// Releases every port of a thread array and then the array, on every path.
void releaseThreads(thread_act_array_t threads, mach_msg_type_number_t count)
{
    for (mach_msg_type_number_t i = 0; i < count; ++i)
        mach_port_deallocate(mach_task_self(), threads[i]);
    vm_deallocate(mach_task_self(), vm_address_t(reinterpret_cast<uintptr_t>(threads)),
                  vm_size_t(count) * sizeof(thread_act_t));
}

kern_return_t AGGetMachTaskMemoryUsage(task_t task, uint64_t *virtual_size, uint64_t *resident_size,
                                       double *percent)
{
    task_basic_info taskInfo;
    mach_msg_type_number_t count = TASK_BASIC_INFO_COUNT;
    kern_return_t kr = task_info(task, TASK_BASIC_INFO, &taskInfo, &count);
    if (kr != KERN_SUCCESS)
        return kr;

    host_basic_info hostInfo;
    count = HOST_BASIC_INFO_COUNT;
    kr = host_info(hostOfTask(task), HOST_BASIC_INFO, &hostInfo, &count);
    if (kr != KERN_SUCCESS)
        return kr;

    vm_address_t address = 0x70000000;
    vm_size_t size = 0;
    vm_region_basic_info_64 region;
    count = VM_REGION_BASIC_INFO_COUNT_64;
    mach_port_t objectName = MACH_PORT_NULL;
    kr = vm_region_64(task, &address, &size, VM_REGION_BASIC_INFO, &region, &count, &objectName);
    if (kr != KERN_SUCCESS)
        return kr;

    // A reserved 256 MiB region at 0x70000000 is the shared-library window
    // every task maps; counting it (and the split segment beside it) would
    // make every process look 512 MiB bigger than it is.
    uint64_t vsize = taskInfo.virtual_size;
    if (region.reserved != 0 && size == 0x10000000 && vsize > 0x20000000)
        vsize -= 0x20000000;

    if (virtual_size)
        *virtual_size = vsize;
    if (resident_size)
        *resident_size = taskInfo.resident_size;
    if (percent)
        *percent = double(taskInfo.resident_size) / double(hostInfo.memory_size);
    return KERN_SUCCESS;
}

kern_return_t AGGetMachThreadCPUUsage(thread_t thread, double *user_time, double *system_time,
                                      double *percent)
{
    thread_basic_info info;
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    kern_return_t kr = thread_info(thread, THREAD_BASIC_INFO, &info, &count);
    if (kr != KERN_SUCCESS)
        return kr;
    if (user_time)
        *user_time = seconds(info.user_time);
    if (system_time)
        *system_time = seconds(info.system_time);
    if (percent)
        *percent = double(info.cpu_usage) / double(TH_USAGE_SCALE);
    return KERN_SUCCESS;
}

// The task's times and processor share: the ended threads' times plus the
// live threads', and the sum of the live threads' shares.
//
// Walking the threads costs one procfs read per thread on every sampling
// tick (bench/agprocess_tick.cpp), so where the kernel offers them both
// sums are asked of the task itself: TASK_CPU_USAGE_INFO reads the
// process's cumulative processor clock, TASK_THREAD_TIMES_INFO the threads'
// times, which on Linux include the ended ones (TASK_BASIC_INFO then carries
// none, so nothing is counted twice). Each is read only when its figure is
// wanted. A kernel without these flavours answers KERN_NOT_SUPPORTED and
// the threads are walked one by one.
kern_return_t AGGetMachTaskCPUUsage(task_t task, double *user_time, double *system_time,
                                    double *percent)
{
    double user = 0.0, system = 0.0, share = 0.0;

    task_basic_info taskInfo;
    mach_msg_type_number_t count = TASK_BASIC_INFO_COUNT;
    kern_return_t kr = task_info(task, TASK_BASIC_INFO, &taskInfo, &count);
    if (kr != KERN_SUCCESS)
        return kr;

    bool walk = false;
    if (percent) {
        task_cpu_usage_info usage;
        count = TASK_CPU_USAGE_INFO_COUNT;
        kr = task_info(task, TASK_CPU_USAGE_INFO, &usage, &count);
        if (kr == KERN_NOT_SUPPORTED)
            walk = true;
        else if (kr != KERN_SUCCESS)
            return kr;
        else
            share += double(usage.cpu_usage) / double(TH_USAGE_SCALE);
    }
    if ((user_time || system_time) && !walk) {
        task_thread_times_info times;
        count = TASK_THREAD_TIMES_INFO_COUNT;
        kr = task_info(task, TASK_THREAD_TIMES_INFO, &times, &count);
        if (kr == KERN_NOT_SUPPORTED)
            walk = true;
        else if (kr != KERN_SUCCESS)
            return kr;
        else {
            user += seconds(times.user_time);
            system += seconds(times.system_time);
        }
    }

    if (walk) {
        user = system = share = 0.0;
        thread_act_array_t threads = nullptr;
        mach_msg_type_number_t n = 0;
        kr = task_threads(task, &threads, &n);
        if (kr != KERN_SUCCESS)
            return kr;
        for (mach_msg_type_number_t i = 0; i < n; ++i) {
            double u, s, p;
            kr = AGGetMachThreadCPUUsage(threads[i], &u, &s, &p);
            if (kr != KERN_SUCCESS)
                break;
            user += u;
            system += s;
            share += p;
        }
        releaseThreads(threads, n);
        if (kr != KERN_SUCCESS)
            return kr;
    }

    user += seconds(taskInfo.user_time);
    system += seconds(taskInfo.system_time);

    if (user_time)
        *user_time = user;
    if (system_time)
        *system_time = system;
    if (percent)
        *percent = share;
    return KERN_SUCCESS;
}

kern_return_t AGGetMachThreadPriority(thread_t thread, int *current_priority, int *base_priority)
{
    thread_basic_info info;
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    kern_return_t kr = thread_info(thread, THREAD_BASIC_INFO, &info, &count);
    if (kr != KERN_SUCCESS)
        return kr;

    // A policy other than these three determines nothing; such a thread
    // then reports 0 and 0, which never raises a task's maximum above its
    // other threads (the maximum starts at 0 anyway).
    int current = 0, base = 0;
    switch (info.policy) {
    case POLICY_TIMESHARE: {
        policy_timeshare_info ts;
        count = POLICY_TIMESHARE_INFO_COUNT;
        kr = thread_info(thread, THREAD_SCHED_TIMESHARE_INFO, &ts, &count);
        if (kr != KERN_SUCCESS)
            return kr;
        current = ts.cur_priority;
        base = ts.base_priority;
        break;
    }
    case POLICY_RR: {
        policy_rr_info rr;
        count = POLICY_RR_INFO_COUNT;
        kr = thread_info(thread, THREAD_SCHED_RR_INFO, &rr, &count);
        if (kr != KERN_SUCCESS)
            return kr;
        current = base = rr.base_priority;
        break;
    }
    case POLICY_FIFO: {
        policy_fifo_info fifo;
        count = POLICY_FIFO_INFO_COUNT;
        kr = thread_info(thread, THREAD_SCHED_FIFO_INFO, &fifo, &count);
        if (kr != KERN_SUCCESS)
            return kr;
        current = base = fifo.base_priority;
        break;
    }
    default:
        break;
    }
    if (current_priority)
        *current_priority = current;
    if (base_priority)
        *base_priority = base;
    return KERN_SUCCESS;
}

kern_return_t AGGetMachTaskPriority(task_t task, int *current_priority, int *base_priority)
{
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t count = 0;
    kern_return_t kr = task_threads(task, &threads, &count);
    if (kr != KERN_SUCCESS)
        return kr;

    int current = 0, base = 0;
    for (mach_msg_type_number_t i = 0; i < count; ++i) {
        int c, b;
        kr = AGGetMachThreadPriority(threads[i], &c, &b);
        if (kr != KERN_SUCCESS)
            break;
        if (c > current)
            current = c;
        if (b > base)
            base = b;
    }
    releaseThreads(threads, count);
    if (kr != KERN_SUCCESS)
        return kr;
    if (current_priority)
        *current_priority = current;
    if (base_priority)
        *base_priority = base;
    return KERN_SUCCESS;
}

kern_return_t AGGetMachThreadState(thread_t thread, int *state)
{
    thread_basic_info info;
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    kern_return_t kr = thread_info(thread, THREAD_BASIC_INFO, &info, &count);
    if (kr != KERN_SUCCESS)
        return kr;
    int s;
    switch (info.run_state) {
    case TH_STATE_RUNNING:
        s = AGProcessStateRunnable;
        break;
    case TH_STATE_STOPPED:
        s = AGProcessStateSuspended;
        break;
    case TH_STATE_WAITING:
        s = info.sleep_time > 20 ? AGProcessStateIdle : AGProcessStateSleeping;
        break;
    case TH_STATE_UNINTERRUPTIBLE:
        s = AGProcessStateUninterruptible;
        break;
    case TH_STATE_HALTED:
        s = AGProcessStateZombie;
        break;
    default:
        s = AGProcessStateUnknown;
        break;
    }
    if (state)
        *state = s;
    return KERN_SUCCESS;
}

// The lowest state over the threads: the order of AGProcessState is its
// precedence. A task without threads keeps INT_MAX, which is no state.
kern_return_t AGGetMachTaskState(task_t task, int *state)
{
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t count = 0;
    kern_return_t kr = task_threads(task, &threads, &count);
    if (kr != KERN_SUCCESS)
        return kr;

    int result = INT_MAX;
    for (mach_msg_type_number_t i = 0; i < count; ++i) {
        int s;
        kr = AGGetMachThreadState(threads[i], &s);
        if (kr != KERN_SUCCESS)
            break;
        if (s < result)
            result = s;
    }
    releaseThreads(threads, count);
    if (kr != KERN_SUCCESS)
        return kr;
    if (state)
        *state = result;
    return KERN_SUCCESS;
}

kern_return_t AGGetMachTaskThreadCount(task_t task, int *count)
{
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t n = 0;
    kern_return_t kr = task_threads(task, &threads, &n);
    if (kr != KERN_SUCCESS)
        return kr;
    releaseThreads(threads, n);
    if (count)
        *count = int(n);
    return KERN_SUCCESS;
}

// ---------------------------------------------------------------------------
// The sources new objects read: the platform's default kernel and table.

void currentSources(std::shared_ptr<TaskKernel> *tasks, std::shared_ptr<ProcTable> *table)
{
    *tasks = TaskKernel::defaultKernel();
    *table = ProcTable::defaultTable();
}

// The argument area is read into 4096 bytes; one byte more holds the 0
// that ends the last string even when the area fills the whole buffer.
constexpr size_t kProcargsSize = 4096;

bool isPrintableWord(const char *begin, const char *end)
{
    for (const char *p = begin; p < end; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7e)
            return false;
    return true;
}

// The next word at or after `from` whose bytes are all printable ASCII.
// `wordBegin` and `wordEnd` get the last word examined, accepted or not,
// and `sawAny` is set once there was one; false when the data ends before
// an accepted word.
bool nextPrintableWord(const char *from, const char *end, const char **wordBegin,
                       const char **wordEnd, bool *sawAny)
{
    const char *p = from;
    while (p < end) {
        while (p < end && *p == 0)
            ++p;
        if (p >= end)
            break;
        const char *b = p;
        while (p < end && *p != 0)
            ++p;
        *wordBegin = b;
        *wordEnd = p;
        *sawAny = true;
        if (isPrintableWord(b, p))
            return true;
    }
    return false;
}

QString lastPathComponent(const char *begin, const char *end)
{
    const char *slash = end;
    while (slash > begin && slash[-1] != '/')
        --slash;
    return QString::fromLocal8Bit(slash, int(end - slash));
}

} // namespace

// ---------------------------------------------------------------------------
// AGProcess

AGProcess::AGProcess(int pid, std::shared_ptr<TaskKernel> tasks, std::shared_ptr<ProcTable> table)
    : process(pid), tasks_(std::move(tasks)), table_(std::move(table))
{
}

AGProcess::~AGProcess()
{
    mach_port_deallocate(mach_task_self(), task);
    if (processFd_ >= 0)
        ::close(processFd_);
}

std::shared_ptr<AGProcess> AGProcess::initWithProcessIdentifier(int pid)
{
    std::shared_ptr<TaskKernel> tasks;
    std::shared_ptr<ProcTable> table;
    currentSources(&tasks, &table);
    std::shared_ptr<AGProcess> self(new AGProcess(pid, tasks, table));

    // The process is pinned first (pidfd, task port) and its record read
    // after: a record read before could belong to a process that ended and
    // left its identifier to the one the handles then name.
    //
    // Only "Exited" decides whether the object is made, and the state is
    // Exited exactly when the process-table lookup (the first step of
    // state()) finds nothing. The rest of state() walks every thread of the
    // process, one procfs read each (bench/agprocess_create.cpp), for an
    // answer that would be thrown away here.
    self->handlesOpened_ = true;
    self->processFd_ = pidfdOpen(pid);
    self->processFdError_ = self->processFd_ < 0 ? errno : 0;
    if (task_for_pid_in(tasks, mach_task_self(), pid, &self->task) != KERN_SUCCESS)
        self->task = 0;
    kinfo_proc record;
    if (!self->currentRecord(&record))
        return nullptr;
    self->start_ = record.kp_proc.p_starttime;
    // The pinned process ended while the record was read: the record may
    // be of a successor, so the object's process is not in the table.
    if (self->processFd_ >= 0 && pidfdSendSignal(self->processFd_, 0) != 0 && errno == ESRCH)
        return nullptr;
    return self;
}

void AGProcess::openHandles()
{
    if (handlesOpened_)
        return;
    handlesOpened_ = true;
    processFd_ = pidfdOpen(process);
    processFdError_ = processFd_ < 0 ? errno : 0;
    if (task_for_pid_in(tasks_, mach_task_self(), process, &task) != KERN_SUCCESS)
        task = 0;
    // Opened after the object was made: if the record now shows another
    // start, the handles name a successor and are dropped. A record of the
    // object's own process read after they were opened means they name it,
    // since a start, once gone from the identifier, never comes back.
    kinfo_proc record;
    if (!procRecord(&record)) {
        mach_port_deallocate(mach_task_self(), task);
        task = 0;
        if (processFd_ >= 0)
            ::close(processFd_);
        processFd_ = -1;
        processFdError_ = ESRCH;
    }
}

std::shared_ptr<AGProcess> AGProcess::processForProcessIdentifier(int pid)
{
    return initWithProcessIdentifier(pid);
}

std::shared_ptr<AGProcess> AGProcess::currentProcess()
{
    return processForProcessIdentifier(int(::getpid()));
}

QList<std::shared_ptr<AGProcess>> AGProcess::allProcesses()
{
    return processesForThirdLevelName(KERN_PROC_ALL, 0);
}

QList<std::shared_ptr<AGProcess>> AGProcess::userProcesses()
{
    return processesForUser(int(::geteuid()));
}

QList<std::shared_ptr<AGProcess>> AGProcess::processesForProcessGroup(int pgid)
{
    return processesForThirdLevelName(KERN_PROC_PGRP, pgid);
}

QList<std::shared_ptr<AGProcess>> AGProcess::processesForTerminal(int tdev)
{
    return processesForThirdLevelName(KERN_PROC_TTY, tdev);
}

QList<std::shared_ptr<AGProcess>> AGProcess::processesForUser(int uid)
{
    return processesForThirdLevelName(KERN_PROC_UID, uid);
}

QList<std::shared_ptr<AGProcess>> AGProcess::processesForRealUser(int ruid)
{
    return processesForThirdLevelName(KERN_PROC_RUID, ruid);
}

// The matches of a walk over allProcesses, without holding an object (and
// its descriptor) for every process of the machine at once.
QList<std::shared_ptr<AGProcess>> AGProcess::processesForCommand(const QString &command)
{
    return processesForThirdLevelName(KERN_PROC_ALL, 0,
                                      [&](AGProcess &p) { return p.command() == command; });
}

std::shared_ptr<AGProcess> AGProcess::processForCommand(const QString &command)
{
    QList<std::shared_ptr<AGProcess>> all = processesForCommand(command);
    return all.isEmpty() ? nullptr : all.first();
}

QList<std::shared_ptr<AGProcess>> AGProcess::processesForThirdLevelName(int name, int value)
{
    return processesForThirdLevelName(name, value, [](AGProcess &) { return true; });
}

QList<std::shared_ptr<AGProcess>>
AGProcess::processesForThirdLevelName(int name, int value,
                                      const std::function<bool(AGProcess &)> &keep)
{
    QList<std::shared_ptr<AGProcess>> result;
    std::shared_ptr<TaskKernel> tasks;
    std::shared_ptr<ProcTable> table;
    currentSources(&tasks, &table);

    int mib[4] = {CTL_KERN, KERN_PROC, name, value};
    unsigned levels = name == KERN_PROC_ALL ? 3 : 4;
    size_t length = 0;
    if (sysctl_proc_in(*table, mib, levels, nullptr, &length) < 0)
        return result;
    void *buffer = std::malloc(length ? length : 1);
    if (!buffer)
        return result;
    if (sysctl_proc_in(*table, mib, levels, buffer, &length) < 0) {
        std::free(buffer);
        return result;
    }
    size_t n = length / sizeof(kinfo_proc);
    const auto *records = static_cast<const kinfo_proc *>(buffer);
    for (size_t i = 0; i < n; ++i) {
        // The record was just read, so the process is there: the object is
        // made from it, and opens its handles only when it is asked for a
        // figure or a signal.
        std::shared_ptr<AGProcess> p(new AGProcess(records[i].kp_proc.p_pid, tasks, table));
        p->start_ = records[i].kp_proc.p_starttime;
        if (keep(*p))
            result.append(p);
    }
    std::free(buffer);
    return result;
}

bool AGProcess::currentRecord(kinfo_proc *out) const
{
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, process};
    size_t length = sizeof(kinfo_proc);
    if (sysctl_proc_in(*table_, mib, 4, out, &length) < 0)
        return false;
    return length >= sizeof(kinfo_proc);
}

bool AGProcess::procRecord(kinfo_proc *out) const
{
    return currentRecord(out) && out->kp_proc.p_starttime == start_;
}

int AGProcess::processIdentifier() const
{
    return process;
}

bool AGProcess::isEqual(const AGProcess &other) const
{
    return process == other.process;
}

unsigned AGProcess::hash() const
{
    return unsigned(process);
}

QString AGProcess::description()
{
    openHandles();
    doProcargs();
    QStringList quoted;
    for (const QString &a : arguments_)
        quoted << QLatin1Char('"') + a + QLatin1Char('"');
    QString env;
    for (auto it = environment_.constBegin(); it != environment_.constEnd(); ++it)
        env += QStringLiteral(" %1 = \"%2\";").arg(it.key(), it.value());
    QString text =
        QStringLiteral("<AGProcess: 0x%1> process = %2, task = %3, command = %4, arguments = "
                       "(%5), environment = {%6 }\n state=")
            .arg(quintptr(this), 0, 16)
            .arg(process)
            .arg(task)
            .arg(*command_, quoted.join(QStringLiteral(", ")), env);
    static const char *const names[] = {
        "AGProcessStateUnknown",  "AGProcessStateRunnable", "AGProcessStateUninterruptible",
        "AGProcessStateSleeping", "AGProcessStateIdle",     "AGProcessStateSuspended",
        "AGProcessStateZombie",   "AGProcessStateExited"};
    int s = state();
    text += QLatin1String(s >= 0 && s <= 7 ? names[s] : "ERROR_NO_STATE");
    return text;
}

int AGProcess::parentProcessIdentifier()
{
    kinfo_proc k;
    return procRecord(&k) ? k.kp_eproc.e_ppid : AGProcessErrorInt;
}

int AGProcess::processGroup()
{
    kinfo_proc k;
    return procRecord(&k) ? k.kp_eproc.e_pgid : AGProcessErrorInt;
}

int AGProcess::terminal()
{
    kinfo_proc k;
    if (!procRecord(&k) || k.kp_eproc.e_tdev == 0)
        return AGProcessErrorInt;
    return k.kp_eproc.e_tdev;
}

int AGProcess::terminalProcessGroup()
{
    kinfo_proc k;
    if (!procRecord(&k) || k.kp_eproc.e_tpgid == 0)
        return AGProcessErrorInt;
    return k.kp_eproc.e_tpgid;
}

int AGProcess::userIdentifier()
{
    kinfo_proc k;
    return procRecord(&k) ? int(k.kp_eproc.e_ucred.cr_uid) : AGProcessErrorInt;
}

int AGProcess::realUserIdentifier()
{
    kinfo_proc k;
    return procRecord(&k) ? int(k.kp_eproc.e_pcred.p_ruid) : AGProcessErrorInt;
}

QString AGProcess::command()
{
    doProcargs();
    return *command_;
}

QStringList AGProcess::arguments()
{
    doProcargs();
    return arguments_;
}

QMap<QString, QString> AGProcess::environment()
{
    doProcargs();
    return environment_;
}

void AGProcess::doProcargs()
{
    if (command_)
        return;
    QStringList args;
    QMap<QString, QString> env;

    char buffer[kProcargsSize + 1];
    int mib[3] = {CTL_KERN, KERN_PROCARGS, process};
    size_t length = kProcargsSize;
    // The area is read by identifier, so it counts only when the record
    // read after it still shows the object's process.
    kinfo_proc own;
    if (sysctl_proc_in(*table_, mib, 3, buffer, &length) < 0 || !procRecord(&own)) {
        kinfo_proc k;
        command_ = procRecord(&k) ? QString::fromLocal8Bit(k.kp_proc.p_comm) : QString();
    } else {
        if (length > kProcargsSize)
            length = kProcargsSize;
        buffer[length] = 0;
        const char *end = buffer + length;

        // The command word: the first word of printable ASCII. Without one,
        // the last word examined stands; without any word, the empty string.
        const char *wordBegin = buffer, *wordEnd = buffer;
        bool sawAny = false;
        nextPrintableWord(buffer, end, &wordBegin, &wordEnd, &sawAny);
        QString name = lastPathComponent(wordBegin, wordEnd);
        // A program started through the CFM launcher is named after the
        // program it launches: the next printable word. The scan ends with
        // the data; when nothing follows, the launcher's own name stays.
        while (name == QLatin1String("LaunchCFMApp")) {
            const char *b, *e;
            bool any = false;
            if (!nextPrintableWord(wordEnd, end, &b, &e, &any))
                break;
            wordBegin = b;
            wordEnd = e;
            name = lastPathComponent(b, e);
        }
        command_ = name;

        for (const char *p = wordEnd; p < end;) {
            while (p < end && *p == 0)
                ++p;
            if (p >= end)
                break;
            const char *b = p;
            while (p < end && *p != 0)
                ++p;
            args.append(QString::fromLocal8Bit(b, int(p - b)));
        }

        // The environment strings follow the arguments: walking back from
        // the end, every NAME=value until the first string without "=".
        // Index 0 (the program's path) is never taken for a variable.
        qsizetype keep = 0;
        for (qsizetype i = args.size() - 1; i > 0; --i) {
            const QString &a = args.at(i);
            qsizetype eq = a.indexOf(QLatin1Char('='));
            if (eq < 0) {
                keep = i;
                break;
            }
            env.insert(a.left(eq), a.mid(eq + 1));
        }
        if (!args.isEmpty())
            args = args.mid(0, keep + 1);
    }
    if (args.isEmpty())
        args.append(*command_);
    arguments_ = args;
    environment_ = env;
}

std::shared_ptr<AGProcess> AGProcess::parent()
{
    return processForProcessIdentifier(parentProcessIdentifier());
}

QList<std::shared_ptr<AGProcess>> AGProcess::children()
{
    return processesForThirdLevelName(
        KERN_PROC_ALL, 0, [&](AGProcess &p) { return p.parentProcessIdentifier() == process; });
}

QList<std::shared_ptr<AGProcess>> AGProcess::siblings()
{
    int ppid = parentProcessIdentifier();
    return processesForThirdLevelName(
        KERN_PROC_ALL, 0, [&](AGProcess &p) { return p.parentProcessIdentifier() == ppid; });
}

double AGProcess::percentCPUUsage()
{
    openHandles();
    double share;
    if (AGGetMachTaskCPUUsage(task, nullptr, nullptr, &share) != KERN_SUCCESS)
        return AGProcessErrorDouble;
    return share;
}

double AGProcess::totalCPUTime()
{
    openHandles();
    double user, system;
    if (AGGetMachTaskCPUUsage(task, &user, &system, nullptr) != KERN_SUCCESS)
        return AGProcessErrorDouble;
    return user + system;
}

double AGProcess::userCPUTime()
{
    openHandles();
    double user;
    if (AGGetMachTaskCPUUsage(task, &user, nullptr, nullptr) != KERN_SUCCESS)
        return AGProcessErrorDouble;
    return user;
}

double AGProcess::systemCPUTime()
{
    openHandles();
    double system;
    if (AGGetMachTaskCPUUsage(task, nullptr, &system, nullptr) != KERN_SUCCESS)
        return AGProcessErrorDouble;
    return system;
}

double AGProcess::percentMemoryUsage()
{
    openHandles();
    double share;
    if (AGGetMachTaskMemoryUsage(task, nullptr, nullptr, &share) != KERN_SUCCESS)
        return AGProcessErrorDouble;
    return share;
}

uint64_t AGProcess::virtualMemorySize()
{
    openHandles();
    uint64_t size;
    if (AGGetMachTaskMemoryUsage(task, &size, nullptr, nullptr) != KERN_SUCCESS)
        return AGProcessErrorUnsigned;
    return size;
}

uint64_t AGProcess::residentMemorySize()
{
    openHandles();
    uint64_t size;
    if (AGGetMachTaskMemoryUsage(task, nullptr, &size, nullptr) != KERN_SUCCESS)
        return AGProcessErrorUnsigned;
    return size;
}

int AGProcess::priority()
{
    openHandles();
    int current;
    if (AGGetMachTaskPriority(task, &current, nullptr) != KERN_SUCCESS)
        return AGProcessErrorInt;
    return current;
}

int AGProcess::basePriority()
{
    openHandles();
    int base;
    if (AGGetMachTaskPriority(task, nullptr, &base) != KERN_SUCCESS)
        return AGProcessErrorInt;
    return base;
}

int AGProcess::threadCount()
{
    openHandles();
    int count;
    if (AGGetMachTaskThreadCount(task, &count) != KERN_SUCCESS)
        return AGProcessErrorInt;
    return count;
}

int AGProcess::state()
{
    openHandles();
    kinfo_proc k;
    if (!procRecord(&k))
        return AGProcessStateExited;
    if (k.kp_proc.p_stat == SZOMB)
        return AGProcessStateZombie;
    int s;
    if (AGGetMachTaskState(task, &s) != KERN_SUCCESS)
        return AGProcessStateUnknown;
    return s;
}

bool AGProcess::kill(int signal)
{
    // kill() with 0 or a negative identifier signals a whole process group
    // or every process the user may signal; an object never stands for
    // those, so such an identifier is refused rather than passed on.
    if (process <= 0)
        return false;
    openHandles();
    // The object's process has ended, or its identifier went to another.
    kinfo_proc record;
    if (!procRecord(&record))
        return false;
    if (processFd_ >= 0)
        return pidfdSendSignal(processFd_, signal) == 0;
    // Without a pidfd (a kernel before 5.3, a sandbox that forbids it, no
    // descriptor left) the identifier is all there is; the start time just
    // checked is the best guard then. No process to pin is no process.
    if (processFdError_ == ESRCH)
        return false;
    return ::kill(pid_t(process), signal) == 0;
}

bool AGProcess::suspend()
{
    return kill(SIGSTOP);
}

bool AGProcess::resume()
{
    return kill(SIGCONT);
}

bool AGProcess::interrupt()
{
    return kill(SIGINT);
}

bool AGProcess::terminate()
{
    return kill(SIGTERM);
}
