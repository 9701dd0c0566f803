// SPDX-License-Identifier: MIT
// GNOME's custom keybindings, written through GSettings' keyfile back end
// under a scratch XDG_CONFIG_HOME with GNOME's schemas compiled there:
// never the user's dconf.
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyCombo.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedSeams.h"
#include "workspace/hotkeys/GnomeKeybindings.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Checks how a hot key is turned into an entry of GNOME's custom shortcut list, changed there and
// taken out again. The free helpers read and write the same settings directly through GIO, so the
// expectations do not rest on the class under test. The fixture prepares the environment and the
// compiled schema before GSettings is first used, and seeds two user shortcuts before its tests.
// Those tests then call set, pathOf and remove, or go through HotKeyCenter, and compare the list
// and the entries. The tests at the end need no settings and check the accelerator text and the
// detection of the session.
const QString kSchemas = QStringLiteral("/usr/share/glib-2.0/schemas");
const QString kSchemaFile =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.gschema.xml");
// GSettings paths must start and end with a slash, so the trailing slash here and in the entry
// paths below is required.
const QString kBase = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/");
const QString kOurs = kBase + QStringLiteral("custom-keybindings/marvane_openWindowHotkey/");
// The place ours goes to when the first path holds somebody else's entry.
const QString kOurs2 = kBase + QStringLiteral("custom-keybindings/marvane_openWindowHotkey_2/");
const QString kUser0 = kBase + QStringLiteral("custom-keybindings/custom0/");
const QString kUser1 = kBase + QStringLiteral("custom-keybindings/custom1/");
const QString kId = QStringLiteral("openWindowHotkey");
const QString kName = QStringLiteral("Show or hide the Marvane process window");
// The space in the directory is deliberate: it shows whether the stored command line is quoted.
const QStringList kCommand{QStringLiteral("/opt/Marvane dir/bin/marvane"),
                           QStringLiteral("toggle")};

// The three strings of one custom shortcut. The defaulted comparison covers them all, and Entry{}
// stands for an emptied entry.
struct Entry {
    QString name, command, binding;
    bool operator==(const Entry &) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print entries when a
// comparison fails.
void PrintTo(const Entry &e, std::ostream *os)
{
    *os << "{" << e.name.toStdString() << " | " << e.command.toStdString() << " | "
        << e.binding.toStdString() << "}";
}

// GSettings objects are reference counted by GObject, so the owning pointer gives up its reference
// instead of deleting.
struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

// The entry schema has no fixed path of its own, since one schema serves many shortcuts, so the
// path has to be given with it.
Settings entrySettings(const QString &path)
{
    return Settings(
        g_settings_new_with_path(GnomeKeybindings::kEntrySchema, path.toUtf8().constData()));
}

// GIO hands back a newly allocated string that the caller owns; it is copied into a QString before
// it is freed.
QString readString(GSettings *s, const char *key)
{
    gchar *v = g_settings_get_string(s, key);
    const QString out = QString::fromUtf8(v);
    g_free(v);
    return out;
}

Entry readEntry(const QString &path)
{
    const Settings s = entrySettings(path);
    return {readString(s.get(), "name"), readString(s.get(), "command"),
            readString(s.get(), "binding")};
}

void writeEntry(const QString &path, const Entry &e)
{
    const Settings s = entrySettings(path);
    g_settings_set_string(s.get(), "name", e.name.toUtf8().constData());
    g_settings_set_string(s.get(), "command", e.command.toUtf8().constData());
    g_settings_set_string(s.get(), "binding", e.binding.toUtf8().constData());
    // GSettings writes are handed to the back end asynchronously. Waiting here makes the entry
    // complete before the code under test looks at it.
    g_settings_sync();
}

QStringList readList()
{
    const Settings s(g_settings_new(GnomeKeybindings::kListSchema));
    gchar **v = g_settings_get_strv(s.get(), "custom-keybindings");
    QStringList out;
    // The array ends with a null pointer, so an empty list stops the loop at once.
    for (gchar **p = v; p && *p; ++p)
        out << QString::fromUtf8(*p);
    g_strfreev(v);
    return out;
}

void writeList(const QStringList &list)
{
    const Settings s(g_settings_new(GnomeKeybindings::kListSchema));
    // The byte arrays own the UTF-8 text and the second vector only borrows pointers to it. The
    // pointers are taken in a separate pass, once the first vector has stopped growing, and both
    // must live until the list is set.
    std::vector<QByteArray> bytes;
    std::vector<const gchar *> v;
    for (const QString &p : list)
        bytes.push_back(p.toUtf8());
    for (const QByteArray &b : bytes)
        v.push_back(b.constData());
    // GIO finds the end of the array by this null. With an empty list it is the only element,
    // which stores an empty list.
    v.push_back(nullptr);
    g_settings_set_strv(s.get(), "custom-keybindings", v.data());
    g_settings_sync();
}

const Entry kTerminal{QStringLiteral("Terminal"), QStringLiteral("gnome-terminal"),
                      QStringLiteral("<Super>t")};
const Entry kScreenshot{QStringLiteral("Area screenshot"), QStringLiteral("gnome-screenshot -a"),
                        QStringLiteral("<Super>s")};

// Holds the scratch settings shared by the suite and a new GnomeKeybindings for each test. SetUp
// puts the user's two shortcuts and the list back to a known state first.
class GnomeKeybindingsTest : public ::testing::Test
{
protected:
    // Each case is a process of its own (ctest runs them one by one), so
    // GLib reads this environment before anything caches it.
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir;
        const QString schemas = scratch->path() + QStringLiteral("/schemas");
        QDir().mkpath(schemas);
        // The compiler runs only if the copy succeeded. A compiler that cannot be started or that
        // crashes gives a negative code, so that also counts as not ready.
        schemasReady = QFile::copy(kSchemas + u'/' + kSchemaFile, schemas + u'/' + kSchemaFile) &&
                       QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas}) == 0;
        // GLib looks in this directory before the system's own schema directories.
        qputenv("GSETTINGS_SCHEMA_DIR", schemas.toLocal8Bit());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // The keyfile back end puts its file below this directory, which is where keyfile() looks
        // for it.
        qputenv("XDG_CONFIG_HOME", (scratch->path() + QStringLiteral("/config")).toLocal8Bit());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }
    void SetUp() override
    {
        // This has to come before the helpers run: g_settings_new ends the whole process when a
        // schema is not installed, whereas a failed assertion is reported as an ordinary failure.
        ASSERT_TRUE(schemasReady) << "GNOME's schemas (gnome-settings-daemon-common) are missing";
        ASSERT_TRUE(GnomeKeybindings::available());
        // The user's own shortcuts, as GNOME's Settings makes them.
        writeEntry(kUser0, kTerminal);
        writeEntry(kUser1, kScreenshot);
        writeList({kUser0, kUser1});
    }
    // Reads the raw settings file, past GSettings. A file that cannot be opened gives an empty
    // string, so a search for an entry in it fails.
    static QString keyfile()
    {
        QFile f(scratch->path() + QStringLiteral("/config/glib-2.0/settings/keyfile"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static inline ScratchDir *scratch = nullptr;
    static inline bool schemasReady = false;
    GnomeKeybindings keybindings;
};

// Follows one id through set, set again, remove, remove again and set, checking after these steps
// that the list holds the user's two entries first and in order.
TEST_F(GnomeKeybindingsTest, AddsChangesAndRemovesItsEntryAndKeepsTheUsersOwn)
{
    ASSERT_TRUE(keybindings.set(kId, kName, QStringLiteral("<Super><Shift>c"), kCommand));
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1, kOurs}));
    // Each argument is quoted by itself, so the path with a space stays one word when the command
    // line is split.
    const Entry added{kName, QStringLiteral("'/opt/Marvane dir/bin/marvane' 'toggle'"),
                      QStringLiteral("<Super><Shift>c")};
    EXPECT_EQ(readEntry(kOurs), added);
    EXPECT_EQ(keybindings.pathOf(kId, kCommand), kOurs);
    // Written to the scratch settings, not to any dconf.
    EXPECT_TRUE(keyfile().contains(QStringLiteral("marvane_openWindowHotkey")))
        << keyfile().toStdString();

    // Changed: the same entry, listed once.
    ASSERT_TRUE(keybindings.set(kId, kName, QStringLiteral("<Control><Alt>space"), kCommand));
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1, kOurs}));
    EXPECT_EQ(readEntry(kOurs).binding, QStringLiteral("<Control><Alt>space"));

    // Removed: unlisted and emptied; the user's entries as they were.
    keybindings.remove(kId, kCommand);
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1}));
    // Leaving the values behind would make the path look occupied the next time, as the unlisted
    // case of the next test shows.
    EXPECT_EQ(readEntry(kOurs), Entry{});
    EXPECT_EQ(keybindings.pathOf(kId, kCommand), QString());
    EXPECT_EQ(readEntry(kUser0), kTerminal);
    EXPECT_EQ(readEntry(kUser1), kScreenshot);

    // Removing again changes nothing; on again, it is back.
    keybindings.remove(kId, kCommand);
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1}));
    ASSERT_TRUE(keybindings.set(kId, kName, QStringLiteral("<Super><Shift>c"), kCommand));
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1, kOurs}));
}

// Ownership is judged by what the entry runs, not by its path. An entry running another command is
// left alone and ours moves to the path ending in _2, while one running marvane toggle from
// another directory, even unquoted, is taken over.
TEST_F(GnomeKeybindingsTest, AnEntryAtOurPathThatIsNotOursIsNeverOverwritten)
{
    const Entry hostile{QStringLiteral("Wipe"), QStringLiteral("sh -c 'rm -rf ~/important'"),
                        QStringLiteral("<Super>w")};
    struct Case {
        const char *name;
        // Whether our path is in the list before set. An unlisted entry that still holds values
        // counts as taken too.
        bool listed;
        Entry atOurPath;
        QString expectedPath; // where ours lands
        QStringList listAfterSet;
        // Only our own entry may go: in the first case the list shrinks from four paths to three,
        // and the foreign one stays.
        QStringList listAfterRemove;
    };
    const Case cases[] = {
        {"listed, running something else", true, hostile, kOurs2,
         QStringList{kUser0, kUser1, kOurs, kOurs2}, QStringList{kUser0, kUser1, kOurs}},
        {"unlisted, left with values", false, hostile, kOurs2, QStringList{kUser0, kUser1, kOurs2},
         QStringList{kUser0, kUser1}},
        // Ours from an install at another place: updated in place.
        {"ours from another install", true,
         Entry{kName, QStringLiteral("/usr/bin/marvane toggle"), QStringLiteral("<Super>m")}, kOurs,
         QStringList{kUser0, kUser1, kOurs}, QStringList{kUser0, kUser1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(kOurs, c.atOurPath);
        // The cases share one store, so the second path is emptied to keep an earlier case from
        // deciding where ours lands.
        writeEntry(kOurs2, {});
        writeList(c.listed ? QStringList{kUser0, kUser1, kOurs} : QStringList{kUser0, kUser1});

        ASSERT_TRUE(keybindings.set(kId, kName, QStringLiteral("<Super><Shift>c"), kCommand));
        EXPECT_EQ(readList(), c.listAfterSet);
        EXPECT_EQ(readEntry(c.expectedPath).binding, QStringLiteral("<Super><Shift>c"));
        // Compared as a whole after set and again after remove, so a change to the foreign name,
        // command or binding would show.
        if (c.expectedPath != kOurs) {
            EXPECT_EQ(readEntry(kOurs), c.atOurPath);
        }

        keybindings.remove(kId, kCommand);
        EXPECT_EQ(readList(), c.listAfterRemove);
        if (c.expectedPath != kOurs) {
            EXPECT_EQ(readEntry(kOurs), c.atOurPath);
        }
        EXPECT_EQ(readEntry(kUser0), kTerminal);
    }
}

// Goes through HotKeyCenter instead of calling GnomeKeybindings, to check that this back end is
// chosen and that adding and removing a hot key reaches the settings.
TEST_F(GnomeKeybindingsTest, InAGnomeWaylandSessionTheHotKeyIsAGnomeShortcut)
{
    ensureQtApplication();
    ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "GNOME");
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "marvane-test-no-compositor");
    // The binding is derived from the layout: keycode 54 gives c only while a layout such as us is
    // in force.
    ScopedKeymap keymap(QStringLiteral("us"));
    ASSERT_TRUE(keymap.ok());
    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    HotKeyCenter::setBackendForTesting(nullptr); // the system's choice
    QObject target;
    // Comes before addHotKey because the shortcut needs a name and a command to run.
    center->setSystemAction(kId, kName, kCommand);

    ASSERT_TRUE(center->addHotKey(kId, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
    EXPECT_EQ(center->registration(), HotKeyCenter::Registration::GnomeShortcut);
    EXPECT_FALSE(HotKeyCenter::hotKeysLocalOnly());
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1, kOurs}));
    EXPECT_EQ(readEntry(kOurs).binding, QStringLiteral("<Super><Shift>c"));
    EXPECT_EQ(readEntry(kOurs).name, kName);

    // Adding the same id again replaces its binding in place, so the list must not grow.
    ASSERT_TRUE(center->addHotKey(kId, KeyCombo(65, controlKey | optionKey), &target, "hit"));
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1, kOurs}));
    EXPECT_EQ(readEntry(kOurs).binding, QStringLiteral("<Control><Alt>space"));

    // Done while the target still exists, as the center is shared and outlives this test.
    center->removeHotKey(kId);
    EXPECT_EQ(readList(), (QStringList{kUser0, kUser1}));
    EXPECT_EQ(readEntry(kUser0), kTerminal);
    HotKeyCenter::setBackendForTesting(nullptr);
}

// An empty result means the combination cannot be a shortcut: no symbol on the key, no modifier
// besides Shift, or a cleared combo. Keycode 29 shows why the layout matters: it is y on a US
// keyboard and z on a German one.
TEST(GnomeKeybindingsNames, BindingIsGnomesAcceleratorForTheLayoutsKey)
{
    ensureQtApplication();
    struct Case {
        const char *name;
        const char *layout;
        int keyCode;
        int32_t modifiers;
        const char *binding;
    };
    const Case cases[] = {
        {"letter", "us", 54, cmdKey | shiftKey, "<Super><Shift>c"},
        {"space", "us", 65, controlKey | optionKey, "<Control><Alt>space"},
        {"German Z", "de", 29, cmdKey, "<Super>z"},
        {"function key", "us", 96, optionKey, "<Alt>F12"},
        {"no keysym on the key", "us", 8, cmdKey, ""},
        {"shift alone", "us", 54, shiftKey, ""},
        {"cleared", "us", -1, -1, ""},
    };
    ScopedKeymap keymap;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keymap.use(QLatin1String(c.layout)));
        EXPECT_EQ(GnomeKeybindings::binding(c.keyCode, c.modifiers), QLatin1String(c.binding));
    }
}

// The desktop variable is a colon-separated list, so ubuntu:GNOME has to match by one of its
// parts. Both GNOME and Wayland are needed; either alone gives false.
TEST(GnomeKeybindingsNames, OnlyAGnomeWaylandSessionIsOne)
{
    struct Case {
        const char *name;
        // A nullptr stands for a variable that is not set.
        const char *desktop, *sessionType, *waylandDisplay;
        bool gnomeWayland;
    };
    const Case cases[] = {
        {"GNOME on Wayland", "GNOME", "wayland", "wayland-0", true},
        {"Ubuntu's GNOME, type unset", "ubuntu:GNOME", nullptr, "wayland-0", true},
        {"GNOME on X11", "GNOME", "x11", nullptr, false},
        {"KDE on Wayland", "KDE", "wayland", "wayland-0", false},
        {"no desktop named", nullptr, "wayland", "wayland-0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto value = [](const char *v) { return v ? QByteArray(v) : QByteArray(); };
        // These live for one pass of the loop, so a case does not see the environment of the one
        // before.
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", value(c.desktop));
        ScopedEnvironment type("XDG_SESSION_TYPE", value(c.sessionType));
        ScopedEnvironment wayland("WAYLAND_DISPLAY", value(c.waylandDisplay));
        EXPECT_EQ(GnomeKeybindings::gnomeWaylandSession(), c.gnomeWayland);
    }
}

} // namespace
