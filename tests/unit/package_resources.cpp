// SPDX-License-Identifier: MIT
// What the package puts beside the bundle, checked as the desktop's own tools
// read it: the manual page as man renders it, the bash completion as bash
// runs it, the AppStream data and the desktop entry through their
// validators, and the version the command prints.
#include "MarvaneVersion.h"
#include "Scripting/MarvaneCommandLine.h"
#include "foundation/Bundle.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The source tree's own copies, as opposed to kShare, which holds what the build produced from
// them.
const QString kSource = QStringLiteral(MARVANE_SOURCE_DIR "/resources");
// The build's share/ folder, laid out as installed.
const QString kShare = QStringLiteral(MARVANE_BUNDLE_DIR "/../share");

// Renders a page with the width, pager and locale fixed, so the text does not depend on the
// settings of whoever runs the test and two renderings can be compared byte for byte. The -l
// option takes a file path instead of a page name, and --warnings makes groff's complaints appear
// on the error stream.
ProgramRun renderManPage(const QString &path)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return runProgram(QStringLiteral("man"),
                      {QStringLiteral("--warnings"), QStringLiteral("-l"), path}, 20000, env);
}

// The verbs `marvane --help` lists, read from its own text.
QStringList helpVerbs()
{
    QStringList verbs;
    // Exactly two blanks and then lowercase letters or hyphens at the start of a line: "  stop
    // NAME" yields "stop", and "  --help" yields "--help". A line indented deeper has a blank in
    // third place and does not match.
    const QRegularExpression item(QStringLiteral("^  ([a-z-]+)"),
                                  QRegularExpression::MultilineOption);
    for (auto it = item.globalMatch(MarvaneCommandUsage()); it.hasNext();)
        verbs << it.next().captured(1);
    return verbs;
}

} // namespace

TEST(PackageManPage, RendersWithoutWarningsAndNamesEveryVerb)
{
    // A machine without man skips the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        GTEST_SKIP() << "man is not installed (scripts/bootstrap installs man-db)";
    const ProgramRun source = renderManPage(kSource + QStringLiteral("/man/marvane.1"));
    // Fatal, because the checks that follow search the rendered text and would only repeat this
    // failure.
    ASSERT_EQ(source.exitCode, 0) << source.err.constData();
    EXPECT_EQ(source.err, QByteArray()) << "groff warnings";
    const QString page = QString::fromUtf8(source.out);
    // Headings have to begin in the first column, so the same word inside indented body text does
    // not count.
    for (const char *section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS", "FILES", "ENVIRONMENT"})
        EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("^%1$").arg(section),
                                                     QRegularExpression::MultilineOption)))
            << section;
    const QStringList verbs = helpVerbs();
    // Guards the loop below: if the help text changed its layout and the pattern found nothing,
    // there would be no verbs to check and the loop would pass without testing.
    ASSERT_GE(verbs.size(), 6) << qPrintable(MarvaneCommandUsage());
    // A verb must begin a line or follow a blank, comma or bar, and must end at a word boundary,
    // so "shown" does not pass for "show". Escaping makes the verb match literally.
    for (const QString &verb : verbs)
        EXPECT_TRUE(page.contains(QRegularExpression(
            QStringLiteral("(^|[ ,|])%1\\b").arg(QRegularExpression::escape(verb)),
            QRegularExpression::MultilineOption)))
            << qPrintable(verb) << " is in --help but not in the manual page";
    // The exit codes the command uses.
    for (int code : {kCommandDone, kCommandNoMarvane, kCommandBadArguments})
        EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("^ +%1\\s").arg(code),
                                                     QRegularExpression::MultilineOption)))
            << code;

    // The compressed copy that is installed reads the same.
    const ProgramRun installed = renderManPage(kShare + QStringLiteral("/man/man1/marvane.1.gz"));
    EXPECT_EQ(installed.exitCode, 0) << installed.err.constData();
    EXPECT_EQ(installed.out, source.out);
}

// The metadata comes from the build's share folder and the desktop entry from the source tree.
// Each validator is optional on its own: a missing one drops its row, and the test is skipped only
// when both are missing.
TEST(PackageMetadata, DesktopFilesPassTheirValidators)
{
    struct Case {
        const char *name;
        QString tool;
        QStringList args;
    };
    const QString metainfo =
        kShare + QStringLiteral("/metainfo/com.brindlemoor.marvane.metainfo.xml");
    const Case cases[] = {
        {"AppStream data",
         QStringLiteral("appstreamcli"),
         {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}},
        {"desktop entry",
         QStringLiteral("desktop-file-validate"),
         {kSource + QStringLiteral("/marvane.desktop")}},
    };
    // Counts the rows that really ran, so that a machine with neither tool reports a skip and not
    // a pass.
    int validated = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (QStandardPaths::findExecutable(c.tool).isEmpty())
            continue; // said below when nothing could be checked
        const ProgramRun r = runProgram(c.tool, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
        // appstreamcli passes data with warnings; none is expected.
        EXPECT_FALSE(r.out.contains("W:") || r.out.contains("E:")) << r.out.constData();
        ++validated;
    }
    // The skip leaves the test at once, so without a validator the placeholder and release checks
    // below do not run either.
    if (validated == 0)
        GTEST_SKIP() << "neither appstreamcli nor desktop-file-validate is installed";

    // The build filled in every placeholder, the release from the version.
    QFile f(metainfo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    // An at sign anywhere counts as a placeholder left over. The metadata can therefore not
    // contain one for another purpose, such as an e-mail address.
    EXPECT_FALSE(xml.contains('@')) << xml.constData();
    // The macro is a string literal joined to its neighbours at compile time, so the search is for
    // the whole opening of the release element with the build's version in it.
    EXPECT_TRUE(xml.contains("<release version=\"" MARVANE_VERSION_STRING "\""));
}

TEST(PackageVersion, VersionLineComesFromTheBuildsOneVersion)
{
    ScratchDir home;
    const CommandResult r =
        runMarvaneCommand({QStringLiteral("--version")}, QString(), home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_FALSE(r.leftProcesses) << "--version started something";
    // The same version Info.plist carries.
    const QString plistVersion = Bundle(QStringLiteral(MARVANE_BUNDLE_DIR))
                                     .objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"))
                                     .toString();
    // A missing or empty key stops here with a clear message instead of showing up as a mismatch
    // in the printed line.
    ASSERT_FALSE(plistVersion.isEmpty());
    EXPECT_EQ(
        QString::fromLocal8Bit(r.out),
        QStringLiteral("Marvane %1 (build %2)\n").arg(plistVersion).arg(MARVANE_BUILD_NUMBER));
}

// The menu's "Marvane Web Site" and "E-mail the Developer…" reach what the
// packager set: neither is missing or empty in the built Info.plist.
TEST(PackageInfoPlist, NamesThePackagersWebSiteAndFeedbackAddress)
{
    // The two values sit at different depths: the web site is a top-level key, the feedback
    // address an entry of the OrbApp dictionary. If that dictionary is missing, toMap() gives an
    // empty map and value() an invalid QVariant, which the type check in the loop reports.
    Bundle bundle(QStringLiteral(MARVANE_BUNDLE_DIR));
    struct Case {
        const char *name;
        QVariant value;
        QString configured;
    };
    const Case cases[] = {
        {"MarvaneWebSite", bundle.objectForInfoDictionaryKey(QStringLiteral("MarvaneWebSite")),
         QStringLiteral(MARVANE_HOMEPAGE_URL)},
        {"OrbApp Feedback Email",
         bundle.objectForInfoDictionaryKey(QStringLiteral("OrbApp"))
             .toMap()
             .value(QStringLiteral("Feedback Email")),
         QStringLiteral(MARVANE_FEEDBACK_EMAIL)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because an empty setting would equal an empty plist entry, and the row would pass
        // with nothing to reach.
        ASSERT_FALSE(c.configured.isEmpty()) << "the build's default is a value";
        ASSERT_EQ(c.value.typeId(), QMetaType::QString);
        EXPECT_EQ(c.value.toString(), c.configured);
    }
}

// The completion as bash runs it, with `marvane list` answered by a stand-in
// program at the path the command line names.
class PackageCompletion : public ::testing::Test
{
protected:
    // Prepares one live process and two small command programs: one answers list with five
    // applications, the other fails as if nothing were running. The tests choose between them by
    // the path they pass to complete().
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
            GTEST_SKIP() << "bash is not installed";
        // A stand-in for the running Marvane, which lists itself: a program
        // at the place of Marvane's in a bundle.
        const QString self = dir.path() + QStringLiteral("/Marvane.app/Contents/bin/Marvane");
        QDir().mkpath(QFileInfo(self).path());
        ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), self));
        marvanePid = spawnProcess(self, {QStringLiteral("60")});
        ASSERT_GT(marvanePid, 0);
        // Lines as `marvane list` writes them: the figures follow the name.
        writeProgram(QStringLiteral("/marvane"),
                     "#!/bin/sh\n"
                     "[ \"$*\" = list ] || exit 2\n"
                     "printf '11\\trunning\\txlogo\\t0.0\\t812\\n'\n"
                     "printf '12\\trunning\\tText Editor\\t3.5\\t20480\\n'\n"
                     "printf '13\\tstopped\\tXTerm\\t0.0\\t4096\\n'\n"
                     "printf \"14\\trunning\\tBob's Game\\t97.0\\t1\\n\"\n"
                     "printf '" +
                         QByteArray::number(marvanePid) +
                         "\\trunning\\tMarvane\\t0.1\\t30000\\n'\n");
        // Writes to the error stream and fails, which lets the last check see that the completion
        // passes neither text nor names on.
        writeProgram(QStringLiteral("/gone/marvane"),
                     "#!/bin/sh\necho 'marvane: Marvane is not running' >&2\nexit 1\n");
    }
    // Creates the parent folder when needed, as for /gone, and makes the script executable for its
    // owner. A failed open returns from this helper only; SetUp carries on.
    void writeProgram(const QString &relative, const QByteArray &text)
    {
        const QString path = dir.path() + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closed before it can be run, so the script is completely written by then.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // COMPREPLY after completing the last of `words`.
    QStringList complete(const QString &program, const QStringList &words)
    {
        // The first argument is the completion file; once it is sourced and shifted away, the rest
        // become COMP_WORDS and the index of the last one COMP_CWORD. For the words "stop" and ""
        // the array is the program, "stop" and "", and the index is 2, so the empty word is the
        // one completed.
        QString script = QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                                        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _marvane; "
                                        "printf '%s\\n' \"${COMPREPLY[@]}\"");
        // The two options keep the user's own start files out of the result. The word right after
        // the script becomes $0, which is why the completion file arrives as $1.
        QStringList args{QStringLiteral("--norc"),
                         QStringLiteral("--noprofile"),
                         QStringLiteral("-c"),
                         script,
                         QStringLiteral("bash"),
                         kSource + QStringLiteral("/bash-completion/marvane"),
                         program};
        args += words;
        const ProgramRun r = runProgram(QStringLiteral("bash"), args);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
        // With an empty COMPREPLY, printf still prints one bare line end; skipping empty parts
        // turns that into an empty list. Sorting makes the order of the offers irrelevant, but
        // expected lists must be written in sorted order, capitals before small letters.
        QStringList out = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        out.sort();
        return out;
    }

    void TearDown() override
    {
        // TearDown also runs after SetUp skipped or failed early, when the pid is still -1. To the
        // POSIX kill call -1 means every process the caller may signal, so it must not get that
        // far.
        if (marvanePid > 0)
            killAndReap(marvanePid);
    }

    ScratchDir dir;
    pid_t marvanePid = -1;
};

TEST_F(PackageCompletion, CompletesVerbsAndTheNamesMarvaneLists)
{
    struct Case {
        const char *name;
        QStringList words; // after the program; the last is being completed
        QStringList expected;
    };
    const Case cases[] = {
        {"every verb",
         {""},
         {"--help", "--version", "hide", "kill", "list", "resume", "rule", "show", "stop",
          "toggle"}},
        {"verbs by prefix", {"s"}, {"show", "stop"}},
        {"stop offers the running ones, quoted for the line",
         {"stop", ""},
         {"Bob\\'s\\ Game", "Text\\ Editor", "xlogo"}},
        {"resume offers the stopped ones", {"resume", ""}, {"XTerm"}},
        {"kill offers all by prefix", {"kill", "X"}, {"XTerm"}},
        {"stop never offers Marvane itself", {"stop", "M"}, {}},
        {"kill offers Marvane too", {"kill", "M"}, {"Marvane"}},
        {"a prefix with an escaped blank", {"kill", "Text\\ E"}, {"Text\\ Editor"}},
        {"inside a quote the user opened", {"kill", "'Te"}, {"Text Editor"}},
        {"inside a double quote", {"stop", "\"Bob"}, {"Bob's Game"}},
        {"a later word still offers names", {"stop", "xlogo", "T"}, {"Text\\ Editor"}},
        {"list offers its one option", {"list", ""}, {"--processes"}},
        {"list takes nothing after it", {"list", "--processes", ""}, {}},
        {"verbs without applications offer nothing", {"show", ""}, {}},
        {"an unknown verb offers nothing", {"freeze", ""}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(complete(dir.path() + QStringLiteral("/marvane"), c.words), c.expected);
    }
    // No Marvane runs: no names, and nothing on the terminal.
    EXPECT_EQ(complete(dir.path() + QStringLiteral("/gone/marvane"), {"stop", ""}), QStringList());
}
