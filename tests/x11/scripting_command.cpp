// SPDX-License-Identifier: MIT
// The `marvane` verbs as a user types them, without an X display, against a
// Marvane on a private session bus with real X clients; and what they do
// when no Marvane runs.
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace {

// Comes to 2000 ms. It limits the waits on what the window shows, which can follow a process's new
// state only later; the waits on the process state itself get 1000 ms.
constexpr int kDisplayTickMs = 1200 + 800;

// Blank parts are dropped, so a message with its closing newline counts as one line: "text\n"
// gives one entry, not two. The tests for failing verbs rely on this when they ask for exactly one
// line.
QStringList errorLines(const CommandResult &r)
{
    return QString::fromLocal8Bit(r.err).split(u'\n', Qt::SkipEmptyParts);
}

// The verbs go through session.command() and the effects are read elsewhere: from the process
// state, the probe's rows or the bus. A verb that only claims success therefore does not pass. The
// helpers need a running Marvane, so a test calls startWith() or session.start() before any of
// them.
class MarvaneCommandTest : public MarvaneSessionTest
{
protected:
    // Runs a verb that must succeed quietly and fork nothing.
    CommandResult ok(const QStringList &args)
    {
        // The checks are EXPECTs, not ASSERTs: a failing verb marks the test as failed, but its
        // result still goes back to the caller, which carries on with it.
        const CommandResult r = session.command(args);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(args.join(u' ')) << ": " << r.err.constData();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
        EXPECT_FALSE(r.leftProcesses) << "it started something that outlived it";
        return r;
    }
    // pid -> (state, name) of `marvane list`.
    QList<QStringList> listLines()
    {
        // Goes through ok(), so each listing also has to exit with 0 and leave stderr empty. Empty
        // lines are dropped but empty fields are kept, since the split at the tabs skips nothing:
        // "12\trunning\t\t0.0\t90" is still five fields, the name being empty.
        QList<QStringList> out;
        for (const QString &line : QString::fromLocal8Bit(ok({QStringLiteral("list")}).out)
                                       .split(u'\n', Qt::SkipEmptyParts))
            out.append(line.split(u'\t'));
        return out;
    }
    QString stateListed(pid_t pid)
    {
        // An empty result means that no line has this pid, which the kill test uses to see the row
        // go. The size is tested first, so a short line is passed over and not read beyond its
        // end.
        for (const QStringList &f : listLines())
            if (f.size() >= 3 && f[0].toInt() == pid)
                return f[1];
        return {};
    }
    bool visible()
    {
        // Asks the bus and not the command, so the verbs under test do not vouch for themselves.
        // Properties.Get wraps the value in a variant, hence the QDBusVariant to unpack before
        // toBool(). A reply without arguments reads as false.
        const QDBusMessage reply = session.bus().connection().call(
            QDBusMessage::createMethodCall(QStringLiteral("com.brindlemoor.Marvane"),
                                           QStringLiteral("/com/brindlemoor/Marvane"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"))
            << QStringLiteral("com.brindlemoor.Marvane") << QStringLiteral("Visible"));
        return !reply.arguments().isEmpty() &&
               reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }
};

TEST_F(MarvaneCommandTest, ListIsOneTabSeparatedLinePerRowInTheWindowsOrder)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startWith({logo, eyes});
    const QList<QStringList> lines = listLines();
    const QList<ProbeRow> rows = session.rows();
    // The loop reads both lists with one index, so unequal sizes have to end the test here.
    ASSERT_EQ(lines.size(), rows.size());
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // An ASSERT because fields 0 to 4 are read below.
        ASSERT_EQ(lines[i].size(), 5) << qPrintable(lines[i].join(u'|'));
        EXPECT_EQ(lines[i][0].toInt(), rows[i].pid);
        EXPECT_EQ(lines[i][1], QStringLiteral("running"));
        EXPECT_EQ(lines[i][2], rows[i].name);
        // The figures: a percentage with one decimal, then whole KiB.
        bool shareOk = false, memoryOk = false;
        // The dot is looked for in the text, because "0" and "0.0" parse to the same number and
        // only the second has the right form.
        const double percent = lines[i][3].toDouble(&shareOk);
        const qulonglong kib = lines[i][4].toULongLong(&memoryOk);
        EXPECT_TRUE(shareOk && percent >= 0.0 && lines[i][3].contains(u'.'))
            << qPrintable(lines[i][3]);
        EXPECT_TRUE(memoryOk && kib > 0) << qPrintable(lines[i][4]);
    }
}

TEST_F(MarvaneCommandTest, StopResumeAndKillByNameOrPid)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startWith({logo, eyes});

    ok({QStringLiteral("stop"), QStringLiteral("xlogo")});
    // T is the letter the kernel gives a stopped process. The letter is polled, so the test does
    // not depend on the stop having taken effect when the command returns.
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) == 'T'; }, 1000));
    // row() may have no value, so it is tested before its image is read.
    EXPECT_TRUE(waitFor([&] { return session.row(logo) && session.row(logo)->image == "stop"; },
                        kDisplayTickMs));
    EXPECT_EQ(stateListed(logo), QStringLiteral("stopped"));
    // Checked once the stop of xlogo has shown everywhere, so that a stray stop of xeyes has had
    // time to show too.
    EXPECT_NE(processStateLetter(eyes), 'T');

    ok({QStringLiteral("resume"), QStringLiteral("XLOGO")}); // case does not matter
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) != 'T'; }, 1000));
    EXPECT_TRUE(waitFor([&] { return session.row(logo) && session.row(logo)->image != "stop"; },
                        kDisplayTickMs));

    // Several at once, by pid and by name; a name given twice counts once.
    ok({QStringLiteral("stop"), QString::number(eyes), QStringLiteral("XLogo"),
        QStringLiteral("xlogo")});
    EXPECT_TRUE(waitFor(
        [&] { return processStateLetter(logo) == 'T' && processStateLetter(eyes) == 'T'; }, 1000));
    ok({QStringLiteral("resume"), QString::number(eyes), QString::number(logo)});
    EXPECT_TRUE(waitFor(
        [&] { return processStateLetter(logo) != 'T' && processStateLetter(eyes) != 'T'; }, 1000));

    ok({QStringLiteral("kill"), QStringLiteral("xeyes")});
    EXPECT_TRUE(waitFor([&] { return processGone(eyes); }, 1000));
    // value_or() turns a probe that gives no answer into a list of one entry. The check then
    // fails, where an empty default would pass as "no sheet".
    EXPECT_TRUE(session.probe(QStringLiteral("sheet")).value_or(QStringList{"?"}).isEmpty())
        << "nothing was asked";
    // The process is already gone here; its row may leave the list later, so this has a wait of
    // its own.
    EXPECT_TRUE(waitFor([&] { return stateListed(eyes).isEmpty(); }, 2000));
    EXPECT_FALSE(processGone(logo));
}

TEST_F(MarvaneCommandTest, ShowHideToggle)
{
    ASSERT_TRUE(session.start());
    // The steps below start from a shown window, so start-up has to be over first.
    ASSERT_TRUE(waitFor([&] { return visible(); }, 5000));
    struct Step {
        const char *verb;
        bool visible;
    };
    // The order matters, as toggle depends on the step before: hide leaves the window hidden, the
    // first toggle shows it, the second hides it, and show has a hidden window to bring back.
    for (const Step &s :
         {Step{"hide", false}, Step{"toggle", true}, Step{"toggle", false}, Step{"show", true}}) {
        SCOPED_TRACE(s.verb);
        ok({QLatin1String(s.verb)});
        EXPECT_TRUE(waitFor([&] { return visible() == s.visible; }, 2000));
    }
}

TEST_F(MarvaneCommandTest, BadArgumentsAndUnknownApplicationsExitWith2)
{
    // Two clients of one name make "xlogo" ambiguous. The error has to give both pids, which are
    // what the user can type instead.
    const pid_t logoA = client(QStringLiteral("xlogo"));
    const pid_t logoB = client(QStringLiteral("xlogo"));
    const pid_t sleeper = client(QStringLiteral(MARVANE_HELPERS_DIR "/idle_sleep"));
    startWith({logoA, logoB});

    struct Case {
        const char *name;
        QStringList args;
        QStringList mentions; // all in the one error line
    };
    const Case cases[] = {
        {"an unknown verb", {"frobnicate"}, {"frobnicate", "--help"}},
        {"a verb without applications", {"stop"}, {"stop"}},
        {"list with an argument", {"list", "xlogo"}, {"list"}},
        {"show with an argument", {"show", "now"}, {"show"}},
        {"an unknown name", {"stop", "nosuchapp"}, {"nosuchapp"}},
        {"a pid that is not listed",
         {"kill", QString::number(sleeper)},
         {QString::number(sleeper)}},
        {"a known name beside an unknown one", {"stop", "xlogo-not", "1"}, {"xlogo-not"}},
        {"an ambiguous name",
         {"stop", "xlogo"},
         {"xlogo", QString::number(logoA), QString::number(logoB)}},
        {"Marvane itself",
         {"stop", QString::number(session.pid())},
         {QString::number(session.pid())}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult r = session.command(c.args);
        EXPECT_EQ(r.exitCode, 2);
        const QStringList err = errorLines(r);
        ASSERT_EQ(err.size(), 1) << r.err.constData();
        for (const QString &m : c.mentions)
            EXPECT_TRUE(err.first().contains(m))
                << qPrintable(err.first()) << " lacks " << qPrintable(m);
        // Errors go to stderr only, so a script that reads the output gets nothing it could take
        // for a result.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.leftProcesses);
    }
    // Looked at after all the cases, so it covers them together: the ambiguous stop reached
    // neither xlogo, and the refused kill left the sleeper alone.
    for (pid_t p : {logoA, logoB, sleeper}) {
        EXPECT_NE(processStateLetter(p), 'T') << p << ": nothing was stopped";
        EXPECT_FALSE(processGone(p)) << p << ": nothing was killed";
    }
}

// No Marvane: a bus without one, a bus address that leads nowhere, no bus
// at all. Each verb says so in one line, exits 1, starts no Marvane and
// forks no watchdog.
TEST(MarvaneCommandWithoutMarvane, ExitsWith1AndStartsNothing)
{
    // A plain TEST has no fixture to prepare Qt, so this is done here before the bus is used.
    ensureQtApplication();
    ScratchDir home;
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    struct Case {
        const char *name;
        QString address;
    };
    const Case buses[] = {
        {"a bus without Marvane", bus.address()},
        {"a bus address nobody listens on",
         QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus-here")},
        {"no bus at all", QString()},
    };
    const QStringList verbs[] = {{"list"}, {"stop", "xlogo"}, {"kill", "4242"}, {"toggle"}};
    for (const Case &c : buses) {
        for (const QStringList &verb : verbs) {
            // Bus and verb both go into the trace, since one loop body serves all twelve pairs.
            SCOPED_TRACE(std::string(c.name) + ": " + verb.join(u' ').toStdString());
            const CommandResult r = runMarvaneCommand(verb, c.address, home.path());
            EXPECT_EQ(r.exitCode, 1);
            const QStringList err = errorLines(r);
            ASSERT_EQ(err.size(), 1) << r.err.constData();
            EXPECT_TRUE(err.first().contains(QStringLiteral("not running")))
                << qPrintable(err.first());
            EXPECT_FALSE(r.leftProcesses) << "a watchdog or a Marvane was started";
        }
    }
    // Asked once after all the runs: a Marvane started by any verb on the working bus and still
    // there would own the name.
    EXPECT_FALSE(bus.connection()
                     .interface()
                     ->isServiceRegistered(QStringLiteral("com.brindlemoor.Marvane"))
                     .value());
}

TEST(MarvaneCommandWithoutMarvane, HelpNamesEveryVerb)
{
    ScratchDir home;
    // The address is the one used above for no bus at all: the help has to come without a bus and
    // still exit with 0.
    const CommandResult r = runMarvaneCommand({QStringLiteral("--help")}, QString(), home.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_FALSE(r.leftProcesses);
    for (const char *verb : {"list", "stop", "resume", "kill", "show", "hide", "toggle", "--help"})
        EXPECT_TRUE(r.out.contains(verb)) << verb;
}
} // namespace
