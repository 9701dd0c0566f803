// SPDX-License-Identifier: MIT
// How the marvane verbs turn words into pids and rows into lines.
#include "Scripting/MarvaneCommandLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The names are chosen for the lookup rules: XTerm and xterm differ only in case, "Text Editor"
// holds a blank, and pid 400 has a name made of digits. The figures are zero because resolving
// words does not need them.
MarvaneApplicationList sampleList()
{
    return {
        {100, QStringLiteral("XLogo"), QStringLiteral("running"), 0.0, 0},
        {200, QStringLiteral("XTerm"), QStringLiteral("running"), 0.0, 0},
        {201, QStringLiteral("xterm"), QStringLiteral("stopped"), 0.0, 0},
        {300, QStringLiteral("Text Editor"), QStringLiteral("running"), 0.0, 0},
        {400, QStringLiteral("42"), QStringLiteral("running"), 0.0, 0},
    };
}

TEST(MarvaneResolveApplications, WordsBecomeListedPids)
{
    struct Case {
        const char *name;
        QStringList words;
        QList<int> pids;
        // Fragments the message has to contain, so its wording can change as long as it names the
        // word or the candidates.
        QStringList errorMentions; // empty: no error
    };
    // Words are resolved from left to right. In the repeat case 300 is taken, XLOGO adds 100, and
    // the later 100 and 300 name pids already present, which leaves {300, 100}. "42" is read as a
    // pid although an application has that name, while "-1" is looked up as a name because of its
    // sign. 99999999999 exceeds the int maximum of 2147483647 and must be refused, not cut down to
    // some other pid.
    const Case cases[] = {
        {"a name, case ignored", {"xlogo"}, {100}, {}},
        {"a pid", {"300"}, {300}, {}},
        {"a name with a blank", {"text editor"}, {300}, {}},
        {"order kept, repeats once", {"300", "XLOGO", "100", "300"}, {300, 100}, {}},
        {"a numeric word is a pid, not a name", {"42"}, {}, {"pid 42"}},
        {"an unlisted pid", {"999"}, {}, {"999"}},
        {"an unknown name", {"xeyes"}, {}, {"xeyes"}},
        {"a part of a name does not match", {"Text"}, {}, {"Text"}},
        {"ambiguous without regard to case",
         {"XTERM"},
         {},
         {"XTERM", "200 (XTerm)", "201 (xterm)"}},
        {"the first bad word ends it", {"xlogo", "nope", "zilch"}, {}, {"nope"}},
        {"a signed number is a name", {"-1"}, {}, {"\"-1\""}},
        {"a pid past the int range", {"99999999999"}, {}, {"99999999999"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MarvaneResolvedApplications r = MarvaneResolveApplications(c.words, sampleList());
        if (c.errorMentions.isEmpty()) {
            EXPECT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
            EXPECT_EQ(r.pids, c.pids);
        } else {
            // The message has to stay on one line, even for the ambiguous word that lists several
            // candidates.
            EXPECT_FALSE(r.error.contains(u'\n'));
            for (const QString &m : c.errorMentions)
                EXPECT_TRUE(r.error.contains(m))
                    << qPrintable(r.error) << " lacks " << qPrintable(m);
        }
    }
}

TEST(MarvaneListLine, NamesAreOneFieldOnOneLine)
{
    struct Case {
        const char *name;
        QString applicationName;
        QString line;
    };
    // Tabs separate the fields and a line end closes the record, so such a character in a name
    // becomes one blank each: "a\tb\nc\r" gives "a b c " with the last blank kept. The name "%1
    // %2" would be altered if the line were built by replacing placeholders one after another.
    const Case cases[] = {
        {"plain", QStringLiteral("XLogo"), QStringLiteral("7\tstopped\tXLogo\t12.5\t2048")},
        {"blanks kept", QStringLiteral("Text Editor"),
         QStringLiteral("7\tstopped\tText Editor\t12.5\t2048")},
        {"tab and line end", QStringLiteral("a\tb\nc\r"),
         QStringLiteral("7\tstopped\ta b c \t12.5\t2048")},
        {"unicode line separator", QStringLiteral("a\u2028b"),
         QStringLiteral("7\tstopped\ta b\t12.5\t2048")},
        {"placeholders stay text", QStringLiteral("%1 %2"),
         QStringLiteral("7\tstopped\t%1 %2\t12.5\t2048")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarvaneApplication a;
        a.pid = 7;
        a.state = QStringLiteral("stopped");
        a.name = c.applicationName;
        // 0.125 of a processor is 12.5 percent.
        a.processorShare = 0.125;
        // One byte short of 2049 KiB, so the expected 2048 shows that memory is rounded down.
        a.residentBytes = 2048 * 1024 + 1023;
        EXPECT_EQ(MarvaneListLine(a), c.line);
    }
}

// The figures of a line: a share as percent of one processor with one
// decimal (never negative or "nan"), memory in whole KiB; a process line
// names its application first.
TEST(MarvaneListLine, FiguresAndProcessLines)
{
    struct Case {
        const char *name;
        double share;
        quint64 bytes;
        QString figures;
    };
    // The share is relative to one processor, so 2.345 gives 234.5 and is not capped at 100. 10 <<
    // 20 bytes are 10 MiB, or 10240 KiB.
    const Case cases[] = {
        {"idle", 0.0, 0, QStringLiteral("0.0\t0")},
        {"several processors", 2.345, 10 << 20, QStringLiteral("234.5\t10240")},
        {"not a number", std::nan(""), 4096, QStringLiteral("0.0\t4")},
        {"negative", -0.5, 1024, QStringLiteral("0.0\t1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarvaneApplication a;
        a.pid = 7;
        a.state = QStringLiteral("running");
        a.name = QStringLiteral("App");
        a.processorShare = c.share;
        a.residentBytes = c.bytes;
        EXPECT_EQ(MarvaneListLine(a), QStringLiteral("7\trunning\tApp\t") + c.figures);
        // Uses the same share and bytes as the application above, so both kinds of line have to
        // format their figures alike. The tab in the name checks that process names are cleaned as
        // well.
        MarvaneFamilyProcess p;
        p.application = 7;
        p.pid = 9;
        p.state = QStringLiteral("stopped");
        p.name = QStringLiteral("worker\t1");
        p.processorShare = c.share;
        p.memoryBytes = c.bytes;
        EXPECT_EQ(MarvaneProcessLine(p), QStringLiteral("7\t9\tstopped\tworker 1\t") + c.figures);
    }
}
} // namespace

namespace {
TEST(MarvaneParseRuleSet, OptionsBecomeTheRuleDictionary)
{
    struct Case {
        const char *name;
        QStringList words;
        // Holds just the options that were given; one left out has no key here, not a default
        // value.
        QVariantMap values;
        const char *errorMentions; // null: no error
    };
    // Delays are stored in seconds and the breathing period in minutes, so 5m becomes 300 but
    // "--every 15m" stays 15. A limit of 0 or 100 is refused. 200h is 720000 s, more than the
    // 604800 s of a week, and a run of 120 s does not fit into a period of 60 s. "--freeze" is not
    // accepted as a short form of "--freeze-after".
    const Case cases[] = {
        {"freeze after minutes",
         {"XTerm", "--freeze-after", "5m"},
         {{"freezeAfterSeconds", 300}},
         nullptr},
        {"a bare number is minutes",
         {"XTerm", "--freeze-after", "2"},
         {{"freezeAfterSeconds", 120}},
         nullptr},
        {"seconds and hours",
         {"XTerm", "--freeze-after", "1h"},
         {{"freezeAfterSeconds", 3600}},
         nullptr},
        {"a limit with or without %",
         {"XTerm", "--limit", "20%", "--on-battery"},
         {{"limitPercent", 20}, {"onBatteryOnly", true}},
         nullptr},
        {"breathing",
         {"Mail", "--freeze-after", "30s", "--breathe", "10s", "--every", "15m"},
         {{"freezeAfterSeconds", 30}, {"breatheSeconds", 10}, {"breatheEveryMinutes", 15}},
         nullptr},
        {"a limit out of range", {"XTerm", "--limit", "100%"}, {}, "--limit"},
        {"a zero limit", {"XTerm", "--limit", "0"}, {}, "--limit"},
        {"a duration that is no duration", {"XTerm", "--freeze-after", "soon"}, {}, "soon"},
        {"a missing value", {"XTerm", "--freeze-after"}, {}, "needs a value"},
        {"an unknown option", {"XTerm", "--freeze", "5m"}, {}, "--freeze"},
        {"no application", {"--limit", "20"}, {}, "application"},
        {"nothing to do", {"XTerm", "--on-battery"}, {}, "--freeze-after or --limit"},
        {"breathe alone", {"XTerm", "--freeze-after", "1m", "--breathe", "5s"}, {}, "together"},
        {"breathe longer than its period",
         {"XTerm", "--freeze-after", "1m", "--breathe", "2m", "--every", "1m"},
         {},
         "--every"},
        {"more than a week", {"XTerm", "--freeze-after", "200h"}, {}, "week"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MarvaneRuleArguments a = MarvaneParseRuleSet(c.words);
        // After an error only the message is checked; the application and the values have no
        // expected content then.
        if (c.errorMentions) {
            EXPECT_TRUE(a.error.contains(QLatin1String(c.errorMentions))) << a.error.toStdString();
            continue;
        }
        EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        // In the accepted cases the application is the first word, ahead of the options.
        EXPECT_EQ(a.application, c.words.first());
        EXPECT_EQ(a.values, c.values);
    }
}

TEST(MarvaneRuleLine, SaysTheRuleAndWhyItWaits)
{
    // The line has three fields separated by tabs: the key, the parts of the rule joined by
    // commas, and the state with its reason in brackets. 90 seconds are not whole minutes and are
    // written as 90s.
    const QVariantMap rule{{"application", "XTerm"}, {"freezeAfterSeconds", 90},
                           {"limitPercent", 20},     {"onBatteryOnly", true},
                           {"state", "skipped"},     {"why", "playing sound"}};
    EXPECT_EQ(MarvaneRuleLine(rule),
              QStringLiteral("XTerm\tfreeze after 90s, limit 20%, on battery only\tskipped "
                             "(playing sound)"));
}
} // namespace
