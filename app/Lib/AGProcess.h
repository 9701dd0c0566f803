// SPDX-License-Identifier: MIT
#pragma once

// One process of the machine, named by its identifier: identity, family and
// command line from the process table, times, processor share, memory,
// priority and state from its task. Objects are shared through
// std::shared_ptr; "copying" one is sharing the pointer.
//
// An object stands for the process that had the identifier when it was
// made, recognised by its start time: once the identifier belongs to
// another process, the object reads as for a process that has ended
// (Exited, -1 and error values) and signals nothing. Signals go through a
// pidfd, which names that one process whatever becomes of its identifier.
//
// Objects made with initWithProcessIdentifier open their task port and
// pidfd at once. The finders' objects open theirs at the first figure or
// signal asked of them: a finder makes an object for every process of the
// machine, and a descriptor or two each would exhaust the limit.
//
// Finders and new objects read TaskKernel::defaultKernel() and
// ProcTable::defaultTable(); an object keeps the sources it was made from.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ProcTable;
struct kinfo_proc;
class TaskKernel;

enum AGProcessState {
    AGProcessStateUnknown = 0,
    AGProcessStateRunnable = 1,
    AGProcessStateUninterruptible = 2,
    AGProcessStateSleeping = 3,
    AGProcessStateIdle = 4,
    AGProcessStateSuspended = 5,
    AGProcessStateZombie = 6,
    AGProcessStateExited = 7
};

// A figure that cannot be read comes back with all 32 bits set; callers test
// for it themselves.
constexpr int AGProcessErrorInt = -1;
constexpr uint32_t AGProcessErrorUnsigned = 4294967295u;
constexpr double AGProcessErrorDouble = 4294967295.0;

class AGProcess
{
public:
    // nullptr when the process is not in the process table.
    static std::shared_ptr<AGProcess> initWithProcessIdentifier(int pid);
    static std::shared_ptr<AGProcess> processForProcessIdentifier(int pid);
    static std::shared_ptr<AGProcess> currentProcess();
    static QList<std::shared_ptr<AGProcess>> allProcesses();
    static QList<std::shared_ptr<AGProcess>> userProcesses();
    static QList<std::shared_ptr<AGProcess>> processesForProcessGroup(int pgid);
    static QList<std::shared_ptr<AGProcess>> processesForTerminal(int tdev);
    static QList<std::shared_ptr<AGProcess>> processesForUser(int uid);
    static QList<std::shared_ptr<AGProcess>> processesForRealUser(int ruid);
    static QList<std::shared_ptr<AGProcess>> processesForCommand(const QString &command);
    static std::shared_ptr<AGProcess> processForCommand(const QString &command);

    ~AGProcess();
    AGProcess(const AGProcess &) = delete;
    AGProcess &operator=(const AGProcess &) = delete;

    int processIdentifier() const;
    bool isEqual(const AGProcess &other) const;
    unsigned hash() const;
    QString description();

    int parentProcessIdentifier();
    int processGroup();
    int terminal();
    int terminalProcessGroup();
    int userIdentifier();
    int realUserIdentifier();

    QString command();
    QStringList arguments();
    QMap<QString, QString> environment();

    std::shared_ptr<AGProcess> parent();
    QList<std::shared_ptr<AGProcess>> children();
    QList<std::shared_ptr<AGProcess>> siblings();

    double percentCPUUsage();
    double totalCPUTime();
    double userCPUTime();
    double systemCPUTime();
    double percentMemoryUsage();
    // Bytes, 64-bit: resident and above all virtual sizes exceed 4 GiB on
    // Linux. The error value is still AGProcessErrorUnsigned.
    uint64_t virtualMemorySize();
    uint64_t residentMemorySize();
    int priority();
    int basePriority();
    int threadCount();
    int state();

    bool kill(int signal);
    bool suspend();
    bool resume();
    bool interrupt();
    bool terminate();

private:
    AGProcess(int pid, std::shared_ptr<TaskKernel> tasks, std::shared_ptr<ProcTable> table);

    // AGProcess(Private)
    static QList<std::shared_ptr<AGProcess>> processesForThirdLevelName(int name, int value);
    // The same walk, keeping the objects `keep` accepts.
    static QList<std::shared_ptr<AGProcess>>
    processesForThirdLevelName(int name, int value, const std::function<bool(AGProcess &)> &keep);
    void doProcargs();
    // The record of whichever process has the identifier now.
    bool currentRecord(kinfo_proc *out) const;
    // The record of this object's own process: false once it has ended,
    // also when another process has taken its identifier.
    bool procRecord(kinfo_proc *out) const;
    // Opens the task port and the pidfd, once.
    void openHandles();

    int process;
    uint32_t task = 0;
    uint64_t start_ = 0; // p_starttime of the object's process
    int processFd_ = -1;
    int processFdError_ = 0; // why there is no pidfd
    bool handlesOpened_ = false;
    std::optional<QString> command_;
    QStringList arguments_;
    QMap<QString, QString> environment_;
    std::shared_ptr<TaskKernel> tasks_;
    std::shared_ptr<ProcTable> table_;
};
