// SPDX-License-Identifier: MIT
#include "support/DesktopSession.h"

#include "support/QtTestApp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a private GNOME Shell or KWin for tests and drives it through D-Bus calls and X11 tools.
// start() brings up the buses, forks the compositor and waits for its bus name, socket and
// XWayland child. The display and authority file found there feed environment(), which services,
// one-off programs and exportToEnvironment() build on, so start() has to succeed before those are
// used. The forked compositor and services each lead a process group of their own, which stop()
// signals as a whole.
const char kKwinSocket[] = "marvane-kwin";

// In a forked child: runs `argv` with no input and its output in `logPath`.
[[noreturn]] void execLogged(ArgumentVector &argv, const QByteArray &logPath)
{
    const int null = open("/dev/null", O_RDONLY);
    // O_TRUNC means a second process with the same log path replaces the earlier output.
    const int log = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    execv(argv.program(), argv.data());
    // Reached only if execv fails. _exit leaves out the exit handlers and stdio buffers the child
    // inherited from the test process; 127 is the status shells use for a command that cannot be
    // found.
    _exit(127);
}

// Looks through the multiarch folders, for example /usr/lib/x86_64-linux-gnu, and answers the
// first that holds the backend. An empty string means none does, which available() reports as a
// missing program.
QString kdePortalBackend()
{
    for (const QString &dir :
         QDir(QStringLiteral("/usr/lib")).entryList({"*-linux-gnu*"}, QDir::Dirs))
        if (QFileInfo::exists(
                QStringLiteral("/usr/lib/%1/libexec/xdg-desktop-portal-kde").arg(dir)))
            return QStringLiteral("/usr/lib/%1/libexec/xdg-desktop-portal-kde").arg(dir);
    return {};
}

// The arguments of a process, empty once it is gone.
QStringList commandLine(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The kernel ends each argument with a NUL, so "Xwayland\0:1024\0" splits into three pieces,
    // the last one empty. Dropping empty pieces also drops arguments that really are empty, so
    // later ones move up a place.
    for (const QByteArray &a : f.readAll().split('\0'))
        if (!a.isEmpty())
            out << QString::fromLocal8Bit(a);
    return out;
}

// Finds direct children by reading the parent pid out of every /proc/<pid>/stat; grandchildren are
// not included.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int p = e.toInt(&ok);
        QFile f(QStringLiteral("/proc/%1/stat").arg(e));
        // Entries such as "self" fail the number conversion, and a process may end between the
        // listing and the open; both are skipped.
        if (!ok || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        // The second field is the program name in brackets and may itself hold spaces and
        // brackets, so fields are counted from the last ')'. In "42 (a) b) S 7 ..." the text after
        // it splits into "S" and "7": index 0 is the state, index 1 the parent pid.
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1 && fields[1].toInt() == parent)
            out.push_back(p);
    }
    return out;
}

// SIGTERM to the group led by `pid`, SIGKILL after 3 s; reaps it.
void endGroup(pid_t pid)
{
    // Negating these values would hit the wrong target: -1 would become a signal to pid 1, and 0
    // would signal the test's own process group. It also makes the call harmless for a compositor
    // that was never started.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    if (!waitFor([&] { return processGone(pid); }, 3000, 10)) {
        ::kill(-pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this blocking wait is expected to end soon, and
        // it collects the exit status of the group's leader.
        waitpid(pid, nullptr, 0);
    }
}

// Only builds the message; nothing is sent until the caller hands it to a connection's call().
QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                  const QString &method, const QVariantList &args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return m;
}

} // namespace

DesktopSession::DesktopSession(Desktop desktop) : desktop_(desktop) {}

DesktopSession::~DesktopSession()
{
    // The environment goes back first, so this process no longer points at the display when it is
    // taken down. Both calls do nothing if there is nothing to undo, so a session that was never
    // started can be destroyed too.
    restore();
    stop();
}

// Collects everything that is missing instead of stopping at the first, so one message names it
// all. Commands are looked up on PATH; the helpers that live in libexec folders are checked by
// full path.
bool DesktopSession::available(Desktop desktop, QString *why)
{
    QStringList missing;
    const auto need = [&](const char *program) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            missing << QString::fromLatin1(program);
    };
    need("Xwayland");
    need("dbus-daemon");
    need("xdotool");
    need("xprop");
    need("xrandr");
    if (desktop == Desktop::Gnome) {
        need("gnome-shell");
        need("gnome-screenshot");
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/gsd-media-keys")))
            missing << QStringLiteral("gsd-media-keys (gnome-settings-daemon)");
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/dconf-service")))
            missing << QStringLiteral("dconf-service");
    } else {
        need("kwin_wayland");
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal")))
            missing << QStringLiteral("xdg-desktop-portal");
        if (kdePortalBackend().isEmpty())
            missing << QStringLiteral("xdg-desktop-portal-kde");
    }
    // `why` is written on success too, as an empty string. start() passes failure_ here, so a new
    // start clears the message of an earlier one.
    if (why)
        *why = missing.isEmpty() ? QString()
                                 : missing.join(QStringLiteral(", ")) +
                                       QStringLiteral(" missing (scripts/bootstrap installs them)");
    return missing.isEmpty();
}

// KWin is told its socket name on the command line from the same constant. GNOME Shell gets no
// name and is expected to take wayland-0, the first one in a fresh runtime folder.
QString DesktopSession::socketPath() const
{
    return runtime_.path() + u'/' +
           (desktop_ == Desktop::Gnome ? QStringLiteral("wayland-0")
                                       : QString::fromLatin1(kKwinSocket));
}

QString DesktopSession::log() const
{
    // Only the last 8000 bytes are kept, which is where the reason for a failed start is most
    // likely to be. A log that cannot be opened reads as empty.
    QFile f(logs_.path() + QStringLiteral("/compositor.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(8000))
                                       : QString();
}

// A null value means "unset this variable", not "set it to nothing": startService(), run() and
// exportToEnvironment() test isNull() for it. XAUTHORITY is null when XWayland was started without
// an authority file, so an inherited one does not reach the clients.
std::vector<std::pair<QByteArray, QByteArray>> DesktopSession::environment() const
{
    const bool gnome = desktop_ == Desktop::Gnome;
    return {{"WAYLAND_DISPLAY", QFile::encodeName(socketPath())},
            {"DISPLAY", xDisplay_.toLocal8Bit()},
            {"XAUTHORITY", xAuthority_.isEmpty() ? QByteArray() : QFile::encodeName(xAuthority_)},
            {"DBUS_SESSION_BUS_ADDRESS", sessionBus_.address().toLocal8Bit()},
            {"XDG_CURRENT_DESKTOP", gnome ? "GNOME" : "KDE"},
            {"XDG_SESSION_TYPE", "wayland"}};
}

bool DesktopSession::start(int ms)
{
    if (!available(desktop_, &failure_))
        return false;
    QElapsedTimer clock;
    clock.start();
    startTimes_.clear();
    // Times count from the beginning of start(), not from the step before: "a at 200 ms; b at 900
    // ms; " means that b took 700 ms.
    const auto stepDone = [&](const char *step) {
        startTimes_ +=
            QStringLiteral("%1 at %2 ms; ").arg(QLatin1String(step)).arg(clock.elapsed());
    };
    QFile::setPermissions(runtime_.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The system bus is started for GNOME only; for KDE the check stops at the session bus.
    if (!sessionBus_.start() || (desktop_ == Desktop::Gnome && !systemBus_.start())) {
        failure_ = QStringLiteral("no private bus (dbus-daemon)");
        return false;
    }
    if (!startCompositor())
        return false;
    stepDone("compositor started");
    const QString name = desktop_ == Desktop::Gnome ? QStringLiteral("org.gnome.Shell")
                                                    : QStringLiteral("org.kde.KWin");
    QDBusConnection bus = sessionBus_.connection();
    // A dead compositor also ends the wait, so a crash at startup is reported at once and not
    // after the full `ms`.
    const bool up = waitFor(
        [&] {
            return processGone(pid_) || (QFileInfo::exists(socketPath()) &&
                                         bus.interface()->isServiceRegistered(name).value());
        },
        ms, 50);
    stepDone("bus name and socket");
    // `up` is true for a compositor that died as well, hence the second look at the process. The
    // XWayland wait runs only if the first two checks pass, and it has a full `ms` of its own, so
    // start() can take longer than `ms` altogether.
    if (!up || processGone(pid_) || !waitForXwayland(ms)) {
        failure_ = QStringLiteral("the desktop did not come up; its log:\n") + log();
        stop();
        return false;
    }
    stepDone("XWayland");
    if (desktop_ == Desktop::Gnome) {
        // GNOME Shell opens the overview once its start animation is over;
        // a user's first look after that is the desktop, and so is ours.
        const auto overview = [&] {
            const QDBusMessage r =
                bus.call(call(name, QStringLiteral("/org/gnome/Shell"),
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("Get"), {name, QStringLiteral("OverviewActive")}));
            // Properties.Get wraps its answer in a variant, which has to be unpacked before the
            // bool can be read. A failed call counts as "overview not active".
            return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
                   qdbus_cast<QDBusVariant>(r.arguments().first()).variant().toBool();
        };
        // The result is not checked: if the overview has not opened within 10 s, the start goes on
        // and the closing step below finds it closed already.
        waitFor(overview, 10000, 50);
        stepDone("overview opened");
        const bool closed = waitFor(
            [&] {
                // The request is sent again on every poll, about each 100 ms, until the property
                // reads false.
                bus.call(call(name, QStringLiteral("/org/gnome/Shell"),
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("Set"),
                              {name, QStringLiteral("OverviewActive"),
                               QVariant::fromValue(QDBusVariant(false))}));
                return !overview();
            },
            5000, 100);
        if (!closed) {
            failure_ = QStringLiteral("GNOME Shell's overview does not close");
            stop();
            return false;
        }
        stepDone("overview closed");
    }
    return true;
}

// Forks the compositor and records its pid, without waiting for it to become usable; start() does
// the waiting. A true result therefore says that the fork worked, not that the program could be
// executed.
bool DesktopSession::startCompositor()
{
    QString program;
    QStringList args;
    if (desktop_ == Desktop::Gnome) {
        program = QStandardPaths::findExecutable(QStringLiteral("gnome-shell"));
        args = {QStringLiteral("--headless"), QStringLiteral("--wayland")};
        // Each monitor takes its own pair of arguments, so a count of 2 gives "--virtual-monitor
        // 1280x800" twice. KWin takes a single size and a count instead.
        for (int i = 0; i < monitors_; ++i)
            args << QStringLiteral("--virtual-monitor") << QStringLiteral("1280x800");
    } else {
        // The installed binary carries a file capability the container's
        // bounding set lacks, so exec refuses it; a copy has none.
        program = home_.path() + QStringLiteral("/kwin_wayland");
        // QFile::copy does not overwrite, so a copy left in the scratch home by an earlier start()
        // would make this one fail.
        QFile::remove(program);
        if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), program)) {
            failure_ = QStringLiteral("cannot copy kwin_wayland");
            return false;
        }
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        args = {QStringLiteral("--virtual"), QStringLiteral("--xwayland"),
                QStringLiteral("--socket"),  QString::fromLatin1(kKwinSocket),
                QStringLiteral("--width"),   QStringLiteral("1280"),
                QStringLiteral("--height"),  QStringLiteral("800")};
        if (monitors_ > 1)
            args << QStringLiteral("--output-count") << QString::number(monitors_);
    }
    // The arguments and paths are made before the fork and held in named variables, so the child
    // has its own image of them and the pointers it passes to setenv and execv stay valid.
    ArgumentVector argv(program, args);
    const QByteArray home = QFile::encodeName(home_.path());
    const QByteArray runtime = QFile::encodeName(runtime_.path());
    const QByteArray session = sessionBus_.address().toLocal8Bit();
    const QByteArray system = systemBus_.address().toLocal8Bit();
    const QByteArray logPath = QFile::encodeName(logs_.path() + QStringLiteral("/compositor.log"));
    const bool gnome = desktop_ == Desktop::Gnome;
    const pid_t pid = fork();
    if (pid == 0) {
        // The parent makes the same call after the fork. Whichever side runs first, the group
        // exists before endGroup() can signal it by the negated pid; with the child's call alone,
        // an early stop() could find no such group.
        setpgid(0, 0);
        // Inherited values would point the compositor at the outer display or session, or choose a
        // Qt platform for it.
        for (const char *v :
             {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
              "LD_PRELOAD", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
            unsetenv(v);
        setenv("HOME", home.constData(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
        setenv("XDG_STATE_HOME", (home + "/.local/state").constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session.constData(), 1);
        if (gnome) {
            // mutter leaves without a system bus; an empty one is enough.
            setenv("DBUS_SYSTEM_BUS_ADDRESS", system.constData(), 1);
            // Puts XWayland on :1024, clear of the displays run-under-x takes.
            setenv("RUNNING_UNDER_GDM", "1", 1);
        } else {
            // Lets the test take screenshots without a desktop file's grant.
            setenv("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1", 1);
        }
        execLogged(argv, logPath);
    }
    if (pid < 0) {
        failure_ = QStringLiteral("fork failed");
        return false;
    }
    setpgid(pid, pid);
    pid_ = pid;
    return true;
}

bool DesktopSession::waitForXwayland(int ms)
{
    // XWayland is the compositor's child; its arguments name its display
    // and its authority file.
    return waitFor(
        [&] {
            for (pid_t p : childrenOf(pid_)) {
                const QStringList args = commandLine(p);
                if (args.isEmpty() || !args.first().endsWith(QLatin1String("Xwayland")) ||
                    args.size() < 2 || !args[1].startsWith(u':'))
                    continue;
                const qsizetype auth = args.indexOf(QStringLiteral("-auth"));
                const QString display = args[1];
                // The process can show up before its socket does. Answering false here makes
                // waitFor poll again, and the members are set only once clients can find the
                // display: ":1024" is looked for as /tmp/.X11-unix/X1024.
                if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)))
                    return false;
                xwayland_ = p;
                xDisplay_ = display;
                // indexOf gives -1 without "-auth". With it at index 2 of four arguments, 2 + 1 <
                // 4 holds and argument 3 is the file.
                xAuthority_ = auth > 0 && auth + 1 < args.size() ? args[auth + 1] : QString();
                return true;
            }
            return false;
        },
        ms, 50);
}

// The pid returned shows only that the fork worked: a program that cannot be executed still gets
// one, and its child exits with 127.
pid_t DesktopSession::startService(const QString &program, const QStringList &args,
                                   const std::vector<std::pair<QByteArray, QByteArray>> &extra)
{
    auto env = environment();
    // Pairs are applied in order, so an entry of `extra` overrides the same name from
    // environment(), and a null value there removes the variable.
    env.insert(env.end(), extra.begin(), extra.end());
    const QByteArray home = QFile::encodeName(home_.path());
    const QByteArray runtime = QFile::encodeName(runtime_.path());
    // The log is named after the program's file name, so starting the same program again in one
    // session begins its log afresh.
    const QByteArray logPath = QFile::encodeName(
        logs_.path() + u'/' + QFileInfo(program).fileName() + QStringLiteral(".log"));
    ArgumentVector argv(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        unsetenv("LD_PRELOAD");
        setenv("HOME", home.constData(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        for (const auto &[name, value] : env) {
            if (value.isNull())
                unsetenv(name.constData());
            else
                setenv(name.constData(), value.constData(), 1);
        }
        execLogged(argv, logPath);
    }
    if (pid > 0) {
        setpgid(pid, pid);
        // Kept in starting order, which stop() walks backwards.
        services_.push_back(pid);
    }
    return pid;
}

// Starts from the test's own environment and lays the session's folders and environment() over it.
// Unlike startService(), it waits for the program through runProgram() and adds nothing to
// services_.
ProgramRun DesktopSession::run(const QString &program, const QStringList &args, int ms)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    for (const auto &[name, value] : environment()) {
        if (value.isNull())
            env.remove(QString::fromLatin1(name));
        else
            env.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    }
    return runProgram(program, args, ms, env);
}

void DesktopSession::stop()
{
    // Newest first, and all before the compositor, so that a service ends while the display and
    // the services started before it are still there.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it)
        endGroup(*it);
    services_.clear();
    // The compositor's group holds it and XWayland, nothing else. Not
    // signalled again once its leader is reaped: the number may be reused.
    endGroup(pid_);
    pid_ = -1;
    xwayland_ = -1;
}

void DesktopSession::exportToEnvironment()
{
    for (const auto &[name, value] : environment()) {
        // The flag tells a variable that was not set from one that was set to an empty value, so
        // restore() can unset the first and put back the second.
        saved_.emplace_back(name, std::make_pair(qEnvironmentVariableIsSet(name.constData()),
                                                 qgetenv(name.constData())));
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

void DesktopSession::restore()
{
    // Backwards, so that after two exports the oldest saved value is written last. If the first
    // export saved "a" and the second "b", restoring writes "b" and then "a", the value from
    // before both.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second.first)
            qputenv(it->first.constData(), it->second.second);
        else
            qunsetenv(it->first.constData());
    }
    // Makes a second call do nothing, such as the destructor's after an explicit restore().
    saved_.clear();
}

bool DesktopSession::screenshot(const QString &path)
{
    if (desktop_ == Desktop::Gnome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : environment())
            env.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("HOME"), home_.path());
        env.remove(QStringLiteral("LD_PRELOAD"));
        // Both are needed: a clean exit and a file that holds something.
        return runProgram(QStringLiteral("gnome-screenshot"), {QStringLiteral("-f"), path}, 20000,
                          env)
                       .exitCode == 0 &&
               QFileInfo(path).size() > 0;
    }
    // KWin writes the raw image into a pipe and tells its shape.
    int fds[2];
    // O_CLOEXEC keeps both ends out of programs started meanwhile; a write end held by one of them
    // would keep the read loop below from seeing the end of the data.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // QDBusUnixFileDescriptor duplicates the descriptor, so the original is closed right away and
    // this object holds the copy.
    QDBusUnixFileDescriptor writeEnd(fds[1]);
    ::close(fds[1]);
    QDBusConnection bus = sessionBus_.connection();
    const QDBusMessage reply = bus.call(
        call(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
             QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"),
             {QVariantMap{}, QVariant::fromValue(writeEnd)}),
        QDBus::Block, 20000);
    // Drops this process's last write end before reading. Otherwise read() would never report the
    // end of the data, and the loop would hang once KWin had finished.
    writeEnd = QDBusUnixFileDescriptor();
    QByteArray data;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariantMap shape = qdbus_cast<QVariantMap>(reply.arguments().first());
    const int width = shape.value(QStringLiteral("width")).toInt();
    const int height = shape.value(QStringLiteral("height")).toInt();
    const int stride = shape.value(QStringLiteral("stride")).toInt();
    // The number in the reply is used as a QImage::Format value directly.
    const auto format = QImage::Format(shape.value(QStringLiteral("format")).toInt());
    // A missing width reads as 0 and is refused here. The size check keeps QImage from reading
    // past the buffer after a short transfer: 800 rows with a stride of 5120 need 4096000 bytes.
    // The cast makes the product wider than int.
    if (width <= 0 || data.size() < qsizetype(stride) * height)
        return false;
    // QImage uses this buffer without copying it, so `data` must outlive `image`.
    const QImage image(reinterpret_cast<const uchar *>(data.constData()), width, height, stride,
                       format);
    return image.save(path);
}

bool DesktopSession::switchToWorkspace(int index)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xDisplay_);
    if (!xAuthority_.isEmpty())
        env.insert(QStringLiteral("XAUTHORITY"), xAuthority_);
    if (runProgram(QStringLiteral("xdotool"),
                   {QStringLiteral("set_desktop"), QString::number(index)}, 5000, env)
            .exitCode != 0)
        return false;
    // xdotool's exit status says that the request went out, not that the window manager has acted
    // on it, so the current workspace is polled until it matches.
    return waitFor([&] { return currentWorkspace() == index; }, 5000, 50);
}

// Answers -1 if xdotool fails or prints something other than a number; switchToWorkspace() then
// simply keeps polling, as -1 matches no workspace index.
int DesktopSession::currentWorkspace() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xDisplay_);
    if (!xAuthority_.isEmpty())
        env.insert(QStringLiteral("XAUTHORITY"), xAuthority_);
    const ProgramRun r =
        runProgram(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}, 5000, env);
    bool ok = false;
    const int n = r.out.trimmed().toInt(&ok);
    return r.exitCode == 0 && ok ? n : -1;
}

// For {Control, A} the order sent is Control down, A down, A up, Control up. The remote session is
// made on the first call and used again by later ones.
bool DesktopSession::pressKeys(const std::vector<quint32> &keysyms)
{
    const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
    // One remote desktop session a desktop: mutter ends it when the
    // connection that made it goes, so it lives on the session's own.
    QDBusConnection bus = sessionBus_.connection();
    if (remoteSession_.isEmpty()) {
        const QDBusMessage made =
            bus.call(call(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service,
                          QStringLiteral("CreateSession")));
        if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty())
            return false;
        const QString path = qdbus_cast<QDBusObjectPath>(made.arguments().first()).path();
        if (bus.call(call(service, path, sessionInterface, QStringLiteral("Start"))).type() !=
            QDBusMessage::ReplyMessage)
            return false;
        // Stored only after Start has succeeded, so after a failure the next call creates a new
        // session and does not use one that never started.
        remoteSession_ = path;
    }
    const auto key = [&](quint32 keysym, bool down) {
        return bus.call(call(service, remoteSession_, sessionInterface,
                             QStringLiteral("NotifyKeyboardKeysym"), {keysym, down}))
                   .type() == QDBusMessage::ReplyMessage;
    };
    bool ok = true;
    // key() stands before `&& ok` on purpose: the other way round, one failure would skip the
    // remaining calls, and keys already down would not be released.
    for (quint32 k : keysyms)
        ok = key(k, true) && ok;
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        ok = key(*it, false) && ok;
    return ok;
}

// Answers D-Bus object paths, which are what shortcutsOf() and invokeShortcut() take as
// `component`. A failed call gives an empty list, the same as having no components.
QStringList DesktopSession::shortcutComponents()
{
    const QDBusMessage r = sessionBus_.connection().call(
        call(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
             QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents")));
    QStringList out;
    if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
        for (const QDBusObjectPath &p : qdbus_cast<QList<QDBusObjectPath>>(r.arguments().first()))
            out << p.path();
    return out;
}

// Asks for the names in the "default" context, the one invokeShortcut() uses as well, so names
// from here can be passed straight to it.
QStringList DesktopSession::shortcutsOf(const QString &component)
{
    const QDBusMessage r = sessionBus_.connection().call(
        call(QStringLiteral("org.kde.kglobalaccel"), component,
             QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames"),
             {QStringLiteral("default")}));
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()
               ? r.arguments().first().toStringList()
               : QStringList();
}

// True means that kglobalaccel answered without an error; the effect of the shortcut may still be
// to come.
bool DesktopSession::invokeShortcut(const QString &component, const QString &shortcut)
{
    return sessionBus_.connection()
               .call(call(QStringLiteral("org.kde.kglobalaccel"), component,
                          QStringLiteral("org.kde.kglobalaccel.Component"),
                          QStringLiteral("invokeShortcut"), {shortcut, QStringLiteral("default")}))
               .type() == QDBusMessage::ReplyMessage;
}
