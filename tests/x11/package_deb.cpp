// SPDX-License-Identifier: MIT
// The Debian package as `make package` makes it, made again here from the
// build's CPack configuration into a scratch folder: its control fields and
// file list, what lintian says of it, every program and library in it
// stripped and built hardened, then its bundle extracted (`dpkg-deb -x`)
// and run with its watchdog under the test's X server, away from the build
// tree.
#include "MarvaneVersion.h"
#include "support/MarvaneProcess.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// One line of `dpkg-deb --contents`: mode, path (without the leading "."),
// and the target of a link.
struct PackagedFile {
    // The mode is the ten-character string of the listing, whose first letter is the type: "-" for
    // a file, "d" for a folder, "l" for a link. linkTarget stays empty for anything that is not a
    // link.
    QString mode, path, linkTarget;
};

// Splits each line at runs of spaces and picks fields by position, so the column order given below
// is what it relies on. The entries keep the order of the listing.
QList<PackagedFile> parseContents(const QByteArray &listing)
{
    QList<PackagedFile> files;
    for (const QString &line : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts)) {
        // mode owner/group size date time ./path [-> target]
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        // The path is the sixth field, so a shorter line has nothing at f[5] and is passed over
        // before it is indexed.
        if (f.size() < 6)
            continue;
        // Dropping one character removes the leading dot: "./usr/bin/" becomes "/usr/bin/", and
        // the chop below makes it "/usr/bin". The root entry "./" becomes "/" and is kept that way
        // by the size test, as checkContents() looks for exactly that.
        PackagedFile file{f[0], f[5].mid(1), {}};
        // A link adds two fields, the arrow at f[6] and its target at f[7], hence at least eight.
        if (f.size() >= 8 && f[6] == QLatin1String("->"))
            file.linkTarget = f[7];
        if (file.path.endsWith(u'/') && file.path.size() > 1)
            file.path.chop(1);
        files.append(file);
    }
    return files;
}

// Builds the package once for the suite and leaves the path in deb, which the four check methods
// read. They are void methods because a failed ASSERT returns only from the function it stands in:
// a check that breaks off still lets the next ones run and report.
class PackageDeb : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ensureQtApplication();
        // Returning here leaves scratch null, and SetUp() takes that null to mean that the tools
        // are missing and the test is to be skipped. Once scratch is set, a missing package counts
        // as a failure instead.
        if (QStandardPaths::findExecutable(QStringLiteral("cpack")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            return;
        scratch = new ScratchDir;
        const QString out = scratch->path() + QStringLiteral("/out");
        // The whole result is kept, not just the exit code, so that SetUp() can print what cpack
        // wrote when no usable package came out.
        made = new ProgramRun(runProgram(
            QStringLiteral("cpack"),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
             QStringLiteral(MARVANE_BUNDLE_DIR "/../CPackConfig.cmake"), QStringLiteral("-B"), out},
            240000));
        const QStringList debs =
            QDir(out).entryList({QStringLiteral("marvane_*.deb")}, QDir::Files);
        // Exactly one match is accepted. With none, or with several to choose from, deb stays
        // empty and SetUp() fails.
        if (debs.size() == 1)
            deb = out + u'/' + debs.first();
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also suits a run whose setup returned early. The
        // pointers are reset because SetUp() judges by scratch: if the suite is run again in the
        // same process, a stale value would pass for a finished setup.
        delete made;
        made = nullptr;
        delete scratch;
        scratch = nullptr;
        deb.clear();
    }
    void SetUp() override
    {
        // This test must come first: without scratch there was no cpack run either, and the
        // message of the assertion below dereferences made.
        if (!scratch)
            GTEST_SKIP() << "cpack or dpkg-deb is missing (scripts/bootstrap installs them)";
        ASSERT_FALSE(deb.isEmpty()) << "cpack made no package:\n"
                                    << made->out.constData() << made->err.constData();
    }

    void checkContents();
    void checkLintian();
    void checkElfFiles();
    void runExtracted();

    // Static because gtest constructs a new fixture object for each test, while the package is
    // shared by the suite. The suite's setup allocates both objects and its teardown frees them.
    static ScratchDir *scratch;
    static ProgramRun *made;
    static QString deb;
};
ScratchDir *PackageDeb::scratch = nullptr;
ProgramRun *PackageDeb::made = nullptr;
QString PackageDeb::deb;

// Made once, the package is looked at whole and then run where extracted:
// cpack takes a while.
TEST_F(PackageDeb, IsCompleteCleanHardenedAndItsExtractedBundleRunsWithItsWatchdog)
{
    {
        // The braces end each trace with its check, so a failure carries only the label of the
        // step it came from.
        SCOPED_TRACE("control fields and file list");
        checkContents();
    }
    {
        SCOPED_TRACE("lintian");
        checkLintian();
    }
    {
        SCOPED_TRACE("programs and libraries");
        checkElfFiles();
    }
    // Only the last step needs a display. The checks above have already run by now, and a failure
    // they recorded still fails the test despite the skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "running the bundle needs an X server (run under scripts/run-under-x)";
    SCOPED_TRACE("the extracted bundle");
    runExtracted();
}

void PackageDeb::checkContents()
{
    // Asked for several fields, dpkg-deb prints each as "Name: value" on its own line. The newline
    // in the strings matched below therefore pins the end of the value: a package called
    // "marvane-data" would not pass for "marvane".
    const ProgramRun fields = runProgram(QStringLiteral("dpkg-deb"),
                                         {QStringLiteral("-f"), deb, QStringLiteral("Package"),
                                          QStringLiteral("Version"), QStringLiteral("Depends")});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.constData();
    const QString control = QString::fromUtf8(fields.out);
    EXPECT_TRUE(control.contains(QStringLiteral("Package: marvane\n"))) << qPrintable(control);
    EXPECT_TRUE(control.contains(QStringLiteral("Version: " MARVANE_VERSION_STRING "\n")))
        << qPrintable(control);
    // Computed from what the programs link; the framework is the bundle's own.
    for (const char *dependency : {"libc6", "libqt6widgets6", "libqt6dbus6", "libplist"})
        EXPECT_TRUE(control.contains(QLatin1String(dependency))) << dependency;
    EXPECT_FALSE(control.contains(QStringLiteral("OrbFramework")));

    const ProgramRun listing =
        runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.constData();
    const QList<PackagedFile> files = parseContents(listing.out);
    // Returns a pointer into files, which stays valid because the list is const, or null when the
    // package has no such path.
    auto find = [&](const QString &path) -> const PackagedFile * {
        for (const PackagedFile &f : files)
            if (f.path == path)
                return &f;
        return nullptr;
    };

    // The kind decides what is compared: 'x' expects mode 0755, 'f' expects 0644, and 'l' expects
    // a link with the given target. linkTarget is read for 'l' alone and is null elsewhere.
    struct Case {
        const char *path;
        char kind; // 'x' executable file, 'f' file, 'l' link
        const char *linkTarget;
    };
    // The command's link is relative: from /usr/bin, "../lib/Marvane.app" leads to
    // /usr/lib/Marvane.app. It therefore also resolves below a scratch root, which runExtracted()
    // depends on when it starts the program through this link.
    std::vector<Case> cases = {
        {"/usr/bin/marvane", 'l', "../lib/Marvane.app/Contents/bin/Marvane"},
        {"/usr/lib/Marvane.app/Contents/bin/Marvane", 'x', nullptr},
        {"/usr/lib/Marvane.app/Contents/Resources/Revivall", 'x', nullptr},
        {"/usr/lib/Marvane.app/Contents/Frameworks/OrbFramework/Resources/BrindlemoorSWUpdate", 'x',
         nullptr},
        // Mapped, never run.
        {"/usr/lib/Marvane.app/Contents/Frameworks/OrbFramework/libOrbFramework.so", 'f', nullptr},
        {"/usr/lib/Marvane.app/Contents/Info.plist", 'f', nullptr},
        {"/usr/lib/Marvane.app/Contents/Resources/marvane.svg", 'f', nullptr},
        {"/usr/lib/Marvane.app/Contents/Resources/marvaneFrozen.svg", 'f', nullptr},
        {"/usr/lib/Marvane.app/Contents/Frameworks/OrbFramework/Resources/KeyCodes.plist", 'f',
         nullptr},
        {"/usr/share/applications/marvane.desktop", 'f', nullptr},
        {"/usr/share/icons/hicolor/scalable/apps/marvane.svg", 'f', nullptr},
        {"/usr/share/metainfo/com.brindlemoor.marvane.metainfo.xml", 'f', nullptr},
        {"/usr/share/man/man1/marvane.1.gz", 'f', nullptr},
        {"/usr/share/bash-completion/completions/marvane", 'f', nullptr},
        {"/usr/share/dbus-1/interfaces/com.brindlemoor.Marvane.xml", 'f', nullptr},
        {"/usr/share/doc/marvane/copyright", 'f', nullptr},
        {"/usr/share/doc/marvane/changelog.gz", 'f', nullptr},
    };
    // Owns the bytes that Case::path points at for the icons, so it has to outlive cases; pointers
    // into temporaries would dangle. One argument fills both places of %1, so 16 gives
    // ".../16x16/apps/marvane.png".
    QList<QByteArray> icons;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icons.append(
            QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/marvane.png").arg(size).toUtf8());
    for (const QByteArray &icon : icons)
        cases.push_back({icon.constData(), 'f', nullptr});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const PackagedFile *f = find(QString::fromUtf8(c.path));
        // Fatal, since f is dereferenced right after. The first missing path thus ends this
        // method, before the sweep over the whole list below.
        ASSERT_NE(f, nullptr) << "missing from the package";
        switch (c.kind) {
        case 'l':
            // Only the type letter is checked, as the permission bits shown for a link say nothing
            // about access to its target.
            EXPECT_TRUE(f->mode.startsWith(u'l')) << qPrintable(f->mode);
            EXPECT_EQ(f->linkTarget, QString::fromUtf8(c.linkTarget));
            break;
        case 'x':
            EXPECT_TRUE(f->mode.startsWith(QStringLiteral("-rwxr-xr-x"))) << qPrintable(f->mode);
            break;
        default:
            EXPECT_TRUE(f->mode.startsWith(QStringLiteral("-rw-r--r--"))) << qPrintable(f->mode);
        }
    }
    // Nothing but /usr, and nothing of the test tree.
    for (const PackagedFile &f : files) {
        SCOPED_TRACE(qPrintable(f.path));
        // The bare "/" is the archive's root entry, which parseContents() keeps as it is.
        EXPECT_TRUE(f.path == QLatin1String("/") || f.path.startsWith(QStringLiteral("/usr")));
        EXPECT_FALSE(f.path.contains(QStringLiteral("probe")) ||
                     f.path.contains(QStringLiteral("helpers")) ||
                     f.path.contains(QStringLiteral("tests")));
    }
}

void PackageDeb::checkLintian()
{
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
        // Unlike a missing cpack, a missing lintian is a failure and not a skip. It is non-fatal,
        // so the checks after this one still run.
        ADD_FAILURE() << "lintian is missing (scripts/bootstrap installs it)";
        return;
    }
    // With --fail-on, both errors and warnings make lintian exit with a non-zero code, which the
    // first expectation catches. The loop after it then reports each offending line as a failure
    // of its own; lines with other prefixes, such as "I: ", pass.
    const ProgramRun r =
        runProgram(QStringLiteral("lintian"),
                   {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb}, 180000);
    // Overrides (usr/share/lintian/overrides/marvane) are for the bundle's
    // layout only; anything else lintian reports is to be fixed.
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(line.startsWith(QStringLiteral("E: ")) ||
                     line.startsWith(QStringLiteral("W: ")))
            << qPrintable(line);
}

void PackageDeb::checkElfFiles()
{
    ScratchDir here;
    const QString root = here.path() + QStringLiteral("/root");
    const ProgramRun extracted =
        runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err.constData();

    // Paths as installed, with the scratch root cut off, so they can be compared with the known
    // ones below and joined to root again later.
    QStringList elfs;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile f(path);
        // Files are recognized by their first four bytes and not by mode or name, because the
        // framework library is not marked executable. Links are left out, or the program would be
        // listed a second time as /usr/bin/marvane. The literal is in two pieces because a hex
        // escape takes every hex digit that follows, and the E of ELF is one.
        if (!it.fileInfo().isSymLink() && f.open(QIODevice::ReadOnly) &&
            f.read(4) == QByteArray("\x7f"
                                    "ELF"))
            elfs << path.mid(root.size());
    }
    // The directory walk promises no order; sorting keeps the output the same from run to run.
    elfs.sort();
    // The walk finds what is known to be there, so an empty walk cannot pass.
    for (const char *known : {"/usr/lib/Marvane.app/Contents/bin/Marvane",
                              "/usr/lib/Marvane.app/Contents/Resources/Revivall",
                              "/usr/lib/Marvane.app/Contents/Frameworks/OrbFramework/"
                              "Resources/BrindlemoorSWUpdate",
                              "/usr/lib/Marvane.app/Contents/Frameworks/OrbFramework/"
                              "libOrbFramework.so"})
        EXPECT_TRUE(elfs.contains(QLatin1String(known)))
            << known << " in " << qPrintable(elfs.join(u' '));

    const bool haveHardeningCheck =
        !QStandardPaths::findExecutable(QStringLiteral("hardening-check")).isEmpty();
    // Recorded once here and not for each file; the loop still checks that the files are stripped
    // when the tool is absent.
    EXPECT_TRUE(haveHardeningCheck) << "hardening-check is missing (scripts/bootstrap installs "
                                       "devscripts)";
    for (const QString &elf : elfs) {
        SCOPED_TRACE(qPrintable(elf));
        const QString path = root + elf;
        // No symbol table or debugging sections left behind.
        const ProgramRun sections = runProgram(QStringLiteral("readelf"),
                                               {QStringLiteral("-S"), QStringLiteral("-W"), path});
        ASSERT_EQ(sections.exitCode, 0) << sections.err.constData();
        // The prefix ".debug_" covers the whole family, such as .debug_info and .debug_line. The
        // dynamic symbol table is called .dynsym and does not match, so a stripped library that
        // still exports its symbols passes.
        EXPECT_FALSE(sections.out.contains(" .symtab ") || sections.out.contains(" .debug_"))
            << "not stripped";
        // Position independent, read-only relocations bound at start,
        // stack protector and fortified libc calls: each line says yes, or
        // that it does not apply. A program is marked control-flow
        // protected only when every object linked into it is, and Debian
        // 12's C start files are not, so that mark is not asked for.
        if (haveHardeningCheck) {
            const ProgramRun hardened =
                runProgram(QStringLiteral("hardening-check"),
                           {QStringLiteral("--nocfprotection"), path}, 60000);
            EXPECT_EQ(hardened.exitCode, 0) << hardened.out.constData() << hardened.err.constData();
        }
    }
}

void PackageDeb::runExtracted()
{
    // Declared before the process object below, so it is destroyed after it: the folder holding
    // the bundle and its configuration outlasts the object that runs from it.
    ScratchDir here;
    const QString root = here.path() + QStringLiteral("/root");
    const ProgramRun extracted =
        runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err.constData();

    // The command through its link.
    const ProgramRun version =
        runProgram(root + QStringLiteral("/usr/bin/marvane"), {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0) << version.err.constData();
    // Compared as a whole, newline included, so anything extra on standard output fails too.
    EXPECT_EQ(version.out, QByteArray("Marvane " MARVANE_VERSION_STRING " (build ") +
                               QByteArray::number(MARVANE_BUILD_NUMBER) + ")\n");

    const QString bundle = root + QStringLiteral("/usr/lib/Marvane.app");
    MarvaneProcess marvane(here.path() + QStringLiteral("/config"), bundle);
    ASSERT_TRUE(marvane.start());
    // The checks on /proc below need a process that is up with its libraries mapped, so a program
    // that never locks ends the method here.
    ASSERT_TRUE(marvane.waitUntilLocked(20000)) << marvane.standardError().constData();
    // Its own program, its own framework and its own watchdog, none of the
    // build tree's.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(marvane.pid())).canonicalFilePath(),
              QFileInfo(bundle + QStringLiteral("/Contents/bin/Marvane")).canonicalFilePath());
    // The maps file names every file mapped into the process, so one read shows both that the
    // extracted framework is loaded and that nothing comes from the build tree.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(marvane.pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains(
        QFileInfo(bundle + QStringLiteral("/Contents/Frameworks/OrbFramework/libOrbFramework.so"))
            .canonicalFilePath()
            .toLocal8Bit()));
    EXPECT_FALSE(mapped.contains(QByteArray(MARVANE_BUNDLE_DIR)));
    // The watchdog may appear a little later than the lock, hence the wait. It is fatal because
    // front() on an empty list is undefined.
    ASSERT_TRUE(waitFor([&] { return !marvane.watchdogs().empty(); }, 5000));
    const pid_t watchdog = marvane.watchdogs().front();
    EXPECT_EQ(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(watchdog)).canonicalFilePath(),
        QFileInfo(bundle + QStringLiteral("/Contents/Resources/Revivall")).canonicalFilePath());
    // Up and drawing: its window manager sees the corner image.
    EXPECT_TRUE(waitFor(
        [&] {
            // The exit code serves as the answer: the search succeeds once a window belonging to
            // this process exists, so it is repeated until then or until the time is up.
            return runProgram(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--pid"),
                               QString::number(marvane.pid())})
                       .exitCode == 0;
        },
        10000, 100));

    // Ending on SIGTERM is part of the test: the program has to exit and its watchdogs have to
    // follow.
    marvane.signal(SIGTERM);
    EXPECT_TRUE(marvane.waitForExit(10000));
    EXPECT_TRUE(marvane.waitForWatchdogsToEnd(15000));
    // Read after the program and its watchdogs have been waited for, so that messages written
    // during shutdown are searched as well.
    const QByteArray err = marvane.standardError();
    EXPECT_FALSE(err.contains("cannot") || err.contains("not found") || err.contains("missing"))
        << err.constData();
}

} // namespace
