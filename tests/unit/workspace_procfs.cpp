// SPDX-License-Identifier: MIT
// The procfs side of the workspace over a /proc tree built in a temporary
// folder: parsing, who is listed, in which order, and the notifications of
// the polling fallback.
#include "foundation/NotificationCenter.h"
#include "support/FakeProc.h"
#include "support/QtTestApp.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/procfs/ProcfsReader.h"
#include "workspace/procfs/ProcfsWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr uid_t kUser = FakeProc::kUser;
constexpr quint64 kKernelThread = 0x00200000;

TEST(ProcfsParse, EnvironmentAndCommandWord)
{
    const QList<std::pair<QByteArray, bool>> environs{
        {QByteArray("HOME=/h\0DISPLAY=:0\0", 19), true},
        {QByteArray("WAYLAND_DISPLAY=wayland-0\0", 26), true},
        {QByteArray("DISPLAY=\0HOME=/h\0", 17), false},
        {QByteArray("XDISPLAY=:0\0", 12), false},
        {QByteArray(), false}};
    for (const auto &[env, graphical] : environs)
        EXPECT_EQ(ProcfsReader::environNamesDisplay(env), graphical) << env.constData();

    EXPECT_EQ(ProcfsReader::firstCommandWord(QByteArray("/usr/bin/app\0-x\0", 16)),
              QStringLiteral("/usr/bin/app"));
    EXPECT_EQ(ProcfsReader::firstCommandWord("chrome --type=renderer"), QStringLiteral("chrome"));
    EXPECT_EQ(ProcfsReader::firstCommandWord(""), QString());
}

QList<int> pidsOf(const QList<QVariantMap> &apps)
{
    QList<int> out;
    for (const QVariantMap &a : apps)
        out << a.value(NSApplicationProcessIdentifier).toInt();
    return out;
}

class ProcfsWorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(apps_.path());
        QFile f(apps_.path() + "/editor.desktop");
        f.open(QIODevice::WriteOnly);
        f.write("[Desktop Entry]\nType=Application\nName=Text Editor\nExec=edit %F\n");
    }
    QTemporaryDir apps_;
    DesktopEntryIndex index_{{apps_.path()}};
    FakeProc proc_;
};

TEST_F(ProcfsWorkspaceTest, ListsTheUsersGraphicalProcessesInStartOrder)
{
    const QByteArray cmd("edit\0file.txt\0", 14);
    // Listed, out of pid order: start time decides, then pid.
    proc_.add({.pid = 30, .comm = "edit", .start = 500, .cmdline = cmd, .exe = "/usr/bin/edit"});
    proc_.add({.pid = 21, .comm = "tool", .start = 100, .cmdline = "/opt/tool", .exe = ""});
    proc_.add({.pid = 20, .comm = "late", .start = 100, .cmdline = "x", .exe = "/usr/bin/late"});
    proc_.add({.pid = 40,
               .comm = "wl",
               .start = 50,
               .environ = QByteArray("WAYLAND_DISPLAY=wayland-0\0", 26),
               .exe = "/usr/bin/wl (deleted)"});
    // Not listed: another user, a zombie, a kernel thread, no display.
    proc_.add({.pid = 50, .comm = "theirs", .uid = 1001, .exe = "/usr/bin/theirs"});
    proc_.add({.pid = 51, .comm = "zombie", .state = 'Z', .exe = "/usr/bin/zombie"});
    proc_.add({.pid = 52, .comm = "kworker/0:1", .flags = kKernelThread});
    proc_.add({.pid = 53,
               .comm = "cron",
               .environ = QByteArray("HOME=/h\0", 8),
               .exe = "/usr/sbin/cron"});
    // Not a process at all.
    QDir().mkpath(proc_.root() + "/self");
    QDir().mkpath(proc_.root() + "/sys");

    ProcfsWorkspace ws(proc_.root(), kUser, &index_);
    const QList<QVariantMap> apps = ws.launchedApplications();
    ASSERT_EQ(pidsOf(apps), (QList<int>{40, 20, 21, 30}));
    struct Expected {
        QString path, name;
    };
    const QList<Expected> expected{{"/usr/bin/wl", "wl"},
                                   {"/usr/bin/late", "late"},
                                   {"/opt/tool", "tool"}, // no exe link: cmdline's first word
                                   {"/usr/bin/edit", "Text Editor"}};
    for (int i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].value(NSApplicationPath).toString(), expected[i].path);
        EXPECT_EQ(apps[i].value(NSApplicationName).toString(), expected[i].name);
    }
}

// Inside a pid namespace (a container, a sandbox) pid 2 and its children are
// ordinary programs; kernel threads are known by their flag, or, where a
// kernel does not set it, by having neither a command line nor an exe.
TEST_F(ProcfsWorkspaceTest, KernelThreadsAreKnownByTheirFlagsNotTheirPid)
{
    const QByteArray cmd("/usr/bin/app\0", 13);
    struct Case {
        const char *name;
        FakeProc::Process process;
        bool listed;
    };
    const Case cases[] = {
        {"pid 2 in a namespace",
         {.pid = 2, .comm = "app", .cmdline = cmd, .exe = "/usr/bin/app"},
         true},
        {"a child of pid 2",
         {.pid = 3, .comm = "app", .ppid = 2, .cmdline = cmd, .exe = "/usr/bin/app"},
         true},
        {"flagged kernel thread",
         {.pid = 4, .comm = "kworker/1:0", .ppid = 2, .cmdline = cmd, .flags = kKernelThread},
         false},
        {"unflagged thread without command line or exe",
         {.pid = 5, .comm = "kswapd0", .ppid = 2},
         false},
    };
    for (const Case &c : cases)
        proc_.add(c.process);
    ProcfsWorkspace ws(proc_.root(), kUser, &index_);
    const QList<int> pids = pidsOf(ws.launchedApplications());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pids.contains(c.process.pid), c.listed);
    }
}

TEST_F(ProcfsWorkspaceTest, APidReusedByANewProcessIsReadAfresh)
{
    const QByteArray noDisplay("HOME=/h\0", 8);
    struct Case {
        const char *name;
        FakeProc::Process before, after;
        const char *listedBefore; // the path, or "" when not listed
    };
    const Case cases[] = {
        {"a newer process has the pid",
         {.pid = 7, .comm = "first", .start = 10, .exe = "/usr/bin/first"},
         {.pid = 7, .comm = "second", .start = 99, .exe = "/usr/bin/second"},
         "/usr/bin/first"},
        // Listed between fork and exec, as the launcher's copy: the same
        // start time, what exec changes read again.
        {"the process runs another program now",
         {.pid = 7,
          .comm = "launcher",
          .start = 10,
          .environ = noDisplay,
          .exe = "/usr/bin/launcher"},
         {.pid = 7, .comm = "second", .start = 10, .exe = "/usr/bin/second"},
         ""},
        // Listed inside exec: the new program's name is set, its command
        // line and environment are not there yet.
        {"the process is inside exec",
         {.pid = 7, .comm = "second", .start = 10, .environ = {}, .exe = "/usr/bin/second"},
         {.pid = 7, .comm = "second", .start = 10, .exe = "/usr/bin/second"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        proc_.add(c.before);
        ProcfsWorkspace ws(proc_.root(), kUser, &index_);
        ASSERT_EQ(ws.launchedApplications().value(0).value(NSApplicationPath).toString(),
                  QLatin1String(c.listedBefore));
        proc_.remove(7);
        proc_.add(c.after);
        const QVariantMap app = ws.launchedApplications().value(0);
        EXPECT_EQ(app.value(NSApplicationPath).toString(), QStringLiteral("/usr/bin/second"));
        EXPECT_EQ(app.value(NSApplicationName).toString(), QStringLiteral("second"));
        proc_.remove(7);
    }
}

TEST_F(ProcfsWorkspaceTest, PollingReportsLaunchesAndTerminationsWithTheDictionary)
{
    ensureQtApplication();
    proc_.add({.pid = 10, .comm = "old", .start = 1, .exe = "/usr/bin/old"});
    ProcfsWorkspace ws(proc_.root(), kUser, &index_);
    QList<Notification> seen;
    QObject observer;
    ws.startWatching(20);
    NotificationCenter *center = ws.notificationCenter();
    center->addObserver(&observer, {}, [&](const Notification &n) { seen << n; });
    spinEventLoop(60);
    EXPECT_TRUE(seen.isEmpty()) << "what ran before watching is no launch";

    proc_.add({.pid = 11, .comm = "new", .start = 2, .exe = "/usr/bin/new"});
    ASSERT_TRUE(spinUntil([&] { return seen.size() >= 2; }, 2000));
    EXPECT_EQ(seen[0].name, NSWorkspaceWillLaunchApplicationNotification);
    EXPECT_EQ(seen[1].name, NSWorkspaceDidLaunchApplicationNotification);
    EXPECT_EQ(seen[0].userInfo.value(NSApplicationProcessIdentifier).toInt(), 11);
    EXPECT_EQ(seen[0].object, &ws);

    seen.clear();
    proc_.remove(10);
    ASSERT_TRUE(spinUntil([&] { return !seen.isEmpty(); }, 2000));
    EXPECT_EQ(seen[0].name, NSWorkspaceDidTerminateApplicationNotification);
    EXPECT_EQ(seen[0].userInfo.value(NSApplicationPath).toString(), QStringLiteral("/usr/bin/old"));
    spinEventLoop(60);
    EXPECT_EQ(seen.size(), 1);
}

TEST(ProcfsLive, ListsThisProcessWhenItRunsWithADisplay)
{
    // The real /proc: our own process is listed exactly when it says it runs
    // in a graphical session.
    const bool graphical =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    ProcfsWorkspace ws;
    EXPECT_EQ(pidsOf(ws.launchedApplications()).contains(getpid()), graphical);
}

} // namespace
