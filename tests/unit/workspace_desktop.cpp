// SPDX-License-Identifier: MIT
// Desktop entries: what a .desktop file says, and which entry names a window
// or a program.
#include "support/ProcessHelpers.h"
#include "support/ScopedEnvironment.h"
#include "workspace/DesktopEntry.h"
#include "workspace/DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntryParse, ReadsTheMainGroupOnly)
{
    // The action group at the end has a Name and an Exec of its own. A parser that read on past
    // the main group would end up with "New Window" and "other".
    const QByteArray text = "# comment\n"
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Text Editor\n"
                            "Name[de]=Texteditor\n"
                            "Exec=\"/opt/My Editor/bin/edit\" --new %U\n"
                            "Icon=accessories-text-editor\n"
                            "StartupWMClass=MyEdit\n"
                            "NoDisplay=true\n"
                            "\n"
                            "[Desktop Action window]\n"
                            "Name=New Window\n"
                            "Exec=other --window\n";
    // No locale candidates are passed, so the German name is left aside and the plain one is used.
    std::optional<DesktopEntry> e = DesktopEntry::parse(text, QStringLiteral("edit.desktop"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, QStringLiteral("edit.desktop"));
    EXPECT_EQ(e->name, QStringLiteral("Text Editor"));
    // The quotes go but the space inside them stays, so the path is not cut at "/opt/My". The
    // option and the field code after it are dropped.
    EXPECT_EQ(e->program, QStringLiteral("/opt/My Editor/bin/edit"));
    EXPECT_EQ(e->icon, QStringLiteral("accessories-text-editor"));
    EXPECT_EQ(e->startupWMClass, QStringLiteral("MyEdit"));
    // An entry hidden from the menus is still parsed and only marked, unlike one with Hidden=true,
    // which the next test expects to be refused.
    EXPECT_TRUE(e->noDisplay);
}

TEST(DesktopEntryParse, RejectsFilesThatDescribeNoUsableApplication)
{
    // Apart from the empty text, each sample fails for one reason: no group header, another type,
    // Hidden, no name, no Exec, an env line that starts no program, or the wrong group. The
    // missing Type= in several of them is not the reason, since the escape test below parses an
    // entry without one.
    const QList<QByteArray> rejected{
        "",
        "Name=No group\nExec=prog\n",
        "[Desktop Entry]\nType=Link\nName=Web\nURL=http://example.org\n",
        "[Desktop Entry]\nName=Deleted\nExec=prog\nHidden=true\n",
        "[Desktop Entry]\nExec=prog\n",
        "[Desktop Entry]\nName=No exec\n",
        "[Desktop Entry]\nName=Only env\nExec=env FOO=1\n",
        "[Other]\nName=Wrong group\nExec=prog\n",
    };
    for (const QByteArray &text : rejected)
        EXPECT_FALSE(DesktopEntry::parse(text)) << text.constData();
}

TEST(DesktopEntryParse, ProgramOfExec)
{
    // The first word is the program, once leading blanks, quotes and an env prefix are gone. After
    // env, assignments are skipped, and so is an option with its value: in "env -u FOO prog" FOO
    // belongs to -u, which leaves prog. Inside quotes a backslash and a quote stand for the quote
    // alone, and %% stands for one percent sign.
    const QList<std::pair<QString, QString>> cases{
        {"xterm", "xterm"},
        {"  firefox %u", "firefox"},
        {"/usr/bin/gimp-2.10 %U", "/usr/bin/gimp-2.10"},
        {"\"/opt/a b/run\" -x", "/opt/a b/run"},
        {"\"/opt/q\\\"uote/run\"", "/opt/q\"uote/run"},
        {"env LANG=C GDK_BACKEND=x11 /usr/bin/app --flag", "/usr/bin/app"},
        {"/usr/bin/env -u FOO prog", "prog"},
        {"/opt/100%%/run %f", "/opt/100%/run"},
        {"", ""},
    };
    for (const auto &[exec, program] : cases)
        EXPECT_EQ(DesktopEntry::programOfExec(exec), program) << qPrintable(exec);
}

TEST(DesktopEntryParse, ExecPassingArgumentsBeyondFieldCodes)
{
    struct Case {
        const char *exec;
        bool passes;
    };
    // Field codes are filled in by whoever launches the entry, so they do not count, and neither
    // do env and its assignments. What remains after the program does. The index needs this to
    // tell an application's own entry from one that opens, say, its settings.
    const Case cases[] = {
        {"mousepad", false},
        {"mousepad %U", false},
        {"env GDK_BACKEND=x11 mousepad %f %i %c %k", false},
        {"mousepad --preferences", true},
        {"\"/opt/a b/run\" %U -x", true},
        {"prog %%", true}, // a literal percent sign is an argument
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopEntry::passesArguments(QString::fromUtf8(c.exec)), c.passes);
    }
}

TEST(DesktopEntryParse, UndoesValueEscapes)
{
    // With the C++ escapes undone the file would hold A\sB\\C. There \s stands for a space and the
    // double backslash for a single one.
    std::optional<DesktopEntry> e =
        DesktopEntry::parse("[Desktop Entry]\nName=A\\sB\\\\C\nExec=prog\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, QStringLiteral("A B\\C"));
}

TEST(DesktopEntryLocale, CandidatesDropTheEncodingAndFallBackToTheLanguage)
{
    struct Case {
        const char *locale;
        QStringList expected;
    };
    // The order is the order of preference, most specific first. For sr_RS.UTF-8@latin the
    // encoding goes while the modifier stays: first country with modifier, then country, then
    // language with modifier, then language. C and POSIX ask for no translation and give an empty
    // list, which leaves the plain name.
    const Case cases[] = {
        {"de_DE.UTF-8", {"de_DE", "de"}},
        {"de_DE", {"de_DE", "de"}},
        {"de", {"de"}},
        {"sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"sr_RS@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"ca@valencia", {"ca@valencia", "ca"}},
        {"pt_BR.ISO-8859-1", {"pt_BR", "pt"}},
        {"C", {}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(DesktopEntry::localeCandidates(QString::fromUtf8(c.locale)), c.expected);
    }
}

TEST(DesktopEntryLocale, LcAllBeatsLcMessagesWhichBeatsLang)
{
    struct Case {
        const char *name;
        QByteArray lcAll, lcMessages, lang;
        const char *expected;
    };
    // Precedence alone decides, not whether the value is of use: LC_ALL set to C wins over French
    // and German although it leads to no translation.
    const Case cases[] = {
        {"LANG alone", {}, {}, "de_DE.UTF-8", "de_DE.UTF-8"},
        {"LC_MESSAGES over LANG", {}, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
        {"LC_ALL over both", "C", "fr_FR.UTF-8", "de_DE.UTF-8", "C"},
        {"an empty variable counts as unset", "", "", "de_AT.UTF-8", "de_AT.UTF-8"},
        {"nothing set", {}, {}, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are set in each round, so the locale of whoever runs the tests has
        // no influence. The objects need names: an unnamed one would be destroyed, and its
        // variable restored, at the end of its own line.
        const ScopedEnvironment all("LC_ALL", c.lcAll);
        const ScopedEnvironment messages("LC_MESSAGES", c.lcMessages);
        const ScopedEnvironment lang("LANG", c.lang);
        EXPECT_EQ(DesktopEntry::messagesLocale(), QString::fromUtf8(c.expected));
    }
}

QByteArray fixtureEntry()
{
    // The folder comes from the build as a macro. A file that cannot be opened gives an empty
    // array, which the caller has to check.
    QFile f(QStringLiteral(MARVANE_FIXTURES_DIR "/applications/org.example.TextEditor.desktop"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DesktopEntryParse, NameAndGenericNameInTheUsersLanguage)
{
    const QByteArray text = fixtureEntry();
    // Without the fixture each row below would fail in parse, so a missing file is reported here
    // once.
    ASSERT_FALSE(text.isEmpty());
    struct Case {
        const char *locale, *name, *genericName;
    };
    // Name and GenericName fall back separately. For de_AT the candidates are de_AT and de: the
    // name has a translation for the first, the generic name only for the second. For sr_ME@latin
    // nothing matches the country, so the name comes from sr@latin, while sr_RS without the
    // modifier gets the Cyrillic one.
    const Case cases[] = {
        {"de_DE.UTF-8", "Texteditor", "Editor für Textdateien"},
        // The country's own name; the language's generic name.
        {"de_AT.UTF-8", "Texteditor (Österreich)", "Editor für Textdateien"},
        {"fr_CA.UTF-8", "Éditeur de texte", "Éditeur de fichiers texte"},
        {"pt_BR.UTF-8", "Editor de textos", "Text Editor"},
        {"pt_PT.UTF-8", "Editor de texto", "Text Editor"},
        {"sr_RS.UTF-8@latin", "Uređivač teksta (Srbija)", "Text Editor"},
        {"sr_ME.UTF-8@latin", "Uređivač teksta", "Text Editor"},
        {"sr_RS.UTF-8", "Уређивач текста", "Text Editor"},
        // An empty translation, no translation, no locale.
        {"ja_JP.UTF-8", "Text Editor", "Text Editor"},
        {"es_ES.UTF-8", "Text Editor", "Text Editor"},
        {"C.UTF-8", "Text Editor", "Text Editor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        const std::optional<DesktopEntry> e = DesktopEntry::parse(
            text, {}, DesktopEntry::localeCandidates(QString::fromUtf8(c.locale)));
        ASSERT_TRUE(e);
        // Compared as UTF-8 strings, so that a failure prints the accented and Cyrillic names
        // readably.
        EXPECT_EQ(e->name.toStdString(), c.name);
        EXPECT_EQ(e->genericName.toStdString(), c.genericName);
    }
    // A translation alone does not make an entry: the plain Name= is required.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nName[de]=Nur Deutsch\nExec=prog\n", {},
                                     {QStringLiteral("de")}));
}

class DesktopIndexTest : public ::testing::Test
{
protected:
    // Returns nothing because the fatal check inside it can only be used in a void function.
    void write(const QString &dir, const QString &file, const QByteArray &text)
    {
        const QString path = tmp_.path() + u'/' + dir + u'/' + file;
        // Makes the parent of the file rather than just the given folder, so that a name such as
        // "sub/viewer.desktop" gets its subfolder too.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the text is on disk by the time write
        // returns and an index can read it.
        f.write(text);
    }
    // The order matters to the index: the earlier folder wins, so the user's entries come before
    // the system's.
    QStringList dirs() const { return {tmp_.path() + "/home", tmp_.path() + "/system"}; }
    static QByteArray entry(const char *name, const char *exec, const char *wmClass = nullptr)
    {
        QByteArray t =
            QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec + "\n";
        // A null class leaves the key out altogether, which lets a test see how an entry is found
        // without it.
        if (wmClass)
            t += QByteArray("StartupWMClass=") + wmClass + "\n";
        return t;
    }
    // Each test has its own fixture object and so its own empty folder, removed again at the end.
    QTemporaryDir tmp_;
};

TEST_F(DesktopIndexTest, NamesByWindowClassThenProgramThenClassThenShortName)
{
    write("system", "term.desktop", entry("Terminal", "xterm", "XTerm"));
    write("system", "edit.desktop", entry("Editor", "/opt/edit/bin/edit %F"));
    write("system", "calc.desktop", entry("Calculator", "calc"));
    write("system", "sub/viewer.desktop", entry("Viewer", "view", "ImgView"));
    // Made after the entries are written, so the first lookup already finds them without waiting
    // for the folder to be read again.
    DesktopEntryIndex index(dirs());

    struct Case {
        // The executable's path, the word it was started with, the two parts of WM_CLASS and the
        // kernel's short name, which serves as the last resort. Some rows pass a word that differs
        // from the path's file name, to see which of the two matched.
        const char *exe, *word, *instance, *cls, *shortName, *expected;
    };
    const Case cases[] = {
        // StartupWMClass beats everything, exact or ignoring case, class or instance.
        {"/usr/bin/xterm", "xterm", "xterm", "XTerm", "xterm", "Terminal"},
        {"/usr/bin/other", "other", "xterm", "xterm", "other", "Terminal"},
        {"/usr/bin/other", "other", "imgview", "Nope", "other", "Viewer"},
        // Exec= with an absolute path matches that path only.
        {"/opt/edit/bin/edit", "edit", "", "", "edit", "Editor"},
        {"/usr/bin/edit", "edit", "", "", "edit", "edit"},
        // A bare Exec= program matches the executable's file name.
        {"/usr/local/bin/calc", "calc", "calc", "Calc", "calc", "Calculator"},
        // ... or the typed word when the resolved exe is a symlink target.
        {"/usr/lib/calc-1.2/real", "calc", "", "", "real", "Calculator"},
        // No entry: WM_CLASS class, then the kernel's short name.
        {"/usr/bin/xlogo", "xlogo", "xlogo", "XLogo", "xlogo", "XLogo"},
        {"/usr/bin/daemon", "daemon", "", "", "daemond", "daemond"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(index.applicationName(c.exe, c.word, c.instance, c.cls, c.shortName),
                  QString::fromUtf8(c.expected))
            << c.exe << " " << c.cls;
    }
}

TEST_F(DesktopIndexTest, EarlierFolderHidesTheSameIdAndFirstEntryWinsAKey)
{
    write("home", "term.desktop", entry("My Terminal", "xterm", "XTerm"));
    write("system", "term.desktop", entry("Terminal", "xterm", "XTerm"));
    // Two system entries claiming one program: the first by file name wins.
    write("system", "a-player.desktop", entry("Player A", "play"));
    write("system", "b-player.desktop", entry("Player B", "play"));
    // A user's Hidden=true entry removes the system one of the same id.
    write("home", "gone.desktop", "[Desktop Entry]\nName=Gone\nExec=gone\nHidden=true\n");
    write("system", "gone.desktop", entry("Gone", "gone"));
    DesktopEntryIndex index(dirs());
    // Both folders have an entry called term.desktop with the same class; the one in home is read
    // first and hides the other.
    EXPECT_EQ(index.findByWMClass("xterm", "XTerm")->name, QStringLiteral("My Terminal"));
    EXPECT_EQ(index.findByProgram("/usr/bin/play")->name, QStringLiteral("Player A"));
    // A null pointer means that no entry was found. The user's file yields no entry itself but
    // still claims its id, so the system's entry stays out.
    EXPECT_EQ(index.findByProgram("/usr/bin/gone"), nullptr);
    // Left are the user's terminal and both players. Player B still counts, although Player A
    // answers for the program they share.
    EXPECT_EQ(index.entryCount(), 3);
}

// Several entries run one program: the application itself, its settings
// dialog, a hidden helper. The window's own hints name its entry; without
// them the entry that just starts the program, and that the menus show, wins.
TEST_F(DesktopIndexTest, NamesTheApplicationNotItsSettingsOrHelperEntry)
{
    // Sorted before the application's own entry ('-' < '.').
    write("system", "org.xfce.mousepad-settings.desktop",
          entry("Text Editor Settings", "mousepad --preferences"));
    write("system", "org.xfce.mousepad.desktop", entry("Mousepad", "mousepad %U"));
    // Both viewer entries start the program without arguments of their own, as %f is only a field
    // code. The helper would win by file name, so NoDisplay has to be what decides.
    write("system", "a-viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer Helper\nExec=viewer\nNoDisplay=true\n");
    write("system", "b-viewer.desktop", entry("Viewer", "viewer %f"));
    write("system", "a-term.desktop", entry("Generic Terminal", "term", "Term"));
    write("system", "org.example.Term.desktop", entry("Example Terminal", "term --login"));
    // Run by the same program as Tool, but with an argument. It therefore loses on the program
    // alone and is only chosen when a hint names it.
    write("system", "org.kde.tool.desktop", entry("KDE Tool", "/usr/bin/tool --x"));
    write("system", "tool.desktop", entry("Tool", "/usr/bin/tool"));
    DesktopEntryIndex index(dirs());

    struct Case {
        const char *name, *exe, *cls;
        QStringList hints;
        const char *expected;
    };
    // Hints are tried first, then StartupWMClass, then the program. A hint may come with or
    // without the .desktop suffix: both "org.xfce.mousepad" and "org.kde.tool.desktop" lead to an
    // entry. One that matches nothing must not end the search, so the last row still finds Tool by
    // its path.
    const Case cases[] = {
        {"program alone: the entry without arguments",
         "/usr/bin/mousepad",
         "Mousepad",
         {},
         "Mousepad"},
        {"GTK application id", "/usr/bin/mousepad", "Mousepad", {"org.xfce.mousepad"}, "Mousepad"},
        {"a shown entry beats a NoDisplay one", "/usr/bin/viewer", "", {}, "Viewer"},
        {"the window's hint beats StartupWMClass",
         "/usr/bin/term",
         "Term",
         {"org.example.Term"},
         "Example Terminal"},
        {"StartupWMClass without a hint", "/usr/bin/term", "Term", {}, "Generic Terminal"},
        {"KDE desktop file, suffix and all",
         "/usr/bin/tool",
         "",
         {"org.kde.tool.desktop"},
         "KDE Tool"},
        {"a hint naming no entry is passed over",
         "/usr/bin/tool",
         "",
         {"org.nowhere.Tool"},
         "Tool"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString exe = QString::fromUtf8(c.exe);
        // The path also stands in for the typed word, and the instance and short name stay empty,
        // so the choice rests on the path, the class and the hints.
        EXPECT_EQ(index.applicationName(exe, exe, {}, c.cls, {}, c.hints).toStdString(),
                  c.expected);
    }
}

TEST_F(DesktopIndexTest, ReadsAFolderAgainWhenItChanges)
{
    write("system", "calc.desktop", entry("Calculator", "calc"));
    DesktopEntryIndex index(dirs());
    // This lookup makes the index read the folders while the new file is missing. Without it the
    // entry could be found on a first read, and nothing would be shown about reading again.
    EXPECT_EQ(index.findByProgram("/usr/bin/new"), nullptr);
    // Written within the same clock tick as the first read, as a package
    // manager may: the folder's stamp need not move between the two.
    write("system", "new.desktop", entry("Newly Installed", "new"));
    // The folders are looked at no more than once a second.
    ASSERT_TRUE(waitFor([&] { return index.findByProgram("/usr/bin/new") != nullptr; }, 10000));
    EXPECT_EQ(index.findByProgram("/usr/bin/new")->name, QStringLiteral("Newly Installed"));
}

// A German desktop: the menus say "Texteditor", and so must we.
TEST_F(DesktopIndexTest, NamesInTheLanguageOfAGermanDesktop)
{
    // Both variables rank above LANG, so they have to be out of the way or the tester's own locale
    // would choose the name. All three are in place before the index is made.
    const ScopedEnvironment all("LC_ALL", {});
    const ScopedEnvironment messages("LC_MESSAGES", {});
    const ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    write("system", "org.example.TextEditor.desktop", fixtureEntry());
    DesktopEntryIndex index(dirs());
    const QString exe = QStringLiteral("/usr/bin/example-text-editor");
    // No class and no short name are given, so there is nothing to fall back on and the answer can
    // only come from the entry, found by its program.
    EXPECT_EQ(index.applicationName(exe, exe, {}, {}, {}).toStdString(), "Texteditor");
    // A WM_CLASS instance given as well must not change the answer.
    EXPECT_EQ(index.applicationName(exe, exe, QStringLiteral("example-text-editor"), {}, {})
                  .toStdString(),
              "Texteditor");
}

TEST(DesktopIndexSystem, FollowsTheXdgDataVariables)
{
    qputenv("XDG_DATA_HOME", "/h/data");
    // The list holds an entry with a trailing slash, an empty one and a repeated one. The slash is
    // trimmed, the empty one skipped and the second /a dropped, which leaves two folders after the
    // user's own.
    qputenv("XDG_DATA_DIRS", "/a:/b/::/a");
    EXPECT_EQ(DesktopEntryIndex::systemApplicationDirs(),
              (QStringList{"/h/data/applications", "/a/applications", "/b/applications"}));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    // With both variables unset the defaults apply. The first folder depends on the user's home
    // and is not compared. value() gives an empty string if the list is too short, so the check
    // fails instead of reading past the end.
    EXPECT_EQ(DesktopEntryIndex::systemApplicationDirs().value(1),
              QStringLiteral("/usr/local/share/applications"));
}

} // namespace
