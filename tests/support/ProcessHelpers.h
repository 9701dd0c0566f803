// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <vector>

// Real processes for tests: started, inspected through /proc and cleaned up.

// A program's argument vector for execv and its kin, built before fork so
// the child only reads it: the program, `args`, then a null pointer.
class ArgumentVector
{
public:
    ArgumentVector(const QString &program, const QStringList &args);
    char *const *data() { return pointers_.data(); }
    const char *program() const { return pointers_.front(); }

private:
    QList<QByteArray> strings_;
    std::vector<char *> pointers_;
};

// Starts `program` with `args` in a child (its own process group) and
// answers its pid, or -1.
pid_t spawnProcess(const QString &program, const QStringList &args = {});
// The same, but in a session of its own, as launched applications run: its
// process group is orphaned, so the terminal stop signals do not stop it.
pid_t spawnDetachedProcess(const QString &program, const QStringList &args = {});
// Starts `program` (looked up in PATH) with `argv` and this process's
// environment, its output thrown away; answers its pid, or -1.
pid_t spawnQuiet(const char *program, char *const argv[]);
// A pidfd of a child of ours that has ended and been reaped: signals sent
// through it reach nothing, whoever has its pid number by now. -1 when
// pidfds are not available.
int pidfdOfEndedChild();
// pidfd_open(pid): -1 when it fails.
int openPidfd(pid_t pid);
// The one-letter state of /proc/<pid>/stat ('R', 'S', 'T' ...), or 0 when
// the process is gone.
char processStateLetter(pid_t pid);
// True once the process has ended (reaping it when it is our child).
bool processGone(pid_t pid);
// Polls `done` every `everyMs` milliseconds for at most `ms`; answers done().
// A costly condition (a whole workspace listing) is polled less often.
bool waitFor(const std::function<bool()> &done, int ms, int everyMs = 1);
// SIGKILL and reap.
void killAndReap(pid_t pid);

// Runs `program` to its end (killed after `ms`); true when it exited with 0.
bool runToCompletion(const QString &program, const QStringList &arguments, int ms = 5000);

// What a program run to its end left: its exit code (-1 when it did not
// start, crashed or was killed for running past `ms`) and its output.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
};
// Runs `program` with `args`, in `env` when it is not empty, for at most `ms`.
ProgramRun runProgram(const QString &program, const QStringList &args, int ms = 20000,
                      const QProcessEnvironment &env = {});

// Captures what the code under test writes to file descriptors 1 and 2.
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();
    // Stops capturing (idempotent) and answers what was written.
    QByteArray err();
    QByteArray out();

private:
    void finish();
    int savedOut_ = -1, savedErr_ = -1;
    QString outPath_, errPath_;
    bool done_ = false;
    QByteArray out_, err_;
};

// A scratch folder removed at destruction.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    QString path() const { return path_; }

private:
    QString path_;
};
