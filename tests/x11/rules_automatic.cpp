// SPDX-License-Identifier: MIT
// Automatic rules acting in the built Marvane on a real X server with
// openbox: an xterm running a busy job is frozen a moment after another
// window comes to the front and runs again the moment its own window is
// activated; a Stop pressed in the window holds against activation; a limit
// holds the job to its share. Rules are set with `marvane rule set`, which
// names the xterm by pid, so the test need not guess its key.
#include "support/FakeUPower.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {
// The client window titled `title` (xlogo sets no _NET_WM_PID to look for).
std::optional<QString> windowNamed(const QString &title)
{
    QString id;
    waitFor(
        [&] {
            QProcess p;
            p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                QStringLiteral("^") + title + u'$'});
            p.waitForFinished(3000);
            id = QString::fromLatin1(p.readAllStandardOutput()).split(u'\n').value(0).trimmed();
            return !id.isEmpty();
        },
        5000, 50);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void activate(const QString &window)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
}

void click(int x, int y)
{
    QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(x),
                                                  QString::number(y), "click", "1"});
}

pid_t firstChild(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().split(' ').value(0).toInt());
}

// utime + stime of `pid`, in clock ticks.
long long cpuTicks(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> w = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return w.value(11).toLongLong() + w.value(12).toLongLong();
}

// Nanoseconds `pid` has been runnable: on a processor or waiting in a run
// queue for one (/proc/<pid>/schedstat), so not stopped. A busy job held by
// a limit is runnable for the limit's share of the time however loaded the
// machine is, where its processor time also depends on what runs beside it.
// Its processor time where the kernel keeps no such figures.
long long runnableNs(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> w = f.readAll().trimmed().split(' ');
        if (w.size() >= 2)
            return w[0].toLongLong() + w[1].toLongLong();
    }
    return cpuTicks(pid) * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

bool bothIn(pid_t a, pid_t b, char state, int ms)
{
    return waitFor([&] { return processStateLetter(a) == state && processStateLetter(b) == state; },
                   ms, 2);
}
} // namespace

class RulesAutomatic : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        MarvaneSessionTest::SetUp();
        if (IsSkipped())
            return;
        term = client(QStringLiteral("xterm"),
                      {QStringLiteral("-T"), QStringLiteral("busy-term"), QStringLiteral("-e"),
                       QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("while :; do :; done")});
        other =
            client(QStringLiteral("xlogo"), {QStringLiteral("-title"), QStringLiteral("other")});
        ASSERT_TRUE(waitFor([&] { return (job = firstChild(term)) > 0; }, 5000));
        beforeStart();
        if (HasFatalFailure() || IsSkipped())
            return;
        startWith({term, other});
        const auto t = windowNamed(QStringLiteral("busy-term")),
                   o = windowNamed(QStringLiteral("other"));
        ASSERT_TRUE(t && o);
        termWindow = *t;
        otherWindow = *o;
        activate(termWindow);
    }
    void TearDown() override
    {
        // The job is the xterm's child: ours to end, running or not.
        if (job > 0) {
            ::kill(job, SIGKILL);
            ::kill(job, SIGCONT);
        }
        MarvaneSessionTest::TearDown();
    }
    // What a test needs in place before Marvane starts.
    virtual void beforeStart() {}
    void endTerm()
    {
        ::kill(job, SIGKILL);
        ::kill(job, SIGCONT);
        job = 0;
        killAndReap(term);
    }
    void rule(const QStringList &args)
    {
        const CommandResult r = session.command(QStringList{QStringLiteral("rule")} + args);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    }
    QVariantList storedRules() const
    {
        QSettings conf(session.home() + QStringLiteral("/Brindlemoor/Marvane.conf"),
                       QSettings::IniFormat);
        return conf.value(QStringLiteral("AutomaticRules")).toList();
    }

    pid_t term = 0, other = 0, job = 0;
    QString termWindow, otherWindow;
};

TEST_F(RulesAutomatic, FrozenAfterItsDelayInTheBackgroundAndBackOnActivation)
{
    rule({QStringLiteral("set"), QString::number(term), QStringLiteral("--freeze-after"),
          QStringLiteral("2s")});
    ASSERT_EQ(storedRules().size(), 1);
    EXPECT_EQ(storedRules().first().toMap().value(QStringLiteral("freezeAfterSeconds")).toInt(), 2);
    const CommandResult listed = session.command({QStringLiteral("rule"), QStringLiteral("list")});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(listed.out.contains("freeze after")) << listed.out.constData();

    // In front, the rule waits.
    QThread::msleep(2500);
    EXPECT_NE(processStateLetter(job), 'T') << "frozen while in front";

    activate(otherWindow);
    ASSERT_TRUE(bothIn(term, job, 'T', 8000)) << "not frozen after two seconds in the background";

    activate(termWindow);
    // One signal to each process: on a busy machine Marvane may be
    // between the two when the job is seen running.
    EXPECT_TRUE(waitFor(
        [&] { return processStateLetter(job) != 'T' && processStateLetter(term) != 'T'; }, 2000))
        << "activation did not resume it";

    // Frozen by its rule again, then stopped with the window's Stop: the
    // user's freeze, which activation must not undo.
    activate(otherWindow);
    ASSERT_TRUE(bothIn(term, job, 'T', 8000));
    const auto row = session.row(term);
    ASSERT_TRUE(row);
    click(row->x, row->y);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto s = session.probe(QStringLiteral("selected"));
            return s && s->join(u' ').contains(QString::number(term));
        },
        3000));
    const auto stop = session.probe(QStringLiteral("button stop"));
    ASSERT_TRUE(stop && !stop->isEmpty());
    const QStringList at = stop->first().split(u'\t');
    ASSERT_GE(at.size(), 2);
    click(at[0].toInt(), at[1].toInt());
    EXPECT_TRUE(
        waitFor([&] { return session.row(term) && session.row(term)->image == "stop"; }, 3000));
    activate(termWindow);
    QThread::msleep(500);
    EXPECT_EQ(processStateLetter(job), 'T') << "activation undid a Stop pressed by hand";
    EXPECT_EQ(processStateLetter(term), 'T');

    rule({QStringLiteral("clear"), QString::number(term)});
    EXPECT_TRUE(storedRules().isEmpty());
}

TEST_F(RulesAutomatic, ALimitHoldsTheJobToItsShare)
{
    rule({QStringLiteral("set"), QString::number(term), QStringLiteral("--limit"),
          QStringLiteral("20%")});
    activate(otherWindow);
    // Held once the duty cycle has stopped it at least once.
    ASSERT_TRUE(waitFor([&] { return processStateLetter(job) == 'T'; }, 5000, 1));
    const long long before = cpuTicks(job);
    const long long runnableBefore = runnableNs(job);
    const long hz = ::sysconf(_SC_CLK_TCK);
    QElapsedTimer window;
    window.start();
    // The duty cycle's own stops are no state of the application's: asked
    // at any moment, the scripting interface (and so StateChanged, which
    // compares its answers) says it runs.
    int asked = 0, saidStopped = 0;
    const QByteArray stoppedLine = QByteArray::number(term) + "\tstopped\t";
    while (window.elapsed() < 3000) {
        const CommandResult listed = session.command({QStringLiteral("list")});
        ++asked;
        for (const QByteArray &line : listed.out.split('\n'))
            saidStopped += line.startsWith(stoppedLine) ? 1 : 0;
    }
    const double seconds = double(window.elapsed()) / 1000.0;
    const double share = double(cpuTicks(job) - before) / double(hz) / seconds;
    const double runnable = double(runnableNs(job) - runnableBefore) / 1e9 / seconds;
    EXPECT_EQ(saidStopped, 0) << "of " << asked << " answers, the limit's stops were shown";
    // Generous: the window is short. The job's processor time stays under
    // the limit however idle the machine; the time it was let run reaches
    // the limit however busy (on 2 processors beside the suite, the job got
    // 0.073 of a processor in its 0.2).
    EXPECT_LT(share, 0.35) << share;
    EXPECT_GT(runnable, 0.08) << runnable;

    activate(termWindow);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(job) != 'T'; }, 2000));
    const long long released = runnableNs(job);
    QThread::msleep(1000);
    // Let run nearly all the time: well above the limit's 20 %.
    EXPECT_GT(double(runnableNs(job) - released) / 1e9, 0.6) << "still held in front";
}

// A PulseAudio daemon of the test's own, with a null sink, reached by
// Marvane and the player through PULSE_SERVER only.
class RulesAutomaticSound : public RulesAutomatic
{
protected:
    void beforeStart() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
            GTEST_SKIP() << "needs pulseaudio and paplay";
        const QString runtime = pulseDir.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        QDir().mkpath(pulseDir.path() + QStringLiteral("/home"));
        socket = pulseDir.path() + QStringLiteral("/native");
        server = QStringLiteral("unix:") + socket;
        pulse.setProgram(QStringLiteral("pulseaudio"));
        pulse.setArguments({QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                            QStringLiteral("-n"), QStringLiteral("-L"),
                            QStringLiteral("module-null-sink"), QStringLiteral("-L"),
                            QStringLiteral("module-native-protocol-unix socket=") + socket});
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        e.insert(QStringLiteral("HOME"), pulseDir.path() + QStringLiteral("/home"));
        pulse.setProcessEnvironment(e);
        pulse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pulse.start();
        ASSERT_TRUE(pulse.waitForStarted(5000));
        ASSERT_TRUE(waitFor(
            [&] {
                return runProgram(QStringLiteral("pactl"),
                                  {QStringLiteral("-s"), server, QStringLiteral("info")}, 2000)
                           .exitCode == 0;
            },
            10000, 50))
            << "the test's PulseAudio does not answer";
        session.environment.emplace_back("PULSE_SERVER", server.toLocal8Bit());
    }
    void TearDown() override
    {
        RulesAutomatic::TearDown();
        if (pulse.state() != QProcess::NotRunning) {
            pulse.terminate();
            if (!pulse.waitForFinished(3000))
                pulse.kill();
            pulse.waitForFinished(3000);
        }
    }
    ScratchDir pulseDir;
    QString socket, server;
    QProcess pulse;
};

TEST_F(RulesAutomaticSound, AnApplicationPlayingSoundIsNotFrozen)
{
    // A minute of silence, played in real time by the null sink.
    const QString sound = pulseDir.path() + QStringLiteral("/silence.raw");
    {
        QFile f(sound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8000 * 2 * 60, '\0'));
    }
    pid_t player = 0;
    {
        ScopedEnvironment pulseServer("PULSE_SERVER", server.toLocal8Bit());
        player = client(QStringLiteral("xterm"),
                        {QStringLiteral("-T"), QStringLiteral("player"), QStringLiteral("-e"),
                         QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("paplay --raw --format=s16le --rate=8000 --channels=1 ") +
                             sound + QStringLiteral("; sleep 60")});
    }
    // Its stream names paplay, a grandchild of the xterm.
    ASSERT_TRUE(waitFor(
        [&] {
            const ProgramRun r = runProgram(QStringLiteral("pactl"),
                                            {QStringLiteral("-s"), server, QStringLiteral("list"),
                                             QStringLiteral("sink-inputs")},
                                            2000);
            return r.out.contains("application.process.id");
        },
        10000, 100))
        << "paplay plays nothing";
    ASSERT_TRUE(waitFor([&] { return session.row(player).has_value(); }, 5000));
    const auto playerWindow = windowNamed(QStringLiteral("player"));
    ASSERT_TRUE(playerWindow);
    const pid_t shell = firstChild(player);
    // The rule's only application is the player.
    endTerm();
    activate(*playerWindow);
    rule({QStringLiteral("set"), QString::number(player), QStringLiteral("--freeze-after"),
          QStringLiteral("1s")});
    activate(otherWindow);

    QByteArray listed;
    EXPECT_TRUE(waitFor(
        [&] {
            listed = session.command({QStringLiteral("rule"), QStringLiteral("list")}).out;
            return listed.contains("playing sound");
        },
        8000, 100))
        << listed.constData();
    EXPECT_NE(processStateLetter(player), 'T');
    EXPECT_NE(processStateLetter(shell), 'T');
}

// UPower on a bus of the test's own, handed to Marvane as its system bus.
class RulesAutomaticBattery : public RulesAutomatic
{
protected:
    void beforeStart() override
    {
        ASSERT_TRUE(systemBus.start());
        upower.emplace(systemBus.connection());
        ASSERT_TRUE(upower->start());
        session.environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS",
                                         systemBus.address().toLocal8Bit());
    }
    void TearDown() override
    {
        RulesAutomatic::TearDown();
        upower.reset();
    }
    PrivateSessionBus systemBus;
    std::optional<FakeUPower> upower;
};

TEST_F(RulesAutomaticBattery, AnOnBatteryRuleActsOnlyOnBattery)
{
    rule({QStringLiteral("set"), QString::number(term), QStringLiteral("--freeze-after"),
          QStringLiteral("1s"), QStringLiteral("--on-battery")});
    activate(otherWindow);
    QByteArray listed;
    EXPECT_TRUE(waitFor(
        [&] {
            listed = session.command({QStringLiteral("rule"), QStringLiteral("list")}).out;
            return listed.contains("on mains power");
        },
        5000, 100))
        << listed.constData();
    QThread::msleep(1500);
    EXPECT_NE(processStateLetter(job), 'T') << "frozen on mains power";

    upower->setOnBattery(true);
    EXPECT_TRUE(bothIn(term, job, 'T', 5000)) << "not frozen once on battery";
    upower->setOnBattery(false);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(job) != 'T'; }, 3000))
        << "still frozen back on mains power";
}
