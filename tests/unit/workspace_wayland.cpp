// SPDX-License-Identifier: MIT
// Which Wayland clients are applications and what they are called, over
// fixture desktop entries and fixture cgroup files; and the reading of the
// kernel's socket dump, which must never read past what it was given.
#include "workspace/DesktopEntry.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/wayland/WaylandClients.h"
#include "workspace/wayland/WaylandNaming.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

namespace {

// Table-driven checks of three things: the verdict on whether a process is an application and
// under what name, the splitting of unit names and Exec lines that feeds it, and the Wayland
// socket side. For the verdict, fixture cgroup files and a fixture folder of desktop entries stand
// in for the live system, so nothing depends on what is installed or running. For the sockets,
// DumpWriter builds netlink bytes in memory, which are then parsed whole, cut at each length, and
// damaged. The last test sets the process's own environment variables, since the socket path is
// worked out from them.
const QString kFixtures = QStringLiteral(MARVANE_FIXTURES_DIR "/wayland");

// An empty name gives empty contents without touching the disk, which is how a case says that a
// cgroup could not be read. A fixture that fails to open is recorded as a failure, but the case
// still runs, with empty text.
QByteArray cgroupFixture(const char *name)
{
    if (!*name)
        return {};
    QFile f(kFixtures + QStringLiteral("/cgroup/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Joins the variables as /proc lays out an environ file, with a NUL after each one, the last
// included. The NUL is appended as a char because a C string's own terminator does not become part
// of a QByteArray.
QByteArray environment(std::initializer_list<const char *> vars)
{
    QByteArray out;
    for (const char *v : vars)
        out += QByteArray(v) + '\0';
    return out;
}

// Each case is one process put before WaylandNaming::judge, which gives a yes or no, a name and
// where the name came from. The three are checked separately because they vary independently: a
// process that is not listed still gets a name, and Source::None goes with both answers.
TEST(WaylandNaming, TheRuleOverFixtureEntriesAndCgroups)
{
    using Source = WaylandNaming::Source;
    // The parent's cgroup matters as much as the process's own: a scope counts for a process only
    // when the parent is not in it too. With terminal-scope on both sides, canvas is found through
    // its Exec line and scratch-tool is not listed, while flatpak-scope under init is enough to
    // list a tool that has no entry.
    struct Case {
        const char *name;
        const char *cgroup, *parentCgroup;
        const char *executable;
        QByteArray environ;
        bool application;
        QString shownAs;
        Source source;
    };
    // The same number as in GIO_LAUNCHED_DESKTOP_FILE_PID of the first GIO case. There the
    // variables name this process and give "Canvas (launched)"; with 17 they belong to another
    // process, are passed over, and the Exec match gives "Canvas".
    const int pid = 4242;
    const Case cases[] = {
        {"GNOME's scope of a launched application",
         "gnome-scope",
         "gnome-shell",
         "/usr/bin/gnome-text-editor",
         {},
         true,
         "Text Editor",
         Source::Scope},
        {"KDE's scope names no launcher",
         "kde-scope",
         "plasmashell",
         "/usr/bin/konsole",
         {},
         true,
         "Konsole",
         Source::Scope},
        {"a scope with the id's dashes escaped",
         "escaped-scope",
         "gnome-shell",
         "/usr/lib/firefox-esr/firefox-esr",
         {},
         true,
         "Firefox ESR",
         Source::Scope},
        {"a scope with the id's dashes left as they are",
         "unescaped-scope",
         "gnome-shell",
         "/usr/lib/firefox-esr/firefox-esr",
         {},
         true,
         "Firefox ESR",
         Source::Scope},
        {"a D-Bus activated application's service",
         "dbus-service",
         "init",
         "/usr/bin/nautilus",
         {},
         true,
         "Files",
         Source::Scope},
        {"the scope in the old cgroup layout",
         "legacy-scope",
         "gnome-shell",
         "/usr/bin/gnome-text-editor",
         {},
         true,
         "Text Editor",
         Source::Scope},
        {"a scope of its own without an entry: its executable",
         "flatpak-scope",
         "init",
         "/app/bin/tool",
         {},
         true,
         "tool",
         Source::None},
        {"an unreadable parent leaves the scope its own",
         "flatpak-scope",
         "",
         "/app/bin/tool",
         {},
         true,
         "tool",
         Source::None},
        {"started from a terminal: not the terminal, its own entry",
         "terminal-scope",
         "terminal-scope",
         "/usr/bin/canvas",
         {},
         true,
         "Canvas",
         Source::Exec},
        {"started from a terminal without an entry: not listed",
         "terminal-scope",
         "terminal-scope",
         "/usr/local/bin/scratch-tool",
         {},
         false,
         "scratch-tool",
         Source::None},
        {"launched by GIO, the variables naming this very process", "init", "init",
         "/usr/bin/canvas",
         environment({"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/canvas-launched.desktop",
                      "GIO_LAUNCHED_DESKTOP_FILE_PID=4242"}),
         true, "Canvas (launched)", Source::LaunchedDesktopFile},
        {"GIO's variables inherited from the process launched", "init", "init", "/usr/bin/canvas",
         environment({"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/canvas-launched.desktop",
                      "GIO_LAUNCHED_DESKTOP_FILE_PID=17"}),
         true, "Canvas", Source::Exec},
        {"a portal: its entry is not shown",
         "portal-service",
         "init",
         "/usr/libexec/xdg-desktop-portal-gnome",
         {},
         false,
         "Portal",
         Source::Exec},
        {"an autostarted service in a scope of its own, entry not shown",
         "autostart-scope",
         "gnome-shell",
         "/usr/libexec/evolution-data-server/evolution-alarm-notify",
         {},
         false,
         "Evolution Alarm Notify",
         Source::Scope},
        {"a helper of the session: neither entry nor scope",
         "gnome-shell",
         "init",
         "/usr/libexec/gsd-wacom",
         {},
         false,
         "gsd-wacom",
         Source::None},
    };
    // Built once and shared by the cases, over the fixture folder alone, so the expected names
    // come from entries kept with the tests.
    DesktopEntryIndex index({kFixtures + QStringLiteral("/applications")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WaylandNaming::Process p;
        p.pid = pid;
        p.executable = QLatin1String(c.executable);
        p.commandWord = p.executable;
        // The same in each case and expected in none: where no entry matches, the name is the last
        // part of the executable's path, as in "gsd-wacom".
        p.shortName = QStringLiteral("comm");
        p.cgroup = cgroupFixture(c.cgroup);
        p.parentCgroup = cgroupFixture(c.parentCgroup);
        p.environment = c.environ;
        const WaylandNaming::Verdict v = WaylandNaming::judge(p, index);
        EXPECT_EQ(v.application, c.application);
        EXPECT_EQ(v.name, c.shownAs);
        EXPECT_EQ(v.source, c.source);
    }
}

// A unit name is read from both ends: "app-" and the suffix go, then a scope's random part or a
// service's part after "@". What is left may start with a launcher, but a dash can also belong to
// the id, so both readings are offered, the shorter first: "gnome-org.gnome.TextEditor" gives
// "org.gnome.TextEditor" and then the whole.
TEST(WaylandNaming, ScopeUnitNames)
{
    struct Case {
        const char *unit;
        // An empty string differs from nullptr here: the unit is an application's, but names no
        // launcher.
        const char *launcher; // nullptr: not an application unit
        QStringList ids;
    };
    // The escaped dash is decoded only after the splitting, so "gnome-firefox\x2desr" breaks after
    // "gnome" and not inside "firefox-esr". A scope needs both an id and a random part, which
    // rules out "app--1.scope" and "app-x-.scope"; a service may go without an instance, as
    // Nautilus does.
    const Case cases[] = {
        {"app-gnome-org.gnome.TextEditor-4242.scope",
         "gnome",
         {"org.gnome.TextEditor", "gnome-org.gnome.TextEditor"}},
        {"app-org.kde.konsole-7f3c9a2b.scope", "", {"org.kde.konsole"}},
        {"app-gnome-firefox\\x2desr-1234.scope", "gnome", {"firefox-esr", "gnome-firefox-esr"}},
        {"app-flatpak-com.example.Tool@12.service",
         "flatpak",
         {"com.example.Tool", "flatpak-com.example.Tool"}},
        {"app-org.gnome.Nautilus.service", "", {"org.gnome.Nautilus"}},
        {"app-konsole.scope", nullptr, {}}, // a scope without its random part
        {"app--1.scope", nullptr, {}},
        {"app-x-.scope", nullptr, {}},
        {"session-2.scope", nullptr, {}},
        {"app.slice", nullptr, {}},
        {"vte-spawn-0b1d.scope", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        const std::optional<ApplicationScope> s =
            ApplicationScope::fromUnit(QString::fromLatin1(c.unit));
        // Fatal, so that a unit wrongly accepted does not go on to compare against a null
        // launcher.
        ASSERT_EQ(s.has_value(), c.launcher != nullptr);
        if (!s)
            continue;
        EXPECT_EQ(s->launcher, QLatin1String(c.launcher));
        EXPECT_EQ(s->desktopIds, c.ids);
    }
}

// What starting a native application's entry runs: no shell, no files.
TEST(WaylandNaming, TheArgumentsAnEntryIsStartedWith)
{
    struct Case {
        const char *exec;
        QStringList argv;
    };
    // File and URL codes vanish without leaving an empty argument, and "%%" becomes a plain
    // percent sign. Double quotes hold words together, but single quotes, "~" and ";" are ordinary
    // characters, so the sh line falls apart at its spaces and no shell syntax is acted on. An
    // empty Exec gives an empty list, not one empty argument.
    const Case cases[] = {
        {"firefox-esr %u", {"firefox-esr"}},
        {"nautilus --new-window %U", {"nautilus", "--new-window"}},
        {"\"/opt/My App/run\" --name \"a b\" %F", {"/opt/My App/run", "--name", "a b"}},
        {"env GDK_BACKEND=wayland gedit %U", {"env", "GDK_BACKEND=wayland", "gedit"}},
        {"printf 100%% %f", {"printf", "100%"}},
        {"sh -c 'rm -rf ~'; echo", {"sh", "-c", "'rm", "-rf", "~';", "echo"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopEntry::argumentsOfExec(QString::fromUtf8(c.exec)), c.argv);
    }
}

// A sock_diag reply put together as the kernel lays it out.
class DumpWriter
{
public:
    // One socket: its header, then the attributes.
    DumpWriter &socket(uint32_t inode, uint8_t state,
                       std::optional<std::pair<uint32_t, uint32_t>> vfs, uint32_t peer)
    {
        // The fixed part comes first and is filled by the copy below; attributes are appended
        // behind it. Its size is a multiple of four, so padding the body also aligns the
        // attributes within the message.
        QByteArray body(sizeof(unix_diag_msg), '\0');
        unix_diag_msg m{};
        m.udiag_family = AF_UNIX;
        m.udiag_type = SOCK_STREAM;
        m.udiag_state = state;
        m.udiag_ino = inode;
        std::memcpy(body.data(), &m, sizeof m);
        // Left out altogether when absent, not written as zeros, so that hasFile can tell the two
        // apart. The pair is inode first, then device, in the order of the kernel's struct.
        if (vfs) {
            const unix_diag_vfs v{vfs->first, vfs->second};
            attribute(body, UNIX_DIAG_VFS, &v, sizeof v);
        }
        if (peer)
            attribute(body, UNIX_DIAG_PEER, &peer, sizeof peer);
        return message(SOCK_DIAG_BY_FAMILY, body);
    }
    DumpWriter &message(uint16_t type, const QByteArray &body = {})
    {
        nlmsghdr h{};
        // The length covers header and body but not the padding added below, as netlink has it; a
        // reader must round it up to four to find the next message.
        h.nlmsg_len = uint32_t(sizeof h + size_t(body.size()));
        h.nlmsg_type = type;
        bytes.append(reinterpret_cast<const char *>(&h), sizeof h);
        bytes += body;
        while (bytes.size() % 4)
            bytes += '\0';
        return *this;
    }
    // Open to the tests, which copy, cut and overwrite the raw reply.
    QByteArray bytes;

private:
    static void attribute(QByteArray &body, uint16_t type, const void *data, size_t size)
    {
        // The length counts the four bytes of the attribute's own header but not its padding: a
        // VFS attribute of two 32-bit numbers says 12.
        const uint16_t length = uint16_t(4 + size), t = type;
        body.append(reinterpret_cast<const char *>(&length), 2);
        body.append(reinterpret_cast<const char *>(&t), 2);
        body.append(static_cast<const char *>(data), qsizetype(size));
        while (body.size() % 4)
            body += '\0';
    }
};

TEST(WaylandClients, ReadsTheSocketDumpAndNothingPastIt)
{
    // Sockets 10 and 11 share one file, and 11 and 501 name each other as peers. Between them they
    // cover a file alone, a file with a peer, and a peer without a file.
    DumpWriter w;
    w.socket(10, 10, std::make_pair(777u, 0x1300005u), 0)
        .socket(11, 1, std::make_pair(777u, 0x1300005u), 501)
        .socket(501, 1, std::nullopt, 11);
    // The end marker goes onto a copy of the writer. With it parseDump returns 1, the dump is
    // complete; without it 0, more is to come; an error message gives -1.
    const QByteArray full = DumpWriter(w).message(NLMSG_DONE).bytes;

    QList<WaylandClients::UnixSocket> out;
    ASSERT_EQ(WaylandClients::parseDump(full, out), 1);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].state, 10);
    EXPECT_TRUE(out[0].hasFile);
    EXPECT_EQ(out[0].fileInode, 777u);
    EXPECT_EQ(out[0].fileDevice, 0x1300005u);
    EXPECT_EQ(out[1].peer, 501u);
    EXPECT_FALSE(out[2].hasFile);
    EXPECT_EQ(out[2].peer, 11u);

    // Cut anywhere (a datagram cut short): only whole sockets come out.
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        QList<WaylandClients::UnixSocket> part;
        const QByteArray bytes = full.first(cut);
        // Even the longest cut lacks the last byte of the end marker, so no cut may pass for a
        // complete dump.
        EXPECT_EQ(WaylandClients::parseDump(bytes, part), 0);
        EXPECT_LE(part.size(), 3);
        for (qsizetype i = 0; i < part.size(); ++i)
            EXPECT_EQ(part[i].inode, out[i].inode);
    }

    // An attribute claiming more than its message holds ends the message's
    // attributes; the socket itself is kept.
    DumpWriter bad;
    bad.socket(12, 1, std::make_pair(1u, 2u), 0);
    // Overwrites the first byte of the VFS attribute's length, which sits behind the 16-byte
    // netlink header and the fixed part. On a little-endian machine the length goes from 12 to
    // 127, far past the 12 bytes the message has left.
    bad.bytes[16 + int(sizeof(unix_diag_msg))] = char(0x7f);
    QList<WaylandClients::UnixSocket> one;
    WaylandClients::parseDump(bad.message(NLMSG_DONE).bytes, one);
    ASSERT_EQ(one.size(), 1);
    EXPECT_FALSE(one[0].hasFile);

    // The body reads as error number 0, and the reply must still count as failed: the message type
    // decides.
    QList<WaylandClients::UnixSocket> none;
    EXPECT_EQ(WaylandClients::parseDump(
                  DumpWriter().message(NLMSG_ERROR, QByteArray(4, '\0')).bytes, none),
              -1);
}

// A relative display name is joined to the runtime folder and an absolute one is taken as it is.
// If the display or the folder it needs is unset, the path is empty.
TEST(WaylandClients, TheSessionSocketFromTheEnvironment)
{
    struct Case {
        const char *name;
        const char *display, *runtime;
        QString path;
    };
    const Case cases[] = {
        {"a name in the runtime folder", "wayland-0", "/run/user/1000", "/run/user/1000/wayland-0"},
        {"an absolute path", "/tmp/w/socket", "/run/user/1000", "/tmp/w/socket"},
        {"no runtime folder", "wayland-0", nullptr, {}},
        {"no Wayland display", nullptr, "/run/user/1000", {}},
    };
    const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A nullptr in the table removes the variable, which is not the same as setting it to an
        // empty value.
        c.display ? qputenv("WAYLAND_DISPLAY", c.display) : qunsetenv("WAYLAND_DISPLAY");
        c.runtime ? qputenv("XDG_RUNTIME_DIR", c.runtime) : qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(WaylandClients::sessionSocketPath(), c.path);
    }
    qputenv("WAYLAND_DISPLAY", savedDisplay);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
