// SPDX-License-Identifier: MIT
#include "support/MarvaneSession.h"

#include "support/QtTestApp.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs the built Marvane end to end on a private session bus and reads its state back from a probe
// library preloaded into it. MarvaneSession::start() brings up the bus, writes the settings,
// starts the process and then waits for the bus name, the probe and the window, in that order,
// because each step relies on the ones before. Window states and rows are parsed from the probe's
// tab-separated lines, fetched over a local socket. Single commands run as separate processes with
// the same bus and home folder, and D-Bus signals are collected in a recorder for later questions.
const char kBusName[] = "com.brindlemoor.Marvane";

QString marvaneExecutable()
{
    return QStringLiteral(MARVANE_BUNDLE_DIR "/Contents/bin/Marvane");
}

// The process group of every process in /proc.
bool groupHasMembers(pid_t group)
{
    // Answers at the first process found in the group that is not a zombie; processes that vanish
    // during the scan are passed over.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        e.toInt(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(e));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        // The name stands in parentheses and may itself hold spaces or a ')', so the fields are
        // counted from the last one. "4711 (a) b) S 1 4700 ..." leaves "S 1 4700 ...", with the
        // group in fields[2].
        const qsizetype close = s.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state ppid pgrp ...
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
            return true;
    }
    return false;
}
} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    // Qt keeps connections by name in one table for the whole process; the object's address keeps
    // buses that exist at the same time apart.
    connectionName_ = QStringLiteral("test-bus-%1").arg(quintptr(this));
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (!address_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    // False for an adopted bus, whose daemon was not started here and is left running.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }
}

bool PrivateSessionBus::start()
{
    // Also the way out after adopt(), which has filled in the address.
    if (!address_.isEmpty())
        return true; // already running
    ensureQtApplication();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // The tests' own configuration: the machine's session.conf would start
    // any service installed there (a desktop portal, say) for a name the
    // test left unowned.
    daemon_.setArguments({QStringLiteral("--config-file=" MARVANE_SESSION_BUS_CONFIG),
                          QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    // Keeps the daemon's messages on standard error out of the address line read below.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    // The address is complete only with its newline. If nothing is printed within five seconds,
    // address_ stays empty and start() answers false.
    while (!daemon_.canReadLine() && t.elapsed() < 5000)
        daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}

QDBusConnection PrivateSessionBus::connection() const
{
    // For a name already in use Qt hands back the existing connection, so repeated calls share
    // one.
    return QDBusConnection::connectToBus(address_, connectionName_);
}

CommandResult runMarvaneCommand(const QStringList &args, const QString &busAddress,
                                const QString &home, int ms)
{
    CommandResult result;
    ArgumentVector argv(marvaneExecutable(), args);
    // Files instead of pipes: a command with much output cannot block on a full pipe, and a
    // process it leaves behind cannot hold up the reading.
    const QByteArray outPath = (home + QStringLiteral("/command.out")).toLocal8Bit();
    const QByteArray errPath = (home + QStringLiteral("/command.err")).toLocal8Bit();
    const QByteArray homeBytes = home.toLocal8Bit();
    const QByteArray runtime = (home + QStringLiteral("/runtime")).toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    QFile::setPermissions(QString::fromLocal8Bit(runtime),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray bus = busAddress.toLocal8Bit();

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // Besides the display, the preload is removed, so the command does not load a library the
        // test process was started with.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("LD_PRELOAD");
        setenv("XDG_CONFIG_HOME", homeBytes.constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        if (bus.isEmpty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.constData(), 1);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv.program(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        return result;
    setpgid(pid, pid);
    int status = 0;
    const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms);
    // Only a normal exit sets exitCode; a timeout, a failed fork and an end by a signal all leave
    // it at -1.
    if (!ended) {
        ::kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    // Asked after the command has been reaped, so what is found in its group are other processes
    // it left behind.
    result.leftProcesses = groupHasMembers(pid);
    if (result.leftProcesses)
        ::kill(-pid, SIGKILL); // ours: started by the command above
    QFile o(QString::fromLocal8Bit(outPath)), e(QString::fromLocal8Bit(errPath));
    if (o.open(QIODevice::ReadOnly))
        result.out = o.readAll();
    if (e.open(QIODevice::ReadOnly))
        result.err = e.readAll();
    return result;
}

MarvaneSession::MarvaneSession()
{
    probeSocket_ = scratch_.path() + QStringLiteral("/probe.sock");
}

MarvaneSession::~MarvaneSession()
{
    // Gives Marvane the chance to end on SIGTERM; the reset then runs the MarvaneProcess
    // destructor, which kills a process that is still there.
    quit();
    marvane_.reset();
}

::testing::AssertionResult MarvaneSession::start(int ms, bool expectName)
{
    if (!bus_.start())
        return ::testing::AssertionFailure() << "no private session bus (dbus-daemon)";
    const QString runtime = scratch_.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A copy, so the page setting added below does not end up in the test's own defaults.
    QVariantMap settings = defaults;
    // The key holds the inverse of the page's "don't show again" box: false
    // is the box ticked.
    if (skipIntroducingPage)
        settings.insert(QStringLiteral("OrbIntroducingPageDontShowAgain"), false);
    if (!settings.isEmpty()) {
        QSettings conf(scratch_.path() + QStringLiteral("/Brindlemoor/Marvane.conf"),
                       QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            conf.setValue(it.key(), it.value());
        // Writes the file out now, before Marvane is started and can read it.
        conf.sync();
    }
    marvane_ = std::make_unique<MarvaneProcess>(scratch_.path());
    // These entries replace the defaults of MarvaneProcess::start(), among them the bus nobody
    // listens on.
    marvane_->setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus_.address().toLocal8Bit());
    marvane_->setEnvironment("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    marvane_->setEnvironment("LD_PRELOAD", MARVANE_PROBE_LIBRARY);
    marvane_->setEnvironment("MARVANE_PROBE_SOCKET", probeSocket_.toLocal8Bit());
    // Added last, so the test's entries win over the session's, and a null value can take away the
    // probe or the bus address.
    for (const auto &[name, value] : environment)
        marvane_->setEnvironment(name, value);
    if (!marvane_->start())
        return ::testing::AssertionFailure() << "Marvane did not start";
    QDBusConnection connection = bus_.connection();
    const bool named =
        !expectName || waitFor(
                           [&] {
                               return connection.interface()
                                   ->isServiceRegistered(QString::fromLatin1(kBusName))
                                   .value();
                           },
                           ms);
    if (!named)
        return ::testing::AssertionFailure()
               << "Marvane did not take its bus name; its standard error:\n"
               << marvane_->standardError().constData();
    // Until the probe's socket answers, value_or() gives an empty list of size 0, so this waits
    // for the connection as well as for the one expected line.
    if (!waitFor(
            [&] { return probe(QStringLiteral("reloads")).value_or(QStringList()).size() == 1; },
            ms))
        return ::testing::AssertionFailure() << "the probe does not see Marvane's table";
    // Without expectName the name may have another owner, and Show would go to that process
    // instead.
    if (showWindowAtStart && expectName) {
        connection.call(marvaneCall(QStringLiteral("Show")));
        if (!waitForWindow(true, ms))
            return ::testing::AssertionFailure() << "the process window did not come out";
    }
    return ::testing::AssertionSuccess();
}

namespace {
std::optional<MarvaneSession::WindowState> parseWindowState(const std::optional<QStringList> &lines)
{
    if (!lines || lines->isEmpty())
        return std::nullopt;
    const QStringList f = lines->first().split(u'\t');
    // The sixth field is optional. "1", "10", "20", "300", "200" means shown, at 10,20 and 300 by
    // 200 in size, and not sliding.
    if (f.size() < 5)
        return std::nullopt;
    MarvaneSession::WindowState w;
    w.shown = f[0] == QLatin1String("1");
    w.frame = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    w.sliding = f.size() > 5 && f[5] == QLatin1String("1");
    return w;
}
} // namespace

std::optional<MarvaneSession::WindowState> MarvaneSession::window() const
{
    return parseWindowState(probe(QStringLiteral("window")));
}

std::optional<MarvaneSession::WindowState> MarvaneSession::corner() const
{
    return parseWindowState(probe(QStringLiteral("corner")));
}

bool MarvaneSession::waitForWindow(bool shown, int ms) const
{
    return waitFor(
        [&] {
            const auto w = window();
            // A probe that does not answer never satisfies the wait, not even when waiting for a
            // hidden window.
            return w && w->shown == shown && !w->sliding;
        },
        ms);
}

QByteArray MarvaneSession::standardError() const
{
    return marvane_ ? marvane_->standardError() : QByteArray();
}

bool MarvaneSession::quit(int ms)
{
    // Nothing started or already ended counts as success; waitForExit(0) also reaps a process that
    // ended by itself, so no signal goes to its old pid.
    if (!marvane_ || marvane_->pid() <= 0 || marvane_->waitForExit(0))
        return true;
    marvane_->signal(SIGTERM);
    return marvane_->waitForExit(ms);
}

std::optional<QStringList> MarvaneSession::probe(const QString &command) const
{
    QLocalSocket s;
    s.connectToServer(probeSocket_);
    if (!s.waitForConnected(200))
        return std::nullopt;
    s.write((command + u'\n').toUtf8());
    s.flush();
    QByteArray buffer;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) {
        // Data may already be buffered when the wait reports nothing new, so the loop goes round
        // again only if there is none.
        if (!s.waitForReadyRead(100) && s.bytesAvailable() == 0)
            continue;
        buffer += s.readAll();
        // A reply ends with a line holding a single dot. "a\nb\n.\n" gives the lines a and b, and
        // ".\n" alone gives an empty list, which differs from the nullopt of a missing answer.
        // Asking for the newline before the dot keeps a line such as "foo." from ending the reply
        // early.
        if (buffer == ".\n" || buffer.endsWith("\n.\n")) {
            QStringList lines = QString::fromUtf8(buffer).split(u'\n', Qt::SkipEmptyParts);
            lines.removeLast();
            return lines;
        }
    }
    return std::nullopt;
}

QList<ProbeRow> MarvaneSession::rows() const
{
    QList<ProbeRow> out;
    for (const QString &line : probe(QStringLiteral("rows")).value_or(QStringList())) {
        const QStringList f = line.split(u'\t');
        // Lines without exactly six fields are dropped, and f[0] is not used. A probe that does
        // not answer gives an empty list, just like an empty table.
        if (f.size() == 6)
            out.append({f[1].toInt(), f[2], f[3], f[4].toInt(), f[5].toInt()});
    }
    return out;
}

std::optional<ProbeRow> MarvaneSession::row(pid_t pid) const
{
    // Asks the probe anew on each call, so polling it sees rows come and go.
    for (const ProbeRow &r : rows())
        if (r.pid == pid)
            return r;
    return std::nullopt;
}

CommandResult MarvaneSession::command(const QStringList &args) const
{
    return runMarvaneCommand(args, bus_.address(), scratch_.path());
}

QDBusMessage marvaneCall(const QString &method, const QVariantList &arguments)
{
    // Only builds the message; the caller chooses the connection and sends it.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kBusName), QStringLiteral("/com/brindlemoor/Marvane"),
        QStringLiteral("com.brindlemoor.Marvane"), method);
    call.setArguments(arguments);
    return call;
}

MarvaneSignalRecorder::MarvaneSignalRecorder(QDBusConnection connection)
{
    const QString path = QStringLiteral("/com/brindlemoor/Marvane");
    // The slot takes the whole QDBusMessage, so one slot can serve signals with different
    // arguments.
    for (const char *member : {"ApplicationsChanged", "StateChanged"})
        connection.connect(QString::fromLatin1(kBusName), path,
                           QStringLiteral("com.brindlemoor.Marvane"), QLatin1String(member), this,
                           SLOT(record(QDBusMessage)));
    // Property changes arrive on the standard properties interface, not on Marvane's own, and need
    // a connection of their own.
    connection.connect(QString::fromLatin1(kBusName), path,
                       QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this, SLOT(record(QDBusMessage)));
}

int MarvaneSignalRecorder::count(const QString &member) const
{
    return int(std::count_if(received.begin(), received.end(),
                             [&](const QDBusMessage &m) { return m.member() == member; }));
}

bool MarvaneSignalRecorder::sawState(int pid, const QString &state) const
{
    // Searches everything received so far, so an earlier match counts too; clear `received` first
    // to ask about new signals only.
    return std::any_of(received.begin(), received.end(), [&](const QDBusMessage &m) {
        return m.member() == QLatin1String("StateChanged") && m.arguments().size() == 2 &&
               m.arguments()[0].toInt() == pid && m.arguments()[1].toString() == state;
    });
}

bool MarvaneSignalRecorder::sawVisible(bool visible) const
{
    return std::any_of(received.begin(), received.end(), [&](const QDBusMessage &m) {
        if (m.member() != QLatin1String("PropertiesChanged") || m.arguments().size() < 2)
            return false;
        // The second argument maps changed names to values and arrives still marshalled, hence the
        // cast.
        const QVariantMap changed = qdbus_cast<QVariantMap>(m.arguments()[1]);
        // Without contains() a change of some other property would read as Visible = false, since
        // a missing value converts to false.
        return changed.contains(QStringLiteral("Visible")) &&
               changed.value(QStringLiteral("Visible")).toBool() == visible;
    });
}

void MarvaneSessionTest::SetUp()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
    // The test's own bus connection and signal recorders need one.
    ensureQtApplication();
}

void MarvaneSessionTest::TearDown()
{
    // Runs after a skipped SetUp() as well; quit() then finds no process and returns at once.
    session.quit();
    for (pid_t p : clients)
        killAndReap(p);
}

pid_t MarvaneSessionTest::client(const QString &program, const QStringList &args)
{
    const pid_t p = spawnProcess(program, args);
    clients.push_back(p);
    return p;
}

void MarvaneSessionTest::startWith(std::initializer_list<pid_t> listed)
{
    // A failed assertion leaves only this function, so a test that must not go on has to check
    // HasFatalFailure() after the call.
    ASSERT_TRUE(session.start());
    std::vector<pid_t> all(listed);
    all.push_back(session.pid());
    // Each process gets its own five seconds: with two listed and Marvane itself, the waits can
    // add up to fifteen.
    for (pid_t p : all)
        ASSERT_TRUE(waitFor([&] { return session.row(p).has_value(); }, 5000)) << p;
}
