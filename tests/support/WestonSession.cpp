// SPDX-License-Identifier: MIT
#include "support/WestonSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// libweston-<major> beside the libraries: 10 on Debian 12, 14 on Debian 13.
// The newest one that has the headless backend.
QString moduleDir()
{
    // Candidates come from /usr/lib itself and from its multiarch folders such as
    // x86_64-linux-gnu. A folder counts only if it holds the headless backend.
    QStringList found;
    QStringList roots{QStringLiteral("/usr/lib")};
    for (const QString &arch :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
        roots << QStringLiteral("/usr/lib/") + arch;
    for (const QString &root : roots)
        for (const QString &dir : QDir(root).entryList({QStringLiteral("libweston-*")}, QDir::Dirs))
            if (QFileInfo::exists(root + u'/' + dir + QStringLiteral("/headless-backend.so")))
                found << root + u'/' + dir;
    // The text after the last dash is compared as a number: "libweston-14" gives 14. Compared as
    // text, 9 would sort after 10.
    const auto major = [](const QString &dir) { return dir.section(u'-', -1).toInt(); };
    std::sort(found.begin(), found.end(),
              [&](const QString &a, const QString &b) { return major(a) < major(b); });
    // The sort is ascending, so the last entry has the highest major. An empty answer is what
    // available() takes as a missing backend.
    return found.isEmpty() ? QString() : found.last();
}

// The weston to run: MARVANE_TEST_WESTON names another one (a wrapper that
// runs another release's, say), which brings its own backend and XWayland.
QString overridden()
{
    // An unset variable and an empty one read the same here: no override.
    return qEnvironmentVariable("MARVANE_TEST_WESTON");
}

QString westonProgram()
{
    // An override is not searched for in PATH; a relative one is resolved against the current
    // folder. start() needs a full path because execv does no search of its own.
    const QString other = overridden();
    return other.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("weston"))
                           : QFileInfo(other).absoluteFilePath();
}

} // namespace

WestonSession::WestonSession()
{
    // The process id keeps test programs running side by side apart, the counter the sessions
    // within one program: process 4321 names its first socket marvane-test-4321-0.
    static std::atomic<int> counter{0};
    socketName_ = QStringLiteral("marvane-test-%1-%2").arg(getpid()).arg(counter++);
}

WestonSession::~WestonSession()
{
    // The environment goes back first, so this process stops naming a socket and a display that
    // are about to disappear.
    restore();
    stop();
}

bool WestonSession::available(QString *why)
{
    QString missing;
    // For an override only the executable bit is checked, and the installed modules are not looked
    // at. Otherwise the first missing piece is the one named.
    if (!overridden().isEmpty()) {
        if (!QFileInfo(overridden()).isExecutable())
            missing = overridden() + QStringLiteral(" (MARVANE_TEST_WESTON)");
    } else if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        missing = QStringLiteral("weston");
    else if (moduleDir().isEmpty())
        missing = QStringLiteral("weston's headless backend");
    else if (!QFileInfo::exists(moduleDir() + QStringLiteral("/xwayland.so")) ||
             QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
        missing = QStringLiteral("XWayland");
    // Also written on success, as an empty text, so start() clears the failure of an earlier
    // attempt through this pointer.
    if (why)
        *why = missing.isEmpty() ? QString()
                                 : missing + QStringLiteral(" is missing (scripts/bootstrap)");
    return missing.isEmpty();
}

QString WestonSession::version()
{
    // Static, so the program is run once per process and later calls repeat that answer, even if
    // the override has changed since.
    static const QString found = [] {
        const ProgramRun run = runProgram(westonProgram(), {QStringLiteral("--version")}, 10000);
        const QString text = QString::fromLocal8Bit(run.out + run.err).trimmed();
        return text.isEmpty() ? QStringLiteral("weston of unknown version") : text;
    }();
    return found;
}

bool WestonSession::running()
{
    // Besides answering for a session that is not running, this keeps -1 away from waitpid, which
    // would take it as any child of the test.
    if (pid_ <= 0)
        return false;
    int status = 0;
    // With WNOHANG the call answers 0 while Weston runs. Getting the pid back means that it ended
    // and has just been reaped.
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // "exited with 127" is also what a failed execv in start() looks like from here.
    ending_ = WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                  : QStringLiteral("exited with %1").arg(WEXITSTATUS(status));
    // Once reaped, the number may be given to another process; -1 keeps stop() and children() from
    // using it.
    pid_ = -1;
    return false;
}

QString WestonSession::socketPath() const
{
    return runtime_.path() + u'/' + socketName_;
}

QString WestonSession::log() const
{
    QFile f(runtime_.path() + QStringLiteral("/weston.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool WestonSession::start(int ms)
{
    if (!available(&failure_))
        return false;
    // The folder name and the argument vector are built before the fork, so the child needs no Qt
    // string work before execv.
    const QByteArray runtime = QFile::encodeName(runtime_.path());
    ArgumentVector argv(
        westonProgram(),
        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
         QStringLiteral("--socket=") + socketName_, QStringLiteral("--idle-time=0"),
         QStringLiteral("--log=") + runtime_.path() + QStringLiteral("/weston.log")});
    const pid_t pid = fork();
    if (pid == 0) {
        // The child makes its own group, and the parent repeats the call below. Whichever runs
        // first, the group exists before stop() signals it.
        setpgid(0, 0);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        // Nothing of the session the test runs in: Weston would take an
        // X or Wayland display it finds for a nested backend.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        unsetenv("DISPLAY");
        // Weston's messages go to its log file, which start() searches for the display, so its
        // standard streams can be dropped.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv.program(), argv.data());
        // Not exit(): that would run the test program's exit handlers and flush its copied buffers
        // a second time.
        _exit(127);
    }
    if (pid < 0) {
        failure_ = QStringLiteral("fork failed");
        return false;
    }
    setpgid(pid, pid);
    pid_ = pid;
    // The display number is known only from the log: "xserver listening on display :1" yields
    // ":1".
    static const QRegularExpression display(QStringLiteral("xserver listening on display (:\\d+)"));
    const bool up = waitFor(
        [&] {
            // An early death ends the wait at once instead of using up the whole time; the check
            // after the wait tells it from success.
            if (processGone(pid_))
                return true;
            const QRegularExpressionMatch m = display.match(log());
            if (m.hasMatch())
                xDisplay_ = m.captured(1);
            // Both are required, since the socket alone says nothing about whether the X display
            // has been announced.
            return QFileInfo::exists(socketPath()) && !xDisplay_.isEmpty();
        },
        ms, 20);
    if (!up || processGone(pid_) || xDisplay_.isEmpty()) {
        failure_ = QStringLiteral("weston did not come up; its log:\n") + log();
        stop();
        return false;
    }
    return true;
}

std::vector<pid_t> WestonSession::children() const
{
    std::vector<pid_t> out;
    if (pid_ <= 0)
        return out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        const int p = e.toInt(&ok);
        if (!ok)
            continue;
        // A process may end between the listing and this open; it is then skipped.
        QFile f(QStringLiteral("/proc/%1/stat").arg(p));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        // The name in parentheses may itself hold spaces or brackets, so the fields are counted
        // from the last one. "812 (Xwayland) S 800 1" leaves "S 800 1", whose second field, 800,
        // is the parent.
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1 && fields[1].toInt() == pid_)
            out.push_back(p);
    }
    return out;
}

void WestonSession::stop()
{
    if (pid_ <= 0)
        return;
    // The group holds Weston and what it started, nothing else.
    ::kill(-pid_, SIGTERM);
    // SIGKILL cannot be caught or ignored, so the wait without a time limit that follows it does
    // end.
    if (!waitFor([&] { return processGone(pid_); }, 3000, 10)) {
        ::kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Its clients (XWayland, the shell) end with their connection. The
    // group is not signalled again: with its leader reaped, its number may
    // name somebody else's group.
    pid_ = -1;
}

void WestonSession::exportToEnvironment()
{
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        // qgetenv gives an empty value for an unset variable too; the flag lets restore() unset it
        // again rather than leave it set to nothing.
        const bool had = qEnvironmentVariableIsSet(name);
        saved_.emplace_back(QByteArray(name), std::make_pair(had, qgetenv(name)));
    }
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(socketPath()));
    qputenv("DISPLAY", xDisplay_.toLocal8Bit());
}

void WestonSession::restore()
{
    // Backwards, so that after two exports the values saved first, those from before either
    // export, are written last and remain.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second.first)
            qputenv(it->first.constData(), it->second.second);
        else
            qunsetenv(it->first.constData());
    }
    // Makes a second call harmless, such as the destructor's after an explicit restore().
    saved_.clear();
}
