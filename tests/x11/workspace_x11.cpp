// SPDX-License-Identifier: MIT
// The X11 workspace against real X clients: under the session display of
// scripts/run-under-x (openbox running) and on a private Xvfb without a
// window manager, which these tests also kill to see the service survive.
#include "foundation/NotificationCenter.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceApplication.h"
#include "workspace/x11/X11Display.h"
#include "workspace/x11/X11Workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const QString kHelper = QStringLiteral(MARVANE_HELPERS_DIR "/xclient_nopid");
const QString kGrabber = QStringLiteral(MARVANE_HELPERS_DIR "/xclient_grab");
const QString kClaimer = QStringLiteral(MARVANE_HELPERS_DIR "/xclient_wmpid");

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return done();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Starts `program` on `display` as our child, output silenced.
pid_t startClient(const QString &program, const QStringList &args, const QString &display)
{
    QList<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        if (strncmp(*e, "DISPLAY=", 8) != 0)
            env << QByteArray(*e);
    }
    env << "DISPLAY=" + display.toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    ArgumentVector argv(program, args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv.program(), &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void killAndReap(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

QList<QVariantMap> appsOf(Workspace &ws, const QList<pid_t> &pids)
{
    QList<QVariantMap> out;
    for (const QVariantMap &a : ws.launchedApplications()) {
        if (pids.contains(a.value(NSApplicationProcessIdentifier).toInt()))
            out << a;
    }
    return out;
}

bool listed(Workspace &ws, pid_t pid)
{
    return !appsOf(ws, {pid}).isEmpty();
}

QList<int> pidsOf(const QList<QVariantMap> &apps)
{
    QList<int> out;
    for (const QVariantMap &a : apps)
        out << a.value(NSApplicationProcessIdentifier).toInt();
    return out;
}

// A private X server with no window manager, on a display nobody uses.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        for (int n = 300; n < 400; ++n) {
            if (displayInUse(n))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            const QByteArray d = display_.toLocal8Bit();
            // Tests running side by side may try the same number: the
            // display is ours only once our own server says it listens
            // there, never because some server answers on it.
            int ready[2];
            if (pipe2(ready, O_CLOEXEC) != 0)
                break;
            char *argv[] = {const_cast<char *>("Xvfb"), const_cast<char *>(d.constData()),
                            const_cast<char *>("-nolisten"), const_cast<char *>("tcp"),
                            const_cast<char *>("-screen"), const_cast<char *>("0"),
                            const_cast<char *>("800x600x24"),
                            // Without it the server resets when its last
                            // client (our readiness probe) leaves, and
                            // drops whoever connects during the reset.
                            const_cast<char *>("-noreset"), const_cast<char *>("-displayfd"),
                            const_cast<char *>("3"), nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&fa, ready[1], 3);
            if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv, environ) != 0)
                pid_ = -1;
            posix_spawn_file_actions_destroy(&fa);
            ::close(ready[1]);
            const bool ours = pid_ > 0 && saysItListens(ready[0], n, 5000);
            ::close(ready[0]);
            if (ours)
                return;
            // Not ours: what is on the number belongs to somebody else.
            if (pid_ > 0)
                killAndReap(pid_);
            pid_ = -1;
        }
        display_.clear();
    }
    ~PrivateXServer() { stop(); }
    bool ok() const { return pid_ > 0; }
    const QString &display() const { return display_; }
    pid_t pid() const { return pid_; }
    // Ends the server abruptly, as a crash or a lost session does, then
    // removes the lock and socket it had no chance to remove itself.
    void stop()
    {
        if (pid_ <= 0)
            return;
        killAndReap(pid_);
        pid_ = -1;
        if (!display_.isEmpty())
            removeLeftovers(display_.mid(1).toInt());
    }

private:
    static void removeLeftovers(int n)
    {
        QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(n));
        QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
    }
    // A display is taken while its lock file names a live process; a lock
    // left by a server that was killed is cleared, so the range never runs
    // out after many runs.
    static bool displayInUse(int n)
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
        if (!lock.open(QIODevice::ReadOnly))
            return QFile::exists(lock.fileName()) ||
                   QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
        const int owner = lock.readAll().trimmed().toInt();
        lock.close();
        if (owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM))
            return true;
        removeLeftovers(n);
        return false;
    }
    // The server writes its display number once it listens, and nothing if
    // it gives up (the number is taken).
    static bool saysItListens(int fd, int n, int ms)
    {
        QByteArray said;
        QElapsedTimer t;
        t.start();
        while (!said.endsWith('\n') && t.elapsed() < ms) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(std::max<qint64>(0, ms - t.elapsed()))) <= 0)
                continue;
            char buf[16];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0)
                return false;
            said.append(buf, got);
        }
        return said.trimmed() == QByteArray::number(n);
    }
    QString display_;
    pid_t pid_ = -1;
};

// Reads what the window manager made of our requests.
class XProbe
{
public:
    explicit XProbe(const QString &display)
    {
        c_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XProbe() { xcb_disconnect(c_); }
    uint32_t atom(const char *name)
    {
        auto *r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name),
                                        nullptr);
        uint32_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    uint32_t cardinal(uint32_t window, const char *property)
    {
        auto *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr);
        uint32_t v = 0;
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            v = *static_cast<uint32_t *>(xcb_get_property_value(r));
        free(r);
        return v;
    }
    uint32_t activeWindow() { return cardinal(root_, "_NET_ACTIVE_WINDOW"); }
    bool hasWindowManager()
    {
        const uint32_t check = cardinal(root_, "_NET_SUPPORTING_WM_CHECK");
        return check && cardinal(check, "_NET_SUPPORTING_WM_CHECK") == check;
    }
    uint32_t wmState(uint32_t window) { return cardinal(window, "WM_STATE"); }
    // The managed windows whose WM_CLASS instance is `instance` (Xt programs
    // such as xlogo set no _NET_WM_PID to look for).
    QList<uint32_t> windowsOf(const QByteArray &instance)
    {
        QList<uint32_t> out;
        auto *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
            nullptr);
        if (r) {
            auto *w = static_cast<uint32_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
                auto *c = xcb_get_property_reply(
                    c_, xcb_get_property(c_, 0, w[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                    nullptr);
                if (c &&
                    QByteArray(static_cast<const char *>(xcb_get_property_value(c))) == instance)
                    out << w[i];
                free(c);
            }
        }
        free(r);
        return out;
    }

private:
    xcb_connection_t *c_;
    uint32_t root_;
};

QString sessionDisplay()
{
    return qEnvironmentVariable("DISPLAY");
}

QString resolved(const QString &program)
{
    return QFileInfo(QStringLiteral("/usr/bin/") + program).canonicalFilePath();
}

// Runs each listing test once under the session's window manager and once
// on a bare server without one.
class WorkspaceListing : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (sessionDisplay().isEmpty())
            GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
        ensureQtApplication();
        if (GetParam()) {
            display_ = sessionDisplay();
        } else {
            server_ = std::make_unique<PrivateXServer>();
            ASSERT_TRUE(server_->ok());
            display_ = server_->display();
        }
        ws_ = std::make_unique<X11Workspace>(display_);
        ASSERT_TRUE(ws_->usingX11());
    }
    void TearDown() override
    {
        for (pid_t p : pids_)
            killAndReap(p);
        ws_.reset();
    }
    pid_t start(const QString &program, const QStringList &args = {})
    {
        const pid_t p = startClient(program, args, display_);
        EXPECT_GT(p, 0) << qPrintable(program);
        pids_ << p;
        return p;
    }

    std::unique_ptr<PrivateXServer> server_;
    QString display_;
    std::unique_ptr<X11Workspace> ws_;
    QList<pid_t> pids_;
};

TEST_P(WorkspaceListing, ListsEachClientOnceWithPidPathAndNameInLaunchOrder)
{
    struct Case {
        QString program;
        QString name;
    };
    // xlogo and xeyes have no desktop entry here and are named from their
    // WM_CLASS; xterm's entry matches by StartupWMClass.
    const QList<Case> cases{{QStringLiteral("xlogo"), QStringLiteral("XLogo")},
                            {QStringLiteral("xeyes"), QStringLiteral("XEyes")},
                            {QStringLiteral("xterm"), QStringLiteral("XTerm")}};
    QList<pid_t> pids;
    for (const Case &c : cases) {
        pids << start(c.program);
        // Distinct start times make the expected order unambiguous.
        QThread::msleep(30);
    }
    ASSERT_TRUE(waitUntil([&] { return appsOf(*ws_, pids).size() == cases.size(); }, 5000));
    const QList<QVariantMap> apps = appsOf(*ws_, pids);
    ASSERT_EQ(apps.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(qPrintable(cases[i].program));
        EXPECT_EQ(apps[i].value(NSApplicationProcessIdentifier).toInt(), pids[i]);
        EXPECT_EQ(apps[i].value(NSApplicationProcessIdentifier).typeId(), QMetaType::Int);
        EXPECT_EQ(apps[i].value(NSApplicationPath).toString(), resolved(cases[i].program));
        EXPECT_EQ(apps[i].value(NSApplicationName).toString(), cases[i].name);
    }
}

TEST_P(WorkspaceListing, ListsAClientThatSetsNoNetWmPid)
{
    const pid_t p = start(kHelper);
    ASSERT_TRUE(waitUntil([&] { return listed(*ws_, p); }, 5000));
    const QVariantMap app = appsOf(*ws_, {p}).value(0);
    EXPECT_EQ(app.value(NSApplicationPath).toString(), QFileInfo(kHelper).canonicalFilePath());
    EXPECT_EQ(app.value(NSApplicationName).toString(), QStringLiteral("XclientNopid"));
}

// A client on another machine (ssh -X, a container with its own pid space)
// writes its own machine's pid into _NET_WM_PID; here that number may name
// an unrelated process of ours, which stop and kill would then reach. Its
// pid is not believed: the X server's record of the local connection (our
// own test process here) stands instead.
TEST_P(WorkspaceListing, APidFromAnotherMachineIsNotBelieved)
{
    const pid_t victim = start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    xcb_connection_t *c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto window = [&](const QByteArray &machine, uint32_t pid) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        auto *a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        free(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE,
                            XCB_ATOM_STRING, 8, uint32_t(machine.size()), machine.constData());
        xcb_map_window(c, w);
        xcb_flush(c);
    };
    window("far-away-host.example", uint32_t(victim));
    // Claimed from this machine (its first label with a domain appended),
    // a pid that disagrees with the server's record is not believed either.
    const pid_t local = start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    window(QByteArray(host) + ".example", uint32_t(local));
    EXPECT_TRUE(waitUntil([&] { return listed(*ws_, getpid()); }, 5000));
    EXPECT_FALSE(listed(*ws_, victim));
    EXPECT_FALSE(listed(*ws_, local));
    xcb_disconnect(c);
}

// A client's own _NET_WM_PID is a pid of its pid namespace: a sandbox
// writes 1 or 2, a confused one somebody else's pid. The server's record of
// the connection names the real process.
TEST_P(WorkspaceListing, ListsAClientUnderItsRealPidWhateverItClaims)
{
    const pid_t sibling = start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    struct Case {
        const char *name;
        QString claim;
        pid_t claimed;
    };
    const Case cases[] = {{"init", QStringLiteral("1"), 1},
                          {"pid two, as Flatpak writes", QStringLiteral("2"), 2},
                          {"a sibling of ours", QString::number(sibling), sibling}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t p = start(kClaimer, {c.claim});
        ASSERT_TRUE(waitUntil([&] { return listed(*ws_, p); }, 5000));
        EXPECT_EQ(appsOf(*ws_, {p}).value(0).value(NSApplicationName).toString(),
                  QStringLiteral("XclientWmpid"));
        EXPECT_FALSE(listed(*ws_, c.claimed));
    }
}

// The pid of a child of `parent`, or -1 while it has none.
pid_t childOf(pid_t parent)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int child = f.readAll().trimmed().split(' ').value(0).toInt(&ok);
    return ok ? child : -1;
}

TEST_P(WorkspaceListing, ListsAClientInItsOwnPidNamespaceUnderItsHostPid)
{
    const QStringList ns{QStringLiteral("--user"), QStringLiteral("--pid"),
                         QStringLiteral("--fork"), QStringLiteral("--mount-proc")};
    if (QProcess::execute(QStringLiteral("unshare"), ns + QStringList{QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "user and pid namespaces are not available here";
    const pid_t unshare = start(QStringLiteral("unshare"), ns + QStringList{kClaimer, "self"});
    pid_t client = -1;
    ASSERT_TRUE(waitUntil([&] { return (client = childOf(unshare)) > 0; }, 5000));
    // It calls itself 1 in there.
    ASSERT_TRUE(waitUntil([&] { return listed(*ws_, client); }, 5000));
    EXPECT_EQ(appsOf(*ws_, {client}).value(0).value(NSApplicationName).toString(),
              QStringLiteral("XclientWmpid"));
    EXPECT_FALSE(listed(*ws_, 1));
}

// Signals go through the pidfd the listing opened, so they reach exactly
// the listed process; it is the service's, and closed once the process left.
TEST_P(WorkspaceListing, HoldsAPidfdOfEachListedApplicationUntilItLeaves)
{
    const pid_t p = start(kHelper);
    ASSERT_TRUE(waitUntil([&] { return listed(*ws_, p); }, 5000));
    const int fd = ws_->pidfdForApplication(p);
    ASSERT_GE(fd, 0);
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains(QByteArray("Pid:\t") + QByteArray::number(p) + '\n'));
    ws_->launchedApplications();
    EXPECT_EQ(ws_->pidfdForApplication(p), fd) << "one pidfd however often it is listed";
    EXPECT_EQ(ws_->pidfdForApplication(getpid()), -1);

    killAndReap(p);
    ASSERT_TRUE(waitUntil([&] { return !listed(*ws_, p); }, 5000));
    EXPECT_EQ(ws_->pidfdForApplication(p), -1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// The manager's client list lags behind: when a client goes, the server
// hands its ids to the next client that connects, and an id still listed
// may by then be that client's unmapped, unmanaged window. It is no
// application.
TEST_P(WorkspaceListing, AListedIdThatIsNoLongerAManagedWindowIsNoApplication)
{
    if (!GetParam())
        GTEST_SKIP() << "the client list is the window manager's";
    const pid_t p = start(kHelper);
    ASSERT_TRUE(waitUntil([&] { return listed(*ws_, p); }, 5000));

    xcb_connection_t *c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char cls[] = "newcomer\0Newcomer";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof cls, cls);
    const char name[] = "_NET_CLIENT_LIST";
    auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    const xcb_atom_t clientList = atom->atom;
    free(atom);
    auto *before = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    ASSERT_TRUE(before);
    const auto *ids = static_cast<const uint32_t *>(xcb_get_property_value(before));
    const QList<uint32_t> saved(ids, ids + xcb_get_property_value_length(before) / 4);
    free(before);
    QList<uint32_t> lagging = saved;
    lagging << w;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, clientList, XCB_ATOM_WINDOW, 32,
                        uint32_t(lagging.size()), lagging.constData());
    xcb_flush(c);

    QElapsedTimer t;
    t.start();
    bool ours = false;
    while (t.elapsed() < 600 && !ours) {
        ours = listed(*ws_, getpid());
        QThread::msleep(50);
    }
    EXPECT_FALSE(ours) << "the newcomer's unmanaged window made it an application";
    EXPECT_TRUE(listed(*ws_, p)) << "the managed client is still listed";

    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, clientList, XCB_ATOM_WINDOW, 32,
                        uint32_t(saved.size()), saved.constData());
    xcb_destroy_window(c, w);
    xcb_flush(c);
    xcb_disconnect(c);
}

TEST_P(WorkspaceListing, ReportsLaunchAndTerminationWithin500ms)
{
    NotificationCenter *center = ws_->notificationCenter();
    QObject observer;
    struct Seen {
        QString name;
        QVariantMap info;
        qint64 at;
    };
    QList<Seen> seen;
    QElapsedTimer clock;
    clock.start();
    for (const QString &n :
         {NSWorkspaceWillLaunchApplicationNotification, NSWorkspaceDidLaunchApplicationNotification,
          NSWorkspaceDidTerminateApplicationNotification}) {
        center->addObserver(&observer, n, [&](const Notification &note) {
            seen.append(Seen{note.name, note.userInfo, clock.elapsed()});
        });
    }
    auto find = [&](const QString &name, pid_t pid) -> const Seen * {
        for (const Seen &s : seen) {
            if (s.name == name && s.info.value(NSApplicationProcessIdentifier).toInt() == pid)
                return &s;
        }
        return nullptr;
    };
    // The raw helper maps its window within milliseconds of starting, so the
    // time from spawn is the service's own delay.
    const qint64 started = clock.elapsed();
    const pid_t p = start(kHelper);
    ASSERT_TRUE(waitUntil(
        [&] { return find(NSWorkspaceWillLaunchApplicationNotification, p) != nullptr; }, 3000));
    const Seen *launched = find(NSWorkspaceWillLaunchApplicationNotification, p);
    EXPECT_LT(launched->at - started, 500);
    EXPECT_EQ(launched->info.value(NSApplicationPath).toString(),
              QFileInfo(kHelper).canonicalFilePath());
    EXPECT_NE(find(NSWorkspaceDidLaunchApplicationNotification, p), nullptr);

    const qint64 killed = clock.elapsed();
    ::kill(p, SIGKILL);
    ASSERT_TRUE(waitUntil(
        [&] { return find(NSWorkspaceDidTerminateApplicationNotification, p) != nullptr; }, 3000));
    const Seen *ended = find(NSWorkspaceDidTerminateApplicationNotification, p);
    EXPECT_LT(ended->at - killed, 500);
    EXPECT_EQ(ended->info.value(NSApplicationPath).toString(),
              QFileInfo(kHelper).canonicalFilePath());
}

INSTANTIATE_TEST_SUITE_P(, WorkspaceListing, ::testing::Values(true, false), [](const auto &row) {
    return row.param ? std::string("WithWindowManager") : std::string("WithoutWindowManager");
});

// Everything the service writes to standard error (NSLog) while alive.
class StderrCapture
{
public:
    StderrCapture()
    {
        file_.open();
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QByteArray text()
    {
        restore();
        QFile f(file_.fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

TEST(WorkspaceServerLoss, KillingTheServerLogsOnceAndFallsBackToProcfs)
{
    ensureQtApplication();
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    X11Workspace ws(server.display());
    ASSERT_TRUE(ws.usingX11());
    EXPECT_TRUE(ws.listsWindowSystemClients());
    const pid_t client = startClient(kHelper, {}, server.display());
    ASSERT_TRUE(waitUntil([&] { return listed(ws, client); }, 5000));
    ws.notificationCenter(); // watching: the loss is seen by the socket notifier

    StderrCapture err;
    server.stop();
    // Neither the event path nor the following listings may crash or hang.
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitUntil([&] { return !ws.usingX11(); }, 3000));
    for (int i = 0; i < 3; ++i)
        ws.launchedApplications();
    spinEventLoop(100);
    EXPECT_LT(t.elapsed(), 3000);
    const QByteArray log = err.text();
    EXPECT_EQ(log.count("listing applications from /proc"), 1) << log.constData();
    EXPECT_FALSE(ws.listsWindowSystemClients());
    killAndReap(client);

    // The procfs listing is the graphical session's processes: this test
    // itself runs with DISPLAY set.
    bool self = false;
    for (const QVariantMap &a : ws.launchedApplications())
        self = self || a.value(NSApplicationProcessIdentifier).toInt() == getpid();
    EXPECT_TRUE(self);
}

TEST(WorkspaceServerLoss, ServerGoneBetweenListingsFallsBackOnTheNextCall)
{
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    X11Workspace ws(server.display());
    ASSERT_TRUE(ws.usingX11());
    ws.launchedApplications();
    StderrCapture err;
    server.stop();
    ws.launchedApplications();
    ws.launchedApplications();
    EXPECT_FALSE(ws.usingX11());
    EXPECT_EQ(err.text().count("listing applications from /proc"), 1);
}

TEST(WorkspaceServerLoss, NoServerAtAllListsFromProcfsAtOnce)
{
    StderrCapture err;
    X11Workspace ws(QStringLiteral(":409")); // nothing listens there
    EXPECT_FALSE(ws.usingX11());
    ws.launchedApplications();
    EXPECT_EQ(err.text().count("listing applications from /proc"), 1);
}

TEST(X11DisplayProbe, AnswersOnlyWhileTheServerRuns)
{
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    const QByteArray display = server.display().toLocal8Bit();
    EXPECT_TRUE(X11Display::answers(display));
    server.stop();
    EXPECT_FALSE(X11Display::answers(display));
    EXPECT_FALSE(X11Display::answers(":409")); // nothing listens there
    EXPECT_FALSE(X11Display::answers("not a display name"));
}

// The toolkit's settings are Marvane's alone: made before the application
// object, taken back after it, and a user's own left as they were.
TEST(X11DisplayProbe, TheToolkitChoicesLeaveTheUsersOwnAndGoAgain)
{
    struct Case {
        const char *platform; // QT_QPA_PLATFORM before (null: unset)
        const char *shm;      // QT_XCB_NO_MITSHM before (null: unset)
    };
    const Case cases[] = {{nullptr, nullptr}, {"wayland", nullptr}, {nullptr, ""}, {"xcb", "0"}};
    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    const bool hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray savedShm = qgetenv("QT_XCB_NO_MITSHM");
    const bool hadShm = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    auto set = [](const char *name, const char *value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.platform ? c.platform : "(unset)") + " / " +
                     (c.shm ? c.shm : "(unset)"));
        set("QT_QPA_PLATFORM", c.platform);
        set("QT_XCB_NO_MITSHM", c.shm);
        X11Display::chooseToolkitPlatform();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), c.platform ? QByteArray(c.platform) : "xcb");
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), c.shm ? QByteArray(c.shm) : "1");
        X11Display::forgetToolkitChoices();
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), c.platform != nullptr);
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"), c.shm != nullptr);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.platform ? c.platform : ""));
        EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray(c.shm ? c.shm : ""));
        // A second forget takes nothing of the user's.
        X11Display::forgetToolkitChoices();
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), c.platform != nullptr);
    }
    set("QT_QPA_PLATFORM", hadPlatform ? savedPlatform.constData() : nullptr);
    set("QT_XCB_NO_MITSHM", hadShm ? savedShm.constData() : nullptr);
}

// A server grab of another client, as screenshot tools hold one: every
// other client waits until it ends.
class ServerGrab
{
public:
    // `holdMs` 0 holds it until release().
    explicit ServerGrab(const QString &display, int holdMs = 0)
        : ready_(dir_.path() + QStringLiteral("/grabbed"))
    {
        pid_ = startClient(kGrabber, {ready_, QString::number(holdMs)}, display);
    }
    ~ServerGrab() { release(); }
    bool held()
    {
        return pid_ > 0 && waitUntil([&] { return QFile::exists(ready_); }, 5000);
    }
    void release()
    {
        killAndReap(pid_);
        pid_ = -1;
    }

private:
    QTemporaryDir dir_;
    QString ready_;
    pid_t pid_ = -1;
};

// A slow server is not a dead one: the list it gave last stands (less what
// ended since) and never the procfs listing, which holds every process of
// the session, this test's own included.
TEST(WorkspaceSlowServer, AGrabbedServerKeepsTheLastListAndIsUsedAgainAfterTheGrab)
{
    ensureQtApplication();
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    X11Workspace ws(server.display());
    const pid_t kept = startClient(kHelper, {}, server.display());
    const pid_t ended = startClient(kHelper, {}, server.display());
    ASSERT_TRUE(waitUntil([&] { return listed(ws, kept) && listed(ws, ended); }, 5000));
    ws.notificationCenter();

    ServerGrab grab(server.display());
    ASSERT_TRUE(grab.held());
    killAndReap(ended);
    for (const char *call : {"first call, which finds the server slow", "later call"}) {
        SCOPED_TRACE(call);
        QElapsedTimer t;
        t.start();
        const QList<int> pids = pidsOf(ws.launchedApplications());
        EXPECT_LT(t.elapsed(), 2000);
        EXPECT_TRUE(ws.usingX11());
        EXPECT_TRUE(pids.contains(kept));
        EXPECT_FALSE(pids.contains(ended));
        EXPECT_FALSE(pids.contains(getpid()));
    }
    QElapsedTimer t;
    t.start();
    ws.launchedApplications();
    EXPECT_LT(t.elapsed(), 200) << "a stalled server is not waited for again";

    // Its connection is served once the grab ends; the list is fresh then.
    const pid_t late = startClient(kHelper, {}, server.display());
    grab.release();
    EXPECT_TRUE(waitUntil([&] { return listed(ws, late); }, 5000));
    EXPECT_TRUE(ws.usingX11());
    killAndReap(kept);
    EXPECT_TRUE(waitUntil([&] { return !listed(ws, kept); }, 5000));
    killAndReap(late);
}

// The watchdog lists once, in a fresh process, right after Marvane ended:
// with no earlier list it waits a while for a grabbed server.
TEST(WorkspaceSlowServer, AFirstListingWaitsForAGrabbedServer)
{
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    const pid_t client = startClient(kHelper, {}, server.display());
    {
        X11Workspace seen(server.display());
        ASSERT_TRUE(waitUntil([&] { return listed(seen, client); }, 5000));
    }
    X11Workspace ws(server.display());
    ServerGrab grab(server.display(), 2500);
    ASSERT_TRUE(grab.held());
    const QList<int> pids = pidsOf(ws.launchedApplications());
    EXPECT_TRUE(ws.usingX11());
    EXPECT_TRUE(pids.contains(client));
    EXPECT_FALSE(pids.contains(getpid()));
    killAndReap(client);
}

// A server that is stopped answers nothing at all; it is slow until the
// connection really breaks, and only then does the listing come from /proc.
TEST(WorkspaceSlowServer, AStoppedServerIsSlowUntilItsConnectionBreaks)
{
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    X11Workspace ws(server.display());
    const pid_t client = startClient(kHelper, {}, server.display());
    ASSERT_TRUE(waitUntil([&] { return listed(ws, client); }, 5000));
    ::kill(server.pid(), SIGSTOP);
    EXPECT_EQ(pidsOf(ws.launchedApplications()), QList<int>{client});
    EXPECT_TRUE(ws.usingX11());
    ::kill(server.pid(), SIGCONT);
    EXPECT_TRUE(waitUntil(
        [&] { return pidsOf(ws.launchedApplications()) == QList<int>{client} && ws.usingX11(); },
        5000));
    killAndReap(client);
    server.stop();
    EXPECT_TRUE(waitUntil(
        [&] {
            ws.launchedApplications();
            return !ws.usingX11();
        },
        5000));
}

// While the server is grabbed the front window cannot be known; iconifying
// "all but it" would then, once the grab ends, hide the front one too. The
// iconify requests (WM_CHANGE_STATE to the root) are watched as a window
// manager sees them.
TEST(WorkspaceSlowServer, HidingOthersWhileTheServerIsGrabbedLeavesTheFrontWindowAlone)
{
    ensureQtApplication();
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    X11Workspace ws(server.display());
    const pid_t front = startClient(kHelper, {}, server.display());
    const pid_t other = startClient(kHelper, {}, server.display());
    auto windowOf = [&](pid_t pid) -> uint32_t {
        for (const WorkspaceApplication &a : ws.applications()) {
            if (a.pid == pid && !a.windows.isEmpty())
                return a.windows.first();
        }
        return 0;
    };
    ASSERT_TRUE(waitUntil([&] { return windowOf(front) && windowOf(other); }, 5000));
    const uint32_t frontWindow = windowOf(front), otherWindow = windowOf(other);

    xcb_connection_t *c = xcb_connect(server.display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, frontWindow, XCB_CURRENT_TIME);
    auto *change = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "WM_CHANGE_STATE"), nullptr);
    ASSERT_TRUE(change);
    const uint32_t changeState = change->atom;
    free(change);
    QList<uint32_t> iconified;
    auto readEvents = [&] {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto *m = reinterpret_cast<xcb_client_message_event_t *>(ev);
                if (m->type == changeState)
                    iconified << m->window;
            }
            free(ev);
        }
        return iconified.contains(otherWindow);
    };
    {
        ServerGrab grab(server.display());
        ASSERT_TRUE(grab.held());
        ws.hideOtherApplications();
    }
    // Asked again with the server back: once that reaches us, whatever the
    // first call queued has reached us before it.
    ws.hideOtherApplications();
    EXPECT_TRUE(waitUntil(readEvents, 5000));
    EXPECT_FALSE(iconified.contains(frontWindow));
    xcb_disconnect(c);
    killAndReap(front);
    killAndReap(other);
}

class WorkspaceWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (sessionDisplay().isEmpty())
            GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
        ensureQtApplication();
        probe_ = std::make_unique<XProbe>(sessionDisplay());
        // Activation and iconifying are the window manager's to carry out.
        if (!probe_->hasWindowManager())
            GTEST_SKIP() << "needs a window manager";
        ws_ = std::make_unique<X11Workspace>(sessionDisplay());
    }
    void TearDown() override
    {
        for (pid_t p : pids_)
            killAndReap(p);
    }
    // Starts the program and answers its managed window.
    uint32_t start(const QString &program, const QStringList &args = {})
    {
        const pid_t p = startClient(program, args, sessionDisplay());
        pids_ << p;
        const QByteArray instance = QFileInfo(program).fileName().toLocal8Bit();
        EXPECT_TRUE(waitUntil([&] { return !probe_->windowsOf(instance).isEmpty(); }, 5000));
        return probe_->windowsOf(instance).value(0);
    }
    std::unique_ptr<X11Workspace> ws_;
    std::unique_ptr<XProbe> probe_;
    QList<pid_t> pids_;
};

TEST_F(WorkspaceWindows, LaunchingARunningApplicationActivatesItsWindow)
{
    // xterm takes the focus when it maps; xeyes would not do as a second
    // client, it declines input focus altogether.
    const uint32_t logoWindow = start(QStringLiteral("xlogo"));
    const uint32_t termWindow = start(QStringLiteral("xterm"));
    ASSERT_TRUE(waitUntil([&] { return probe_->activeWindow() == termWindow; }, 2000));
    EXPECT_TRUE(ws_->launchApplication(resolved(QStringLiteral("xlogo"))));
    EXPECT_TRUE(waitUntil([&] { return probe_->activeWindow() == logoWindow; }, 2000));
    EXPECT_TRUE(ws_->launchApplication(resolved(QStringLiteral("xterm"))));
    EXPECT_TRUE(waitUntil([&] { return probe_->activeWindow() == termWindow; }, 2000));
    // Activating is not launching: still one xterm.
    EXPECT_EQ(probe_->windowsOf("xterm").size(), 1);
}

TEST_F(WorkspaceWindows, HideOtherApplicationsIconifiesAllButTheActiveOne)
{
    constexpr uint32_t kNormal = 1, kIconic = 3;
    const uint32_t logoWindow = start(QStringLiteral("xlogo"));
    const uint32_t helperWindow = start(kHelper);
    const uint32_t termWindow = start(QStringLiteral("xterm"));
    ASSERT_TRUE(waitUntil([&] { return probe_->activeWindow() == termWindow; }, 2000));

    ws_->hideOtherApplications();
    for (uint32_t w : {logoWindow, helperWindow})
        EXPECT_TRUE(waitUntil([&] { return probe_->wmState(w) == kIconic; }, 2000));
    EXPECT_EQ(probe_->wmState(termWindow), kNormal);
    // Iconified applications stay launched applications.
    EXPECT_TRUE(listed(*ws_, pids_.value(0)));
}

TEST_F(WorkspaceWindows, IconComesFromNetWmIconWithAllSizesElseIsGeneric)
{
    start(kHelper, {QStringLiteral("--icon")});
    const QIcon icon = ws_->iconForFile(QFileInfo(kHelper).canonicalFilePath());
    ASSERT_FALSE(icon.isNull());
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    EXPECT_EQ(icon.pixmap(32).toImage().pixel(5, 5), 0xff0000ffu);

    start(QStringLiteral("xlogo"));
    EXPECT_FALSE(ws_->iconForFile(resolved(QStringLiteral("xlogo"))).isNull());
    EXPECT_FALSE(ws_->iconForFile(QStringLiteral("/no/such/program")).isNull());
}

// A process of ours whose executable is `path`, other than `except`.
pid_t findProcessRunning(const QString &path)
{
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == path)
            return pid;
    }
    return -1;
}

TEST(WorkspaceLaunch, StartsANonRunningProgramDetachedInItsOwnSessionWithoutOurDescriptors)
{
    if (sessionDisplay().isEmpty())
        GTEST_SKIP() << "needs an X server";
    X11Workspace ws(sessionDisplay());
    // A copy of its own: tests beside this one run the same helper.
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::copy(kHelper, bin.filePath(QStringLiteral("xclient_nopid"))));
    const QString path =
        QFileInfo(bin.filePath(QStringLiteral("xclient_nopid"))).canonicalFilePath();
    ASSERT_EQ(findProcessRunning(path), -1);
    // A descriptor without close-on-exec, as a careless library leaves them.
    QTemporaryFile leak;
    ASSERT_TRUE(leak.open());
    const int leaked = ::open(QFile::encodeName(leak.fileName()).constData(), O_RDONLY);
    ASSERT_GE(leaked, 0);

    ASSERT_TRUE(ws.launchApplication(path));
    pid_t child = -1;
    ASSERT_TRUE(waitUntil([&] { return (child = findProcessRunning(path)) > 0; }, 3000));
    // A session of its own (led by the short-lived middle process, so the
    // program can never acquire a controlling terminal).
    EXPECT_NE(::getsid(child), ::getsid(0));
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = stat.readAll().split(' ');
    EXPECT_NE(fields.value(3).toInt(), getpid()) << "not our child: nothing for us to reap";
    for (const QString &fd :
         QDir(QStringLiteral("/proc/%1/fd").arg(child)).entryList(QDir::System)) {
        EXPECT_NE(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(child).arg(fd)).symLinkTarget(),
                  leak.fileName());
    }
    ::close(leaked);
    ::kill(child, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return findProcessRunning(path) == -1; }, 3000));
}

TEST(WorkspaceLaunch, RefusesPathsThatAreNotAbsoluteExecutableFiles)
{
    X11Workspace ws(sessionDisplay().isEmpty() ? QStringLiteral(":409") : sessionDisplay());
    const QStringList refused{QStringLiteral("xlogo"),
                              QStringLiteral("bin/../xlogo"),
                              QStringLiteral("/etc/hostname"),
                              QStringLiteral("/usr/bin"),
                              QStringLiteral("/no/such/program"),
                              QString()};
    for (const QString &p : refused)
        EXPECT_FALSE(ws.launchApplication(p)) << qPrintable(p);
}

} // namespace
