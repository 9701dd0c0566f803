// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"
#include "support/QtTestApp.h"

#include "foundation/UserDefaults.h"
#include "workspace/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A scratch configuration folder for each test: the user's autostart folder
// is never read or written.
class LoginItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        ASSERT_TRUE(dir_.isValid());
        // Both variables are saved before anything changes them. PATH is altered by only one test,
        // but restoring it in TearDown() also covers a test that leaves early through an
        // assertion.
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        savedPath_ = qgetenv("PATH");
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        // Settings get a scratch file as well, so the tests leave the standard defaults alone.
        UserDefaults::resetStandardUserDefaults(dir_.filePath(QStringLiteral("defaults.conf")));
        self_ = QCoreApplication::applicationFilePath();
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", savedConfig_);
        qputenv("PATH", savedPath_);
        UserDefaults::resetStandardUserDefaults();
    }

    // Has to agree with the XDG_CONFIG_HOME value set in SetUp(), since the code under test finds
    // the folder through that variable.
    QString autostart() const { return dir_.filePath(QStringLiteral("config/autostart")); }

    // Creates the folder when needed, so callers may delete it first. The file is closed when f
    // goes out of scope, which puts the bytes on disk before the next call reads them. A failed
    // assertion leaves only this helper, not the calling test.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(autostart());
        QFile f(autostart() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Every file of the folder with its bytes.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        const QDir d(autostart());
        for (const QString &name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            files.insert(name, f.readAll());
        }
        return files;
    }

    // A link to this executable at `relative` inside the scratch folder.
    QString linkToSelf(const QString &relative) const
    {
        const QString link = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(link).absolutePath());
        // Assertions that return early work only in void functions, so this helper, which returns
        // a value, uses an expectation.
        EXPECT_TRUE(QFile::link(self_, link));
        return link;
    }

    // The extra bytes follow the Exec line. They can add a key to the same group, such as
    // Hidden=true, or open another group.
    static QByteArray entry(const QString &execValue, const QByteArray &extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=Someone\nExec=" + execValue.toUtf8() +
               "\n" + extra;
    }

    QTemporaryDir dir_;
    QByteArray savedConfig_, savedPath_;
    QString self_;
};

// Each row fills the folder, asks for the position of our entry and then removes it. Comparing the
// folder before and after shows that the query changes nothing and that the removal takes one file
// at most.
TEST_F(LoginItemsTest, FindsAndRemovesOnlyTheFirstMatchingEntry)
{
    struct Case {
        const char *name;
        // True matches by file name and ignores Exec; false matches by the program that Exec
        // starts and ignores the file name.
        bool byName;
        // file name -> contents; "SELF" in a contents stands for this
        // executable's path written as an Exec argument.
        QList<QPair<QString, QByteArray>> files;
        // The position among the .desktop files in name order, counting foreign ones. With
        // a-foreign.desktop at 0, b-mine.desktop is 1. A 0-notes.txt is not counted, so x.desktop
        // after it is 0.
        int index;
        const char *removed; // the one file that goes, when index >= 0
    };
    const QByteArray mine = entry(QStringLiteral("SELF"));
    const QByteArray otherCopy = entry(QStringLiteral("/opt/elsewhere/Marvane"));
    const QByteArray hiddenSelf = entry(QStringLiteral("SELF"), "Hidden=true\n");
    const QByteArray foreign = entry(QStringLiteral("xterm -e top"));
    // The duplicates row lists c.desktop before a.desktop on purpose: a.desktop must be the one
    // that goes, so name order decides and not the order of writing.
    const Case cases[] = {
        {"empty folder", false, {}, -1, ""},
        {"by path: ours under another name",
         false,
         {{"a-foreign.desktop", foreign}, {"b-mine.desktop", mine}},
         1,
         "b-mine.desktop"},
        {"by path: a marvane.desktop of another copy is not ours",
         false,
         {{"marvane.desktop", otherCopy}},
         -1,
         ""},
        {"by name: the file name counts, not Exec",
         true,
         {{"b-mine.desktop", mine}, {"marvane.desktop", otherCopy}},
         1,
         "marvane.desktop"},
        {"by name: hidden entry is absent", true, {{"marvane.desktop", hiddenSelf}}, -1, ""},
        {"by path: hidden entry is absent",
         false,
         {{"a.desktop", hiddenSelf}, {"marvane.desktop", foreign}},
         -1,
         ""},
        {"by path: duplicates, the first goes",
         false,
         {{"c.desktop", mine}, {"a.desktop", mine}},
         0,
         "a.desktop"},
        {"only .desktop files count",
         false,
         {{"0-notes.txt", mine}, {"x.desktop", mine}},
         0,
         "x.desktop"},
        {"another group's Exec is not the entry's",
         false,
         {{"a.desktop", foreign + "[Desktop Action Run]\nExec=SELF\n"}},
         -1,
         ""},
        {"env wrapper",
         false,
         {{"m.desktop", entry(QStringLiteral("env LANG=C SELF"))}},
         0,
         "m.desktop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row, since files left over from the row before would shift the
        // positions.
        QDir(autostart()).removeRecursively();
        QDir().mkpath(autostart());
        for (const auto &[name, bytes] : c.files) {
            QByteArray text = bytes;
            // The path is inserted as a quoted Exec argument, so the rows also hold when the test
            // program lies in a folder with blanks. The replacement covers the whole text: the
            // action group really does name this program, and only its group keeps it from
            // matching.
            write(name, text.replace("SELF", OrbExecArgumentForPath(self_).toUtf8()));
        }
        const auto before = snapshot();

        EXPECT_EQ(isThisAppAtLogin(c.byName), c.index);
        // The duplicates row also expects 1 here: two entries match, but one call removes only the
        // first.
        EXPECT_EQ(removeThisAppAtLogin(c.byName), c.index >= 0 ? 1 : 0);

        auto expected = before;
        expected.remove(QString::fromUtf8(c.removed));
        EXPECT_EQ(snapshot(), expected); // the others byte for byte
    }
}

TEST_F(LoginItemsTest, ExecProgramIsResolvedLikeTheSessionDoes)
{
    struct Case {
        const char *name;
        QString exec;
        bool ours;
    };
    // Links give each spelling a real file that leads back to this executable, so a match depends
    // on resolving the path and not on comparing text.
    const QString blanks = linkToSelf(QStringLiteral("with blank/it's \"the\" $app 100%"));
    const QString viaLink = linkToSelf(QStringLiteral("bin/marvane"));
    // The copy has the same bytes but its own path. It must not match, which shows that a program
    // is identified by location and not by content.
    QFile::copy(self_, dir_.filePath(QStringLiteral("copy")));
    // The scratch folder goes in front, so the bare name "marvane" finds the link made above even
    // if another program of that name is installed.
    qputenv("PATH", (dir_.filePath(QStringLiteral("bin")) + u':' + savedPath_).toLocal8Bit());
    // "bin/marvane" does exist below the scratch folder, but it is neither absolute nor a bare
    // name to look up in PATH, so it must not match.
    const Case cases[] = {
        {"path with blanks, quotes, $ and %", OrbExecArgumentForPath(blanks), true},
        {"a link to the executable", viaLink, true},
        {"a bare name found in PATH", QStringLiteral("marvane --quiet"), true},
        {"a bare name not in PATH", QStringLiteral("no-such-program-here"), false},
        {"a copy elsewhere is another program", dir_.filePath(QStringLiteral("copy")), false},
        {"a relative path", QStringLiteral("bin/marvane"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(autostart()).removeRecursively();
        write(QStringLiteral("entry.desktop"), entry(c.exec));
        // The folder holds a single entry, so the position is either 0 or -1.
        EXPECT_EQ(isThisAppAtLogin(false), c.ours ? 0 : -1);
    }
}

TEST_F(LoginItemsTest, InstallWritesOneEntryAndLeavesOtherFilesAlone)
{
    // Both ways of matching go through the same sequence: install twice, look up, remove twice.
    // The folder must end as it began.
    for (const bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "by name" : "by path");
        QDir(autostart()).removeRecursively();
        // The first neighbour sorts before our entry and moves it to position 1. The second is no
        // .desktop file and has to survive unread and unchanged.
        write(QStringLiteral("a-foreign.desktop"), entry(QStringLiteral("xterm")));
        write(QStringLiteral("z-notes.txt"), "not an entry\n");
        const auto foreign = snapshot();

        EXPECT_EQ(installThisAppAtLogin(false, byName), 1);
        EXPECT_EQ(isThisAppAtLogin(byName), 1); // after a-foreign.desktop
        // The second install replaces the entry instead of adding one. It passes a different hide
        // flag, so the content check below can tell which call wrote the file.
        EXPECT_EQ(installThisAppAtLogin(true, byName), 1);
        EXPECT_EQ(isThisAppAtLogin(byName), 1);

        auto files = snapshot();
        ASSERT_TRUE(files.contains(OrbLoginItemFileName()));
        // take() also removes our file from the map, so what remains can be compared directly with
        // the neighbours.
        EXPECT_EQ(files.take(OrbLoginItemFileName()), OrbLoginItemText(self_, true).toUtf8())
            << "the second call's hide flag";
        EXPECT_EQ(files, foreign);
        // Found both ways, whichever way it was installed.
        EXPECT_EQ(isThisAppAtLogin(!byName), 1);

        EXPECT_EQ(removeThisAppAtLogin(byName), 1);
        // Returning 0 the second time shows that the two installs left no duplicate behind.
        EXPECT_EQ(removeThisAppAtLogin(byName), 0);
        EXPECT_EQ(isThisAppAtLogin(byName), -1);
        EXPECT_EQ(snapshot(), foreign);
    }
}

TEST_F(LoginItemsTest, InstallCreatesTheFolderAndReplacesADeletedEntry)
{
    // Confirms the starting point: the installer has to create the folder itself.
    EXPECT_FALSE(QFileInfo::exists(autostart()));
    EXPECT_EQ(installThisAppAtLogin(false, true), 1);
    EXPECT_EQ(isThisAppAtLogin(true), 0);

    // A Hidden=true marvane.desktop is how a desktop switches an entry off;
    // switching opening at login on again replaces it.
    write(OrbLoginItemFileName(), entry(self_, "Hidden=true\n"));
    // The file exists, yet it counts as absent because it is hidden. The installer must not take
    // its presence for an installed entry.
    EXPECT_EQ(isThisAppAtLogin(true), -1);
    EXPECT_EQ(installThisAppAtLogin(false, true), 1);
    EXPECT_EQ(isThisAppAtLogin(true), 0);
    EXPECT_EQ(isThisAppAtLogin(false), 0);
}

// The entry must be read back as it was meant by every desktop, so the path
// survives the format's quoting and string escapes, and the file passes the
// reference validator.
TEST_F(LoginItemsTest, WrittenEntryIsValidAndRunsThePathAsGiven)
{
    // The result is empty when the tool is not found. The rows then still check parsing and the
    // path, and only the outside validation is left out.
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        std::fprintf(stderr, "desktop-file-validate is not installed: entries are not "
                             "validated (scripts/bootstrap installs it)\n");
    struct Case {
        const char *name;
        QString path;
    };
    // None of these paths has to exist, since the entry is only composed as text and read back.
    const Case cases[] = {
        {"plain", QStringLiteral("/usr/lib/Marvane.app/Contents/bin/Marvane")},
        {"blanks", QStringLiteral("/home/a b/My Apps/Marvane.app/Contents/bin/Marvane")},
        {"quotes, backslash, $, backtick", QStringLiteral("/tmp/it's \"x\" \\ $HOME `id`/Marvane")},
        {"percent", QStringLiteral("/tmp/100%/%f/Marvane")},
        {"reserved characters", QStringLiteral("/tmp/a&b;c|d<e>f~g*h?i#j(k)/Marvane")},
        {"line break and tab", QStringLiteral("/tmp/a\nb\tc/Marvane")},
        {"non-ASCII", QStringLiteral("/home/jos\u00e9/\u30de\u30eb/Marvane")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = OrbLoginItemText(c.path, false);
        const auto parsed = DesktopEntry::parse(text.toUtf8());
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_EQ(parsed->name, QStringLiteral("Marvane"));
        EXPECT_EQ(parsed->icon, QStringLiteral("marvane"));
        // Cuts out the raw value, still escaped: first everything after "Exec=", then up to the
        // end of that line. A line break in the path must therefore be escaped, or the value of
        // "/tmp/a\nb\tc/Marvane" would end after "/tmp/a".
        const QString execLine = text.section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0);
        EXPECT_EQ(OrbProgramOfExecValue(execLine), c.path) << execLine.toStdString();
        // Blanks inside the path must not split it into a program and arguments.
        EXPECT_FALSE(parsed->execHasArguments);

        if (validator.isEmpty())
            continue;
        QFile f(dir_.filePath(QStringLiteral("marvane.desktop")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        // The file is closed before the validator starts, because buffered bytes would not yet be
        // visible to another process.
        f.close();
        QProcess p;
        p.start(validator, {f.fileName()});
        // Without a finished process the exit code means nothing, so a timeout after ten seconds
        // ends the test.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
    // The line breaks on both sides make sure that the key stands on a line of its own with
    // exactly this value.
    EXPECT_TRUE(OrbLoginItemText(cases[0].path, true).contains(u"\nX-Marvane-Hide=true\n"));
    EXPECT_TRUE(OrbLoginItemText(cases[0].path, false).contains(u"\nX-Marvane-Hide=false\n"));
    EXPECT_TRUE(
        OrbLoginItemText(cases[0].path, false).contains(u"\nX-GNOME-Autostart-enabled=true\n"));
}

} // namespace
