// SPDX-License-Identifier: MIT
#include "Scripting/MarvaneCommandLine.h"

#include "MarvaneVersion.h"
#include "marvaneproxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {
// Names the private bus connection for Qt. runVerb opens it under this name and MarvaneCommandLine
// closes it under the same one, so both must keep using this constant.
const QString kConnectionName = QStringLiteral("marvane-command");
// In milliseconds, and set on the proxy, so it bounds each call by itself. A verb that first asks
// for the list and then acts can wait up to twice this long.
constexpr int kCallTimeoutMs = 10000;

// The message goes in as an argument and not as the format, so a percent sign in it (a limit, a
// name typed by the user) prints as it stands. The converted bytes are a temporary that lives
// until the call returns.
void printError(const QString &message)
{
    fprintf(stderr, "marvane: %s\n", message.toLocal8Bit().constData());
}

// Decides whether a word is read as a pid or as a name. A sign, a blank or a decimal point makes
// it no number, so "-5" is looked up as a name. The size of the number is not judged here: callers
// check the length or the result of the conversion.
bool isNumber(const QString &word)
{
    if (word.isEmpty())
        return false;
    // isDigit() also accepts the decimal digits of other scripts; the bound at 0x7f keeps only 0
    // to 9.
    for (QChar c : word)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    return true;
}

// The session bus as the user's desktop has it, never autolaunched: a
// bus started here would hold no Marvane anyway.
QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

// Prints the reason and turns a failed call into an exit code. Errors that Marvane itself names
// mean that the request was wrong and give 2; whatever else went wrong with the call gives 1.
int exitForError(const QDBusError &error)
{
    // Compared by name first, because Qt's error type has no values for a program's own error
    // names and the switch below could not tell them apart.
    const QString name = error.name();
    if (name == QLatin1String(kMarvaneErrorNotListed) ||
        name == QLatin1String(kMarvaneErrorTooMany) ||
        name == QLatin1String(kMarvaneErrorRefused) ||
        name == QLatin1String(kMarvaneErrorBadRule)) {
        printError(error.message());
        return kCommandBadArguments;
    }
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        printError(QStringLiteral("Marvane is not running"));
        break;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        printError(QStringLiteral("Marvane does not answer"));
        break;
    default:
        printError(QStringLiteral("Marvane refused: %1").arg(error.message()));
        break;
    }
    return kCommandNoMarvane;
}

// "30s", "5m", "2h", or a bare number of minutes, in seconds; -1 when
// it reads as none of them.
qint64 durationSeconds(const QString &text)
{
    // Works on a trimmed, lower-case copy, so " 5M " reads like "5m".
    QString t = text.trimmed().toLower();
    // Minutes are the default, which serves both the "m" suffix and a bare number: "5" and "5m"
    // both give 300.
    qint64 unit = 60;
    if (t.endsWith(u's'))
        unit = 1;
    else if (t.endsWith(u'h'))
        unit = 3600;
    // Takes off one suffix letter at most, so what is left of "5mm" or "1h30m" still holds a
    // letter and fails the number test.
    if (t.endsWith(u's') || t.endsWith(u'm') || t.endsWith(u'h'))
        t.chop(1);
    // Nine digits at most keep the product far inside 64 bits: 999999999 hours is about 3.6e12
    // seconds. A lone "m" leaves an empty string, which isNumber refuses. Zero passes here, and it
    // is the caller that turns it down.
    if (!isNumber(t) || t.size() > 9)
        return -1;
    return t.toLongLong() * unit;
}

// Uses the largest unit that divides the value exactly, so nothing is rounded: 7200 gives "2h",
// 5400 gives "90m" and 90 gives "90s". durationSeconds reads each of these back to the same
// number.
QString durationText(qint64 seconds)
{
    if (seconds % 3600 == 0)
        return QStringLiteral("%1h").arg(seconds / 3600);
    if (seconds % 60 == 0)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1s").arg(seconds);
}

// Relies on MarvaneCommandLine having checked the words already: what is neither "list" nor "set"
// is taken for "clear" with its one application. Each branch blocks until the reply or the
// timeout, since no event loop runs here.
int runRuleVerb(MarvaneProxy &marvane, const QStringList &words)
{
    const QString sub = words.value(0);
    if (sub == QLatin1String("list")) {
        QDBusPendingReply<QList<QVariantMap>> reply = marvane.RuleList();
        reply.waitForFinished();
        if (reply.isError())
            return exitForError(reply.error());
        // The whole listing is gathered first and written in one go, after the reply is known to
        // be good, so a failed call leaves standard output empty.
        QByteArray out;
        for (const QVariantMap &r : reply.value())
            out += MarvaneRuleLine(r).toLocal8Bit() + '\n';
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
        return kCommandDone;
    }
    if (sub == QLatin1String("set")) {
        // The same words were parsed once before the bus was opened and gave no error, so the
        // error field is not looked at again here.
        const MarvaneRuleArguments a = MarvaneParseRuleSet(words.mid(1));
        QDBusPendingReply<> reply = marvane.SetRule(a.application, a.values);
        reply.waitForFinished();
        return reply.isError() ? exitForError(reply.error()) : kCommandDone;
    }
    QDBusPendingReply<> reply = marvane.ClearRule(words.value(1));
    reply.waitForFinished();
    return reply.isError() ? exitForError(reply.error()) : kCommandDone;
}

// Goes from the bus address to the connection, to the check that Marvane owns its name, and only
// then to the call. The first three steps all end in exit code 1 when they fail. The verb and its
// words must have been checked before, because the last choices below fall through to a default.
int runVerb(const QString &verb, const QStringList &words)
{
    const QString address = sessionBusAddress();
    if (address.isEmpty()) {
        printError(QStringLiteral("Marvane is not running (no D-Bus session bus)"));
        return kCommandNoMarvane;
    }
    // A connection of its own, made from the address found above, instead of Qt's shared session
    // bus, which would do its own search for an address.
    QDBusConnection bus = QDBusConnection::connectToBus(address, kConnectionName);
    if (!bus.isConnected()) {
        printError(QStringLiteral("Marvane is not running (the session bus does not answer: %1)")
                       .arg(bus.lastError().message()));
        return kCommandNoMarvane;
    }
    // Asked first so that a call never goes to a name nobody owns.
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kMarvaneBusName)).value()) {
        printError(QStringLiteral("Marvane is not running"));
        return kCommandNoMarvane;
    }
    MarvaneProxy marvane(QString::fromLatin1(kMarvaneBusName),
                         QString::fromLatin1(kMarvaneObjectPath), bus);
    // Must come before the first call to have an effect on it. A call that runs out of time comes
    // back as an error that exitForError reports as no answer.
    marvane.setTimeout(kCallTimeoutMs);
    if (verb == QLatin1String("rule"))
        return runRuleVerb(marvane, words);

    // These three need no application, so they are done before the list is fetched.
    if (verb == QLatin1String("show") || verb == QLatin1String("hide") ||
        verb == QLatin1String("toggle")) {
        QDBusPendingReply<> reply = verb == QLatin1String("show")   ? marvane.Show()
                                    : verb == QLatin1String("hide") ? marvane.Hide()
                                                                    : marvane.Toggle();
        reply.waitForFinished();
        return reply.isError() ? exitForError(reply.error()) : kCommandDone;
    }

    // The same comparison as in MarvaneCommandLine: exactly this one word, so a plain "list" goes
    // on to the listing of applications below.
    if (verb == QLatin1String("list") && words == QStringList{QStringLiteral("--processes")}) {
        QDBusPendingReply<MarvaneFamilyProcessList> processes = marvane.ListProcesses();
        processes.waitForFinished();
        if (processes.isError())
            return exitForError(processes.error());
        QByteArray out;
        for (const MarvaneFamilyProcess &p : processes.value())
            out += MarvaneProcessLine(p).toLocal8Bit() + '\n';
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
        return kCommandDone;
    }

    // Reached by "list", "stop", "resume" and "kill". The last three need it too, to turn names
    // into pids and to check the pids given.
    QDBusPendingReply<MarvaneApplicationList> listed = marvane.List();
    listed.waitForFinished();
    if (listed.isError())
        return exitForError(listed.error());
    const MarvaneApplicationList list = listed.value();
    if (verb == QLatin1String("list")) {
        QByteArray out;
        for (const MarvaneApplication &a : list)
            out += MarvaneListLine(a).toLocal8Bit() + '\n';
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
        return kCommandDone;
    }

    // All words are resolved before anything is sent, so one bad word among several means that no
    // application is touched. Only "stop" lets unlisted pids through.
    const MarvaneResolvedApplications resolved =
        MarvaneResolveApplications(words, list, verb == QLatin1String("stop"));
    if (!resolved.error.isEmpty()) {
        printError(resolved.error);
        return kCommandBadArguments;
    }
    // One call carries all the pids. Whatever is neither "stop" nor "resume" ends in Kill, so a
    // new verb that takes applications needs its own case here before MarvaneCommandLine lets it
    // in.
    QDBusPendingReply<> reply = verb == QLatin1String("stop")     ? marvane.Stop(resolved.pids)
                                : verb == QLatin1String("resume") ? marvane.Resume(resolved.pids)
                                                                  : marvane.Kill(resolved.pids);
    reply.waitForFinished();
    return reply.isError() ? exitForError(reply.error()) : kCommandDone;
}
} // namespace

// The exit codes, the option names and the order of the columns are stated here in words, so a
// change to MarvaneCommandExit, MarvaneParseRuleSet or the line functions has to be repeated in
// this text.
QString MarvaneCommandUsage()
{
    return QStringLiteral(
        "Usage: marvane [COMMAND [APPLICATION...]]\n"
        "\n"
        "Without a command, starts Marvane. A command talks to the Marvane that runs\n"
        "(over D-Bus, com.brindlemoor.Marvane) and never starts one:\n"
        "\n"
        "  list                 the launched applications, one a line: pid, state\n"
        "                       (running or stopped), name, processor share (percent\n"
        "                       of one processor) and memory (KiB, proportional set\n"
        "                       size), separated by tabs; the figures are the whole\n"
        "                       application's, all the processes a stop freezes\n"
        "  list --processes     those processes, one a line: the application's pid,\n"
        "                       then the process's pid, state, name, share, memory\n"
        "  stop APPLICATION...  freeze the applications (SIGSTOP)\n"
        "  resume APPLICATION...\n"
        "                       let them run again (SIGCONT)\n"
        "  kill APPLICATION...  kill them (SIGKILL) without asking\n"
        "  show, hide, toggle   show, hide or toggle the process window\n"
        "  rule list            the automatic rules: application, rule and state\n"
        "  rule set APPLICATION [--freeze-after DURATION] [--limit PERCENT]\n"
        "           [--on-battery] [--breathe DURATION --every DURATION]\n"
        "                       freeze it once it has been in the background that\n"
        "                       long (30s, 5m, 1h), hold it to a share of one core\n"
        "                       while in the background, only on battery, letting\n"
        "                       a frozen one run for a moment now and then\n"
        "  rule clear APPLICATION\n"
        "                       remove its rule\n"
        "  --help               this text\n"
        "  --version            the version and build number\n"
        "\n"
        "An APPLICATION is a pid or a name of Marvane's list; names are compared\n"
        "without regard to case and must name exactly one application.\n"
        "\n"
        "Exit status: 0 done, 1 no Marvane runs, 2 bad arguments or an unknown\n"
        "application.\n");
}

namespace {
// Keeps one record on one line and its tabs in place: a name with a tab or a line end in it would
// shift the fields for a script that splits them. Works on its own copy and swaps character for
// character, so the length stays the same.
QString oneField(QString name)
{
    // The Unicode line and paragraph separators are not in the control category, so they are
    // tested by themselves.
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return name;
}

// Gives two fields with the tab between them, used by both kinds of line so that their figures
// look alike. A share of 0.253 and 1048576 bytes give "25.3" and "1024"; part of a KiB is dropped.
QString figures(double share, quint64 bytes)
{
    // A share that is not a number, infinite or negative prints as 0.0, so the column stays a
    // plain number.
    const double percent = std::isfinite(share) && share > 0.0 ? share * 100.0 : 0.0;
    return QStringLiteral("%1\t%2").arg(percent, 0, 'f', 1).arg(bytes / 1024);
}
} // namespace

// The last marker takes both figures, which makes five fields from four markers. The strings are
// put in by a single arg() call, so a name that itself holds something like "%4" is not taken for
// a marker.
QString MarvaneListLine(const MarvaneApplication &application)
{
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(application.pid)
        .arg(application.state, oneField(application.name),
             figures(application.processorShare, application.residentBytes));
}

// Six fields, with the application's pid in front so that a script can group the processes. As in
// MarvaneListLine, the texts go in together after the numbers, and a percent sign in a name stays
// as it is.
QString MarvaneProcessLine(const MarvaneFamilyProcess &process)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(process.application)
        .arg(process.pid)
        .arg(process.state, oneField(process.name),
             figures(process.processorShare, process.memoryBytes));
}

// Stops at the first word it cannot resolve. The pids found up to then stay in the result, so a
// caller has to look at the error before it uses them.
MarvaneResolvedApplications MarvaneResolveApplications(const QStringList &words,
                                                       const MarvaneApplicationList &list,
                                                       bool unlistedPidsToo)
{
    MarvaneResolvedApplications out;
    for (const QString &word : words) {
        int pid = 0;
        // A word of digits is only ever tried as a pid. An application whose name is all digits
        // therefore has to be given by its pid.
        if (isNumber(word)) {
            bool ok = false;
            // Fails for a number too large for an int, such as 99999999999, which then gets the
            // same message as a pid that is not listed.
            pid = word.toInt(&ok);
            const bool listed =
                ok && std::any_of(list.begin(), list.end(),
                                  [pid](const MarvaneApplication &a) { return a.pid == pid; });
            // Even when unlisted pids may pass, the number must have fitted an int and be above
            // zero, so "stop 0" is refused here and not sent.
            if (!listed && !(ok && pid > 0 && unlistedPidsToo)) {
                out.error =
                    QStringLiteral("no application with pid %1 in Marvane's list").arg(word);
                return out;
            }
        } else {
            // Points into the caller's list, which does not change during this function. All
            // matches are kept, not just the first, so that the message below can show what there
            // is to choose from.
            QList<const MarvaneApplication *> matches;
            for (const MarvaneApplication &a : list)
                if (a.name.compare(word, Qt::CaseInsensitive) == 0)
                    matches.append(&a);
            if (matches.isEmpty()) {
                out.error =
                    QStringLiteral("no application named \"%1\" in Marvane's list").arg(word);
                return out;
            }
            // Several applications of one name are never narrowed down by guessing; the message
            // gives each one's pid to use instead.
            if (matches.size() > 1) {
                QStringList candidates;
                for (const MarvaneApplication *a : matches)
                    candidates.append(QStringLiteral("%1 (%2)").arg(a->pid).arg(a->name));
                out.error = QStringLiteral("\"%1\" names %2 applications: %3; give a pid")
                                .arg(word)
                                .arg(matches.size())
                                .arg(candidates.join(QStringLiteral(", ")));
                return out;
            }
            pid = matches.first()->pid;
        }
        // Two words can mean one application: with an Editor of pid 4120 in the list, "editor 4120
        // EDITOR" gives the single pid 4120. The first mention sets the order.
        if (!out.pids.contains(pid))
            out.pids.append(pid);
    }
    return out;
}

// Judges the command line completely before it makes an application object or touches the bus, so
// help, version and usage errors also work where no session bus is there. Only a well-formed
// command gets as far as runVerb, which depends on that.
int MarvaneCommandLine(int argc, char *argv[])
{
    if (argc < 2)
        return -1;
    const QString verb = QString::fromLocal8Bit(argv[1]);
    QStringList words;
    for (int i = 2; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));

    // Answered before any other check, and words after it are ignored.
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") ||
        verb == QLatin1String("help")) {
        fputs(MarvaneCommandUsage().toLocal8Bit().constData(), stdout);
        return kCommandDone;
    }
    if (verb == QLatin1String("--version")) {
        printf("Marvane %s (build %d)\n", MARVANE_VERSION_STRING, MARVANE_BUILD_NUMBER);
        return kCommandDone;
    }
    const bool takesApplications = verb == QLatin1String("stop") ||
                                   verb == QLatin1String("resume") || verb == QLatin1String("kill");
    if (verb == QLatin1String("rule")) {
        // With no word after "rule" this is an empty string, which matches no subcommand and ends
        // in the message that lists them.
        const QString sub = words.value(0);
        QString problem;
        if (sub == QLatin1String("list")) {
            if (words.size() != 1)
                problem = QStringLiteral("rule list takes no arguments");
        } else if (sub == QLatin1String("set")) {
            // Parsed here only for its error; runRuleVerb parses the words again for the values.
            problem = MarvaneParseRuleSet(words.mid(1)).error;
        } else if (sub == QLatin1String("clear")) {
            if (words.size() != 2)
                problem = QStringLiteral("rule clear takes one application");
        } else {
            problem = QStringLiteral("rule takes list, set or clear");
        }
        if (!problem.isEmpty()) {
            printError(problem + QStringLiteral("; see marvane --help"));
            return kCommandBadArguments;
        }
    }
    const bool takesRules = verb == QLatin1String("rule");
    const bool takesNothing = verb == QLatin1String("list") || verb == QLatin1String("show") ||
                              verb == QLatin1String("hide") || verb == QLatin1String("toggle");
    if (!takesApplications && !takesNothing && !takesRules) {
        printError(QStringLiteral("unknown command \"%1\"; see marvane --help").arg(verb));
        return kCommandBadArguments;
    }
    // The one exception to "list" taking no arguments. It has to be the only word, so "list
    // --processes x" is still refused.
    const bool listsProcesses =
        verb == QLatin1String("list") && words == QStringList{QStringLiteral("--processes")};
    if (takesNothing && !words.isEmpty() && !listsProcesses) {
        printError(QStringLiteral("%1 takes no arguments; see marvane --help").arg(verb));
        return kCommandBadArguments;
    }
    if (takesApplications && words.isEmpty()) {
        printError(
            QStringLiteral("%1 needs at least one pid or name; see marvane --help").arg(verb));
        return kCommandBadArguments;
    }

    // Qt's D-Bus needs an application object; a core one needs no display.
    int qtArgc = 1;
    // Qt sees the program name alone, so it cannot take one of the command's words for an option
    // of its own. The count is held by reference, so it and the array must outlive the application
    // object.
    char *qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    // Has to come before the first call, as Qt can read the list structures out of a reply only
    // once their types are registered.
    registerMarvaneScriptingTypes();
    const int code = runVerb(verb, words);
    // Comes after runVerb has returned, when its proxy is gone, and while the application object
    // still exists. A named connection stays open in Qt until it is closed by name.
    QDBusConnection::disconnectFromBus(kConnectionName);
    return code;
}

// Checks everything that can be judged without Marvane, so mistakes are told in terms of the
// options typed. On an error the values read so far remain in the result and must not be used. An
// option given twice keeps its last value.
MarvaneRuleArguments MarvaneParseRuleSet(const QStringList &words)
{
    MarvaneRuleArguments a;
    if (words.isEmpty() || words.first().startsWith(QLatin1String("--"))) {
        a.error = QStringLiteral("rule set needs an application first");
        return a;
    }
    a.application = words.first();
    // -1 stands for not given. Zero is refused as a duration further down, so a value above zero
    // means that the option was there.
    qint64 breathe = -1, every = -1;
    for (int i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (w == QLatin1String("--on-battery")) {
            a.values.insert(QStringLiteral("onBatteryOnly"), true);
            continue;
        }
        const bool takesValue = w == QLatin1String("--freeze-after") ||
                                w == QLatin1String("--limit") || w == QLatin1String("--breathe") ||
                                w == QLatin1String("--every");
        if (!takesValue) {
            a.error = QStringLiteral("unknown option \"%1\"").arg(w);
            return a;
        }
        if (i + 1 >= words.size()) {
            a.error = QStringLiteral("%1 needs a value").arg(w);
            return a;
        }
        // Moves the loop past the value as well. The next word is taken whatever it looks like: in
        // "--limit --on-battery" the second word is read as the share and refused as no number.
        const QString v = words.at(++i);
        if (w == QLatin1String("--limit")) {
            QString n = v.trimmed();
            if (n.endsWith(u'%'))
                n.chop(1);
            // At most three digits, so the conversion cannot overflow. "20%" and "20" both give
            // 20; "0", "100" and "12.5" are refused.
            if (!isNumber(n) || n.size() > 3 || n.toInt() < 1 || n.toInt() > 99) {
                a.error = QStringLiteral("--limit takes a share from 1% to 99%, not \"") + v +
                          QStringLiteral("\"");
                return a;
            }
            a.values.insert(QStringLiteral("limitPercent"), n.toInt());
            continue;
        }
        const qint64 s = durationSeconds(v);
        // Catches both the -1 of an unreadable duration and a plain zero such as "0m".
        if (s <= 0) {
            a.error =
                QStringLiteral("%1 takes a duration such as 30s, 5m or 1h, not \"%2\"").arg(w, v);
            return a;
        }
        if (w == QLatin1String("--freeze-after")) {
            // The limit is 604800 seconds, so "168h" passes and "169h" does not. It also makes the
            // narrowing to int below exact.
            if (s > 7 * 24 * 3600) {
                a.error = QStringLiteral("--freeze-after is at most a week");
                return a;
            }
            a.values.insert(QStringLiteral("freezeAfterSeconds"), int(s));
        } else if (w == QLatin1String("--breathe")) {
            breathe = s;
        } else {
            every = s;
        }
    }
    // True when just one of the two was given, in either order. It can be told only after the
    // loop, when all options have been read.
    if ((breathe > 0) != (every > 0)) {
        a.error = QStringLiteral("--breathe and --every go together");
        return a;
    }
    if (breathe > 0) {
        // The interval is sent in minutes, so "--every 90s" is refused instead of rounded.
        // "--breathe 30s --every 10m" passes and is sent as 30 and 10; "--breathe 1m --every 1m"
        // fails because the application would never be frozen in between.
        if (every % 60 != 0 || every / 60 > 24 * 60 || breathe > 3600 || breathe >= every) {
            a.error = QStringLiteral("--every takes whole minutes up to a day, and --breathe "
                                     "less than that and at most an hour");
            return a;
        }
        a.values.insert(QStringLiteral("breatheSeconds"), int(breathe));
        a.values.insert(QStringLiteral("breatheEveryMinutes"), int(every / 60));
    }
    // --on-battery and --breathe only qualify a rule, so one of the two real actions has to be
    // there.
    const bool freezes = a.values.contains(QStringLiteral("freezeAfterSeconds"));
    if (!freezes && !a.values.contains(QStringLiteral("limitPercent"))) {
        a.error = QStringLiteral("rule set needs --freeze-after or --limit (rule clear removes "
                                 "a rule)");
        return a;
    }
    // Breathing lets a frozen application run for a moment, so it has no meaning beside --limit
    // alone.
    if (breathe > 0 && !freezes) {
        a.error = QStringLiteral("--breathe needs --freeze-after");
        return a;
    }
    return a;
}

// Only the parts that the dictionary holds are named. Freezing after 300 seconds with breathing of
// 30 seconds every 10 minutes gives "freeze after 5m, breathe 30s every 10m".
QString MarvaneRuleLine(const QVariantMap &rule)
{
    // A key that is missing reads as 0, so the callers test for the key first where its absence
    // matters.
    const auto number = [&](const char *key) {
        return rule.value(QLatin1String(key)).toLongLong();
    };
    QStringList what;
    if (rule.contains(QStringLiteral("freezeAfterSeconds")))
        what << QStringLiteral("freeze after ") + durationText(number("freezeAfterSeconds"));
    if (rule.contains(QStringLiteral("limitPercent")))
        what << QStringLiteral("limit %1%").arg(number("limitPercent"));
    // The interval comes in minutes and durationText takes seconds, hence the factor of 60.
    if (rule.contains(QStringLiteral("breatheSeconds")))
        what << QStringLiteral("breathe %1 every %2")
                    .arg(durationText(number("breatheSeconds")),
                         durationText(number("breatheEveryMinutes") * 60));
    if (rule.value(QStringLiteral("onBatteryOnly")).toBool())
        what << QStringLiteral("on battery only");
    QString state = rule.value(QStringLiteral("state")).toString();
    const QString why = rule.value(QStringLiteral("why")).toString();
    // The reason is added only for a skipped rule, as in "skipped (reason)"; with other states it
    // is left out.
    if (!why.isEmpty() && state == QLatin1String("skipped"))
        state += QStringLiteral(" (%1)").arg(why);
    QString app = rule.value(QStringLiteral("application")).toString();
    // A tab in the application's id would look like the start of the next field.
    for (QChar &c : app)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return QStringLiteral("%1\t%2\t%3").arg(app, what.join(QStringLiteral(", ")), state);
}
