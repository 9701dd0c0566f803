// SPDX-License-Identifier: MIT
// Marvane's D-Bus interface as scripts use it, on a private session bus with
// real X clients: the list against the window and ps, stop and resume going
// the window's way, refusals, kill without the question, the window's
// visibility, the signals, and when the bus name is (not) taken.
#include "Scripting/MarvaneScriptingTypes.h"
#include "support/MarvaneSession.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>

namespace {

// One display tick at the default period, with room for a busy machine.
constexpr int kDisplayTickMs = 1200 + 800;

// Drives Marvane by D-Bus calls and compares the answers with other witnesses: the probe's rows
// for the window, /proc and ps for the processes, xdotool for the X server. Calls block, while
// signals are collected by a MarvaneSignalRecorder and waited for with spinUntil(). A test starts
// the session before it uses the helpers.
class ScriptingDBusTest : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        MarvaneSessionTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so this one runs on and has
        // to ask before it does more.
        if (!IsSkipped())
            registerMarvaneScriptingTypes();
    }
    QDBusMessage call(const QString &method, const QVariantList &args = {})
    {
        // An error comes back as an ordinary message of type ErrorMessage, which is how the
        // refusal test reads its name and text. Block waits without running the event loop, so
        // signals are not handled during the call.
        return session.bus().connection().call(marvaneCall(method, args), QDBus::Block, 5000);
    }
    // Keeps the type QList<int>, which goes over the bus as an array of integers. A QVariantList
    // would go as an array of variants, another signature.
    static QVariant pids(const QList<int> &list) { return QVariant::fromValue(list); }
    MarvaneApplicationList list()
    {
        const QDBusMessage reply = call(QStringLiteral("List"));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        if (reply.arguments().isEmpty())
            return {};
        // A structured argument arrives still packed as a QDBusArgument; the cast unpacks it into
        // the list type.
        return qdbus_cast<MarvaneApplicationList>(reply.arguments().first());
    }
    // Makes a new List call each time, so it can be polled and gives the present state. No value
    // means that the pid has no row.
    std::optional<MarvaneApplication> listed(int pid)
    {
        for (const MarvaneApplication &a : list())
            if (a.pid == pid)
                return a;
        return std::nullopt;
    }
    bool visibleProperty()
    {
        // Reads the property through the standard Properties interface. The value comes wrapped in
        // a variant and is unpacked before toBool(); a reply without arguments counts as not
        // visible.
        const QDBusMessage reply = session.bus().connection().call(
            QDBusMessage::createMethodCall(QStringLiteral("com.brindlemoor.Marvane"),
                                           QStringLiteral("/com/brindlemoor/Marvane"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"))
                << QStringLiteral("com.brindlemoor.Marvane") << QStringLiteral("Visible"),
            QDBus::Block, 5000);
        return !reply.arguments().isEmpty() &&
               reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }
    // Whether X has a mapped window of Marvane's, asked of the X server.
    bool windowMappedOnX()
    {
        // With --all a window has to match the pid and the name; by default xdotool accepts
        // either. The anchors keep out longer titles that merely contain the word. xdotool prints
        // one id for each match, so empty output means no such window is mapped.
        QProcess p;
        // The process window by its title: the corner image is on screen
        // all along.
        p.start(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(session.pid()), QStringLiteral("--name"),
                 QStringLiteral("^Marvane$")});
        p.waitForFinished(5000);
        return !p.readAllStandardOutput().trimmed().isEmpty();
    }
};

TEST_F(ScriptingDBusTest, ListIsTheWindowsRowsWithTheFiguresPsSees)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startWith({logo, eyes});
    ::kill(eyes, SIGSTOP); // stopped behind Marvane's back: the kernel's state counts
    // kill() returns before the process has necessarily stopped, so the list is read only once the
    // kernel shows T.
    ASSERT_TRUE(waitFor([&] { return processStateLetter(eyes) == 'T'; }, 1000));

    // One snapshot serves the order, the names and the figures below, so they all speak of the
    // same moment.
    const MarvaneApplicationList apps = list();
    QList<int> windowOrder;
    QHash<int, QString> windowNames;
    for (const ProbeRow &r : session.rows()) {
        windowOrder.append(r.pid);
        windowNames.insert(r.pid, r.name);
    }
    QList<int> listOrder;
    for (const MarvaneApplication &a : apps)
        listOrder.append(a.pid);
    EXPECT_EQ(listOrder, windowOrder) << "in the window's order";
    // Marvane has a row of its own beside the clients.
    EXPECT_TRUE(listOrder.contains(logo) && listOrder.contains(eyes) &&
                listOrder.contains(session.pid()));

    // The empty titles after the equals signs make ps leave out its header, so every line it
    // prints is data.
    QStringList psArgs{QStringLiteral("-o"), QStringLiteral("pid=,stat=,rss="),
                       QStringLiteral("-p")};
    QStringList pidTexts;
    for (int pid : listOrder)
        pidTexts.append(QString::number(pid));
    psArgs.append(pidTexts.join(u','));
    QProcess ps;
    ps.start(QStringLiteral("ps"), psArgs);
    ASSERT_TRUE(ps.waitForFinished(5000));
    QHash<int, QPair<QString, qint64>> seen; // pid -> (stat, rss KiB)
    for (const QByteArray &line : ps.readAllStandardOutput().split('\n')) {
        // ps pads its columns, and simplified() reduces the padding to single blanks. The empty
        // piece after the last newline does not have three fields and is skipped.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() == 3)
            seen.insert(f[0].toInt(), {QString::fromLatin1(f[1]), f[2].toLongLong()});
    }
    for (const MarvaneApplication &a : apps) {
        SCOPED_TRACE(a.pid);
        // Has to hold before seen[a.pid] below, because operator[] would quietly add an empty
        // entry for a missing pid.
        ASSERT_TRUE(seen.contains(a.pid));
        EXPECT_EQ(a.name, windowNames.value(a.pid));
        // Only the first letter counts: ps may add flags after it, as in "Tl".
        EXPECT_EQ(a.state, seen[a.pid].first.startsWith(u'T') ? QStringLiteral("stopped")
                                                              : QStringLiteral("running"));
        // The share is in processors, 1.0 being one in full use, so the thread count is the
        // ceiling. The extra 1.0 leaves room for uneven sampling: with 4 threads up to 5.0 passes.
        EXPECT_TRUE(std::isfinite(a.processorShare) && a.processorShare >= 0.0 &&
                    a.processorShare <= QThread::idealThreadCount() + 1.0)
            << a.processorShare;
        // Marvane's own memory still grows after its first memory sample
        // (it is read every half minute); the clients' stays put.
        if (a.pid == session.pid())
            continue;
        // The application's memory: the proportional set sizes of the
        // processes a stop freezes with it.
        const qint64 kib = qint64(a.residentBytes / 1024);
        // Proportional sizes can be added up: a page shared by several processes is divided among
        // them, where adding their resident sizes would count it once for each.
        qint64 pssKib = 0;
        for (const FamilyMember &m : familyOf(a.pid)) {
            // The line wanted looks like "Pss:   1234 kB": mid(4) cuts the label, and the first
            // word left is 1234. With the colon in the prefix, lines such as "Pss_Anon:" do not
            // match. A file that cannot be opened, as when the process has ended, adds nothing.
            QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(m.pid));
            if (rollup.open(QIODevice::ReadOnly))
                for (const QByteArray &line : rollup.readAll().split('\n'))
                    if (line.startsWith("Pss:"))
                        pssKib += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
        // The two figures are read at different moments, so they may differ by 2048 KiB or a
        // tenth, whichever is more: 2048 for a family of 10000 KiB, 4000 for one of 40000.
        EXPECT_LE(std::abs(kib - pssKib), std::max<qint64>(2048, pssKib / 10))
            << kib << " KiB against the family's proportional size " << pssKib;
    }
    EXPECT_EQ(listed(eyes)->state, QStringLiteral("stopped"));
    EXPECT_EQ(listed(logo)->state, QStringLiteral("running"));

    // Each row's processes: the application's own first, under its pid,
    // with the state the kernel gives it.
    const QDBusMessage reply = call(QStringLiteral("ListProcesses"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    // value(0) gives an invalid variant where the reply has no argument, so the cast yields an
    // empty list and the comparison with listOrder fails.
    const MarvaneFamilyProcessList processes =
        qdbus_cast<MarvaneFamilyProcessList>(reply.arguments().value(0));
    QList<int> firsts;
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const MarvaneFamilyProcess &p = processes.at(i);
        SCOPED_TRACE(p.pid);
        EXPECT_TRUE(listOrder.contains(p.application));
        // A change of application starts a new group. Applications 10, 10, 20 give the firsts 10
        // and 20; a family split up as 10, 20, 10 would give 10 twice and so differ from
        // listOrder.
        if (i == 0 || processes.at(i - 1).application != p.application) {
            EXPECT_EQ(p.pid, p.application) << "the application's own process first";
            firsts.append(p.application);
        }
        EXPECT_FALSE(p.name.isEmpty());
        EXPECT_TRUE(p.processorShare >= 0.0 && std::isfinite(p.processorShare));
    }
    EXPECT_EQ(firsts, listOrder) << "every row, in the window's order";
    for (const MarvaneFamilyProcess &p : processes) {
        if (p.pid == eyes) {
            EXPECT_EQ(p.state, QStringLiteral("stopped"));
        }
    }
    ::kill(eyes, SIGCONT);
}

// With the window hidden its timers stop; a script still asks for what
// the application does now, not for what it did when the window went.
// The children are paused and resumed behind Marvane's back, and both
// directions have to show while the window stays hidden.
TEST_F(ScriptingDBusTest, AHiddenWindowsFiguresFollowTheApplication)
{
    FamilyReaper reaper; // the children outlive the client otherwise
    const pid_t family =
        client(QStringLiteral(MARVANE_HELPERS_DIR "/busy_family"), {QStringLiteral("0")});
    startWith({family});
    // The children take a moment to start, and the figures below need all three at work.
    ASSERT_TRUE(waitFor([&] { return descendantsOf(family).size() >= 3; }, 5000));
    // -1.0 stands for a missing row; no real share is negative, and addsUpItsFamily() is false for
    // it.
    const auto rowShare = [&] {
        const std::optional<MarvaneApplication> a = listed(family);
        return a ? a->processorShare : -1.0;
    };
    const auto processShares = [&] {
        QHash<int, double> out;
        const QDBusMessage reply = call(QStringLiteral("ListProcesses"));
        for (const MarvaneFamilyProcess &p :
             qdbus_cast<MarvaneFamilyProcessList>(reply.arguments().value(0)))
            if (p.application == family)
                out.insert(p.pid, p.processorShare);
        return out;
    };
    // More than any one process can use, or, on a machine too busy to give
    // three processors, well above the busiest child's own share: the row
    // adds up its family.
    double row = 0.0, busiest = 0.0;
    // A row of 0.9 with a busiest child of 0.4 passes, as 0.9 is above 0.6. With a busiest child
    // of 0.8 it fails, as 1.2 would be needed: the row could then be little more than that one
    // child. The 0.3 keeps near-idle figures from passing on their ratio alone.
    const auto addsUpItsFamily = [&] {
        row = rowShare();
        busiest = 0.0;
        for (const double share : processShares())
            busiest = std::max(busiest, share);
        return row > 1.0 || (row > 0.3 && row > 1.5 * busiest);
    };
    ASSERT_TRUE(waitFor(addsUpItsFamily, 3 * kDisplayTickMs, 100))
        << "three busy children while shown: the row " << row << ", the busiest child " << busiest;

    ASSERT_EQ(call(QStringLiteral("Hide")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(session.waitForWindow(false));
    // Taken once, so that the processes stopped in the first phase are the very ones continued in
    // the second.
    const std::vector<FamilyMember> children = descendantsOf(family);
    struct Phase {
        const char *name;
        int signal;
        std::function<bool(double)> rowOk;
        std::function<bool(double)> childOk;
    };
    // The limits lie well apart, so a figure left over from the phase before cannot pass: the row
    // has to fall below 0.2 and then rise above 1.0, each child below 0.05 and then above 0.25.
    // The pause comes first because the family was busy when the window went.
    for (const Phase &phase : {Phase{"paused", SIGSTOP, [](double s) { return s < 0.2; },
                                     [](double s) { return s < 0.05; }},
                               Phase{"resumed", SIGCONT, [](double s) { return s > 1.0; },
                                     [](double s) { return s > 0.25; }}}) {
        SCOPED_TRACE(phase.name);
        for (const FamilyMember &m : children)
            ::kill(m.pid, phase.signal);
        EXPECT_TRUE(waitFor([&] { return phase.rowOk(rowShare()); }, 5000, 300))
            << "the row's share: " << rowShare();
        // All children have to meet the limit in one and the same reading, and a child missing
        // from the reply fails it.
        EXPECT_TRUE(waitFor(
            [&] {
                const QHash<int, double> shares = processShares();
                for (const FamilyMember &m : children)
                    if (!shares.contains(m.pid) || !phase.childOk(shares.value(m.pid)))
                        return false;
                return true;
            },
            5000, 300))
            << "each child's own share";
    }
    // Comes last, so it covers every List and ListProcesses call made above.
    EXPECT_FALSE(visibleProperty()) << "the calls leave the window hidden";
}

TEST_F(ScriptingDBusTest, StopAndResumeGoTheWindowsWayAndAreAnnounced)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startWith({logo, eyes});
    // Created before the first call, so that the signals of the stop cannot slip by unrecorded.
    MarvaneSignalRecorder signals_(session.bus().connection());

    ASSERT_EQ(call(QStringLiteral("Stop"), {pids({logo})}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) == 'T'; }, 1000));
    // The process state alone would not show that the stop went through Marvane's own list; the
    // row's image does.
    EXPECT_TRUE(waitFor([&] { return session.row(logo) && session.row(logo)->image == "stop"; },
                        kDisplayTickMs))
        << "the window shows the stop image";
    EXPECT_NE(processStateLetter(eyes), 'T') << "only the one asked for";
    EXPECT_EQ(listed(logo)->state, QStringLiteral("stopped"));
    // Signals are delivered by the event loop, so this wait has to run it.
    EXPECT_TRUE(
        spinUntil([&] { return signals_.sawState(logo, QStringLiteral("stopped")); }, 2000));

    ASSERT_EQ(call(QStringLiteral("Resume"), {pids({logo})}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) != 'T'; }, 1000));
    EXPECT_TRUE(waitFor([&] { return session.row(logo) && session.row(logo)->image != "stop"; },
                        kDisplayTickMs));
    // "running" can only come from the resume here: the recorder began after start-up, and the
    // stop announced "stopped".
    EXPECT_TRUE(
        spinUntil([&] { return signals_.sawState(logo, QStringLiteral("running")); }, 2000));
}

TEST_F(ScriptingDBusTest, RefusesWhatIsNotInTheListAndSignalsNothing)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    // A process of ours without a window: never listed.
    const pid_t sleeper = client(QStringLiteral(MARVANE_HELPERS_DIR "/idle_sleep"));
    startWith({logo});
    // A premise of the cases below: if the sleeper had a row, its pid would rightly be accepted.
    ASSERT_FALSE(session.row(sleeper).has_value());
    // Used twice below, to make a list one longer than the rows and as the limit the error has to
    // name. With 2 rows, logo is given 3 times and the text has to contain 2. As logo is listed,
    // only the length can be what is refused.
    const int rowCount = int(list().size());

    struct Case {
        const char *name;
        const char *method;
        QList<int> pids;
        const char *error;
        QString mentions;
    };
    const Case cases[] = {
        {"an unlisted pid", "Stop", {sleeper}, kMarvaneErrorNotListed, QString::number(sleeper)},
        {"a listed pid beside an unlisted one",
         "Stop",
         {logo, sleeper},
         kMarvaneErrorNotListed,
         QString::number(sleeper)},
        {"kill of an unlisted pid",
         "Kill",
         {sleeper},
         kMarvaneErrorNotListed,
         QString::number(sleeper)},
        {"pid 0", "Kill", {0}, kMarvaneErrorNotListed, QStringLiteral("pid 0")},
        {"pid -1", "Resume", {-1}, kMarvaneErrorNotListed, QStringLiteral("pid -1")},
        {"a list longer than the rows", "Stop", QList<int>(rowCount + 1, logo),
         kMarvaneErrorTooMany, QString::number(rowCount)},
        {"Marvane itself",
         "Stop",
         {int(session.pid())},
         kMarvaneErrorRefused,
         QString::number(session.pid())},
    };
    // The states are checked after every case, so the trace names the one that did harm. The mixed
    // list matters most: logo is listed and comes first, yet must not be stopped, so the whole
    // list has to be checked before the first signal is sent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = call(QLatin1String(c.method), {pids(c.pids)});
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        // Scripts tell refusals apart by the error name, so it has to match exactly; of the text
        // only the pid or the limit is required.
        EXPECT_EQ(reply.errorName().toStdString(), c.error);
        EXPECT_TRUE(reply.errorMessage().contains(c.mentions)) << qPrintable(reply.errorMessage());
        EXPECT_NE(processStateLetter(logo), 'T');
        EXPECT_NE(processStateLetter(sleeper), 'T');
        EXPECT_FALSE(processGone(sleeper));
        EXPECT_FALSE(processGone(session.pid()));
    }
    // The letters above show that no signal took effect; this shows that Marvane does not count
    // logo as stopped either.
    EXPECT_NE(session.row(logo)->image, "stop") << "nothing entered the stopped set";
}

TEST_F(ScriptingDBusTest, KillAsksNothingAndTheListFollows)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startWith({logo, eyes});
    MarvaneSignalRecorder signals_(session.bus().connection());

    ASSERT_EQ(call(QStringLiteral("Kill"), {pids({eyes})}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return processGone(eyes); }, 1000));
    // The default "?" makes a probe that does not answer fail the check, where an empty list would
    // read as "no sheet".
    EXPECT_TRUE(session.probe(QStringLiteral("sheet")).value_or(QStringList{"?"}).isEmpty())
        << "no confirmation was shown";
    // Waited for before the list is asked, since the row may outlast the process for a moment.
    EXPECT_TRUE(waitFor([&] { return !session.row(eyes).has_value(); }, 2000));
    EXPECT_FALSE(listed(eyes).has_value());
    EXPECT_TRUE(listed(logo).has_value());
    // Only the count is looked at, as several changes may be announced while the list settles.
    EXPECT_TRUE(
        spinUntil([&] { return signals_.count(QStringLiteral("ApplicationsChanged")) > 0; }, 2000));
}

TEST_F(ScriptingDBusTest, ShowHideToggleAndTheVisibleProperty)
{
    ASSERT_TRUE(session.start());
    MarvaneSignalRecorder signals_(session.bus().connection());
    // The first step hides a shown window and expects a signal for it, so start-up must be over.
    ASSERT_TRUE(waitFor([&] { return visibleProperty(); }, 5000)) << "shown after start-up";

    struct Step {
        const char *method;
        bool visible;
    };
    // Each step starts from where the last one ended. The final Show finds the window already
    // shown and has to leave it so.
    for (const Step &s : {Step{"Hide", false}, Step{"Show", true}, Step{"Toggle", false},
                          Step{"Toggle", true}, Step{"Show", true}}) {
        SCOPED_TRACE(s.method);
        // Without this a signal from an earlier step with the same value could satisfy the wait
        // below.
        signals_.received.clear();
        const bool before = visibleProperty();
        ASSERT_EQ(call(QLatin1String(s.method)).type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(waitFor([&] { return visibleProperty() == s.visible; }, 2000));
        // The property is Marvane's own word; this asks the X server whether the window really
        // came or went.
        EXPECT_TRUE(waitFor([&] { return windowMappedOnX() == s.visible; }, 2000));
        // A signal is required only where the value changes, which leaves the last Show out.
        if (before != s.visible) {
            EXPECT_TRUE(spinUntil([&] { return signals_.sawVisible(s.visible); }, 2000));
        }
    }
}

TEST_F(ScriptingDBusTest, TheNameWaitsForTheLockAndPassesOnWhenMarvaneEnds)
{
    ASSERT_TRUE(session.start());
    QDBusConnectionInterface *bus = session.bus().connection().interface();
    const QString name = QStringLiteral("com.brindlemoor.Marvane");
    // The owner of a name is a connection, given by its unique name; the bus then tells the pid
    // behind it. -1 means that nobody owns the name, as may happen for a moment while it passes
    // on.
    auto ownerPid = [&]() -> int {
        const QDBusReply<QString> owner = bus->serviceOwner(name);
        if (!owner.isValid())
            return -1;
        return int(bus->servicePid(owner.value()).value());
    };
    EXPECT_EQ(ownerPid(), session.pid());

    // A second Marvane of the same user, on the same bus: it waits for the
    // lock and must not take the name meanwhile.
    MarvaneProcess second(session.home());
    // Set before start(), as a process gets its environment when it is started. The shared home
    // makes the two compete for one lock, and the shared bus for one name.
    second.setEnvironment("DBUS_SESSION_BUS_ADDRESS", session.bus().address().toLocal8Bit());
    ASSERT_TRUE(second.start());
    // Only once the second is known to wait does the next check mean anything; earlier it might
    // just not have got as far as the name.
    ASSERT_TRUE(second.waitUntilBlockedOnLock(10000));
    EXPECT_EQ(ownerPid(), session.pid());

    ASSERT_TRUE(session.quit());
    // The name has to be freed by the first and taken by the second, so the owner is polled until
    // it is the second's pid.
    EXPECT_TRUE(waitFor([&] { return ownerPid() == second.pid(); }, 15000))
        << "the second one serves once it has the lock";
    // The session knows only the Marvane it started itself, so the test has to end this one.
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForExit(5000));
}

TEST_F(ScriptingDBusTest, ATakenNameIsLoggedOnceAndMarvaneRunsOn)
{
    PrivateSessionBus &bus = session.bus();
    // The bus is started by hand, ahead of the session, so that the name can be taken before
    // Marvane asks for it.
    ASSERT_TRUE(bus.start());
    ASSERT_EQ(bus.connection()
                  .interface()
                  ->registerService(QStringLiteral("com.brindlemoor.Marvane"))
                  .value(),
              QDBusConnectionInterface::ServiceRegistered);
    // The session's own start uses the bus just taken over by the test.
    ASSERT_TRUE(session.start(20000, /*expectName=*/false));
    // An answer from the probe shows that Marvane still works, which a living process alone would
    // not.
    EXPECT_TRUE(waitFor([&] { return session.probe(QStringLiteral("rows")).has_value(); }, 5000));
    EXPECT_FALSE(processGone(session.pid()));
    const QString err = QString::fromLocal8Bit(session.process()->standardError());
    // Exactly one line may name the service: none would mean that the failure went unreported,
    // more that it is reported again and again.
    const QStringList about = err.split(u'\n').filter(QStringLiteral("com.brindlemoor.Marvane"));
    EXPECT_EQ(about.size(), 1) << qPrintable(err);
}

TEST_F(ScriptingDBusTest, TheProbeStaysOutOfTheWatchdog)
{
    ASSERT_TRUE(session.start());
    pid_t watchdog = -1;
    // The watchdog appears some time after start-up, and its pid is needed for the /proc paths
    // below.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<pid_t> w = session.process()->watchdogs();
            watchdog = w.empty() ? -1 : w.front();
            return watchdog > 0;
        },
        5000));
    // This file holds the environment the process was started with, so it shows what was handed
    // down to the watchdog.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(watchdog));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray env = environ.readAll();
    EXPECT_FALSE(env.contains("LD_PRELOAD=")) << "children start without the probe";
    EXPECT_FALSE(env.contains("MARVANE_PROBE_SOCKET="));
    // The mapped files are a second witness: a library loaded into the process shows here whatever
    // its environment says.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(watchdog));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("marvane_probe"));
}
} // namespace

namespace {
// Marvanes that tests start for other reasons must not reach the bus of the
// desktop the tests run on: here a bus of ours stands in for it.
TEST(MarvaneProcessBus, ATestMarvaneNeverReachesTheInheritedSessionBus)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
    ensureQtApplication();
    PrivateSessionBus desktopBus;
    ASSERT_TRUE(desktopBus.start());
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", desktopBus.address().toLocal8Bit());
    ScratchDir home;
    MarvaneProcess marvane(home.path());
    const bool started = marvane.start();
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    ASSERT_TRUE(started);
    ASSERT_TRUE(marvane.waitUntilLocked(10000));
    QDBusConnectionInterface *bus = desktopBus.connection().interface();
    const QString name = QStringLiteral("com.brindlemoor.Marvane");
    // Either it took the name there, or it has said it runs without a bus.
    ASSERT_TRUE(waitFor(
        [&] {
            return bus->isServiceRegistered(name).value() ||
                   marvane.standardError().contains("no D-Bus session bus");
        },
        15000))
        << marvane.standardError().constData();
    // Means something only after the wait above: asked too early, the name would be missing simply
    // because Marvane had not yet tried for it.
    EXPECT_FALSE(bus->isServiceRegistered(name).value());
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(5000));
}
} // namespace
