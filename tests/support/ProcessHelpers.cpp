// SPDX-License-Identifier: MIT
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts child processes for tests, reads their state from /proc, waits on them with a time limit
// and captures output. The fork-based starters build the argument vector first and exec in the
// child; the caller later ends the child with killAndReap or notices its end with processGone, and
// either may reap it, after which the pid can be reused. Whole runs go through QProcess, which
// reaps for itself. Output capture points descriptors 1 and 2 at temporary files until the first
// read or destruction.
ArgumentVector::ArgumentVector(const QString &program, const QStringList &args)
{
    strings_.append(QFile::encodeName(program));
    for (const QString &a : args)
        strings_.append(a.toLocal8Bit());
    // The pointers lead into strings_, so they are taken once it is complete and hold only while
    // it stays unchanged.
    for (QByteArray &s : strings_)
        pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

namespace {
enum class Session { Ours, Own };

pid_t spawn(const QString &program, const QStringList &args, Session session)
{
    // Built before the fork, because a child forked from a threaded process must not allocate
    // before exec.
    ArgumentVector argv(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        // setsid also makes a new process group, so either way a signal to the test's group misses
        // the child.
        if (session == Session::Own)
            setsid();
        else
            setpgid(0, 0);
        // Descriptor 2 is left alone, so the child's errors still show.
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        execvp(argv.program(), argv.data());
        // _exit skips exit handlers and the stdio buffers copied from the parent. The caller still
        // gets a pid when exec fails and sees the child end with 127.
        _exit(127);
    }
    return pid;
}
} // namespace

pid_t spawnProcess(const QString &program, const QStringList &args)
{
    return spawn(program, args, Session::Ours);
}

pid_t spawnDetachedProcess(const QString &program, const QStringList &args)
{
    return spawn(program, args, Session::Own);
}

pid_t spawnQuiet(const char *program, char *const argv[])
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns an error number, not -1, so anything but 0 is a failure.
    if (posix_spawnp(&pid, program, &fa, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int pidfdOfEndedChild()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    if (pid < 0)
        return -1;
    // Opened while it is at least a zombie, so it names that very child.
    const int fd = openPidfd(pid);
    // Reaped even when no pidfd could be opened, so no zombie stays behind.
    waitpid(pid, nullptr, 0);
    return fd;
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // The same error a kernel without the call gives, so callers see one kind of failure.
    errno = ENOSYS;
    return -1;
#endif
}

char processStateLetter(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const qsizetype close = s.lastIndexOf(')');
    // In "7 (sh) S 1" the ')' is at 5 and the letter at 7.
    if (close < 0 || close + 2 >= s.size())
        return 0;
    return s[close + 2];
}

bool processGone(pid_t pid)
{
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
        return true;
    // Not our child, or already reaped: /proc decides, and a zombie counts as ended. A result of 0
    // means a child still running or stopped.
    if (r < 0 && errno == ECHILD) {
        const char st = processStateLetter(pid);
        return st == 0 || st == 'Z' || st == 'X';
    }
    return false;
}

bool waitFor(const std::function<bool()> &done, int ms, int everyMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // Asked once more after the deadline, in case the condition came true since the last
        // check.
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
    return true;
}

void killAndReap(pid_t pid)
{
    // kill would take 0 as our own process group and -1 as every process we may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    waitpid(pid, nullptr, 0);
}

CapturedOutput::CapturedOutput()
{
    // Text buffered before the capture must go to the real output, not into the file.
    fflush(stdout);
    fflush(stderr);
    char outTemplate[] = "/tmp/marvane-out-XXXXXX";
    char errTemplate[] = "/tmp/marvane-err-XXXXXX";
    const int outFd = mkstemp(outTemplate);
    const int errFd = mkstemp(errTemplate);
    outPath_ = QString::fromLocal8Bit(outTemplate);
    errPath_ = QString::fromLocal8Bit(errTemplate);
    // These copies keep the original outputs open so that finish() can put them back.
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    close(outFd);
    close(errFd);
}

CapturedOutput::~CapturedOutput()
{
    finish();
}

void CapturedOutput::finish()
{
    if (done_)
        return;
    done_ = true;
    // Flushed while 1 and 2 still lead to the files; later, buffered text would escape the
    // capture.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    QFile o(outPath_), e(errPath_);
    if (o.open(QIODevice::ReadOnly))
        out_ = o.readAll();
    if (e.open(QIODevice::ReadOnly))
        err_ = e.readAll();
    QFile::remove(outPath_);
    QFile::remove(errPath_);
}

QByteArray CapturedOutput::err()
{
    // Ends the capture of both streams, so output written after this call is in neither result.
    finish();
    return err_;
}

QByteArray CapturedOutput::out()
{
    finish();
    return out_;
}

ScratchDir::ScratchDir()
{
    char tmpl[] = "/tmp/marvane-test-XXXXXX";
    // mkdtemp fills in the X's in tmpl itself and returns that same buffer.
    path_ = QString::fromLocal8Bit(mkdtemp(tmpl));
}

ScratchDir::~ScratchDir()
{
    QDir(path_).removeRecursively();
}

ProgramRun runProgram(const QString &program, const QStringList &args, int ms,
                      const QProcessEnvironment &env)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start();
    ProgramRun r;
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(ms)) {
        p.kill(); // ours: started above
        p.waitForFinished(2000);
        // A run that timed out answers -1 and no output, even if it had written some.
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool runToCompletion(const QString &program, const QStringList &arguments, int ms)
{
    QProcess p;
    p.start(program, arguments);
    // Also false when the program could not start.
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
