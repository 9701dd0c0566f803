// SPDX-License-Identifier: MIT
// Hot keys in a Wayland session, through a small fake of the desktop
// portal's GlobalShortcuts interface on the test's own session bus.
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "workspace/GlobalShortcutsPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The tests use these names for the hot keys in the centre and expect them back as the shortcut
// ids in the portal's calls.
const QString kName = QStringLiteral("openWindowHotkey");
const QString kOther = QStringLiteral("other");
constexpr int kDeadlineMs = 5000;

// Answers CreateSession and BindShortcuts as the portal does (a Request
// path at once, its Response signal after) and notes what it was sent. It
// answers from a thread of its own, as the real portal answers from its own
// process: the client asks some questions blocking the main thread.
class FakePortal : public QDBusVirtualObject
{
public:
    // Moving the object makes its D-Bus calls run in thread_. The tests still call the other
    // methods from the main thread, hence the mutex.
    explicit FakePortal(const QDBusConnection &bus) : bus_(bus)
    {
        thread_.start();
        moveToThread(&thread_);
    }
    // Name and path are given up first, so that no new call is directed here; then the thread is
    // ended and waited for, because destroying a QThread that still runs aborts the program.
    ~FakePortal() override
    {
        bus_.unregisterService(kPortalService);
        bus_.unregisterObject(kPortalPath);
        thread_.quit();
        thread_.wait();
    }

    // One BindShortcuts call as it arrived, with the whole list of shortcuts it carried.
    struct Bind {
        QString session;
        QList<GlobalShortcutsPortal::Shortcut> shortcuts;
        QString parentWindow;
    };
    // What it was sent, copied under the lock.
    QVariantMap sessionOptions() const
    {
        QMutexLocker lock(&mutex_);
        return sessionOptions_;
    }
    QString session() const
    {
        QMutexLocker lock(&mutex_);
        return session_;
    }
    QList<Bind> binds() const
    {
        QMutexLocker lock(&mutex_);
        return binds_;
    }

    // The object is registered before the name, so a client that sees the name appear finds
    // something at the path.
    bool start()
    {
        return bus_.registerVirtualObject(kPortalPath, this) &&
               bus_.registerService(kPortalService);
    }
    // Sends the signal whether or not `id` is bound at the time. The removal check below depends
    // on that: it is the client that has to ignore the signal.
    void activate(const QString &id)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPortalPath, kShortcuts, QStringLiteral("Activated"));
        // The interface's order of arguments: session handle, shortcut id, timestamp, options.
        // session() takes the lock itself, so the caller must not hold it.
        signal << QVariant::fromValue(QDBusObjectPath(session())) << id << qulonglong(1234)
               << QVariantMap();
        bus_.send(signal);
    }
    // Looks in the latest bind only. An id that is not in it gives an empty Shortcut, whose
    // properties hold no trigger, so a comparison with the expected one fails.
    GlobalShortcutsPortal::Shortcut lastShortcut(const QString &id) const
    {
        const QList<Bind> all = binds();
        if (!all.isEmpty()) {
            for (const auto &s : all.last().shortcuts)
                if (s.id == id)
                    return s;
        }
        return {};
    }

    QString introspect(const QString &) const override { return {}; }
    // Runs in thread_. It notes the call, replies with the request path and then sends that
    // request's Response. False leaves a call unhandled, as for an unknown method or a wrong
    // number of arguments.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        // Every call on the properties interface gets the number 1, whichever property it names.
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.interface() != kShortcuts)
            return false;
        const QList<QVariant> args = message.arguments();
        QString sender = message.service();
        // Portal paths carry the caller's bus name in this form: ":1.42" becomes "1_42".
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        QVariantMap options;
        QVariantMap results;
        // Held only while the call is recorded, and let go before anything is sent.
        QMutexLocker lock(&mutex_);
        if (member == QStringLiteral("CreateSession") && args.size() == 1) {
            options = qdbus_cast<QVariantMap>(args[0]);
            sessionOptions_ = options;
            // With the sender above and the token "abc" the path ends in "/session/1_42/abc".
            // Later binds and Activated signals have to name this same path.
            session_ =
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session_);
        } else if (member == QStringLiteral("BindShortcuts") && args.size() == 4) {
            Bind bind;
            bind.session = args[0].value<QDBusObjectPath>().path();
            bind.shortcuts = qdbus_cast<QList<GlobalShortcutsPortal::Shortcut>>(args[1]);
            bind.parentWindow = args[2].toString();
            binds_.append(bind);
            // These options carry the handle_token from which the request path is built below.
            options = qdbus_cast<QVariantMap>(args[3]);
        } else {
            return false;
        }
        lock.unlock();
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // Sent before the Response on the same connection, so the client receives them in that
        // order.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Code 0 means success. The results hold the session handle after CreateSession and are
        // empty after BindShortcuts.
        response << uint(0) << results;
        connection.send(response);
        return true;
    }

private:
    QDBusConnection bus_;
    QThread thread_;
    // Guards the three fields below, which thread_ writes and the main thread reads. It is mutable
    // so that the const getters can lock it.
    mutable QMutex mutex_;
    QVariantMap sessionOptions_;
    QString session_;
    QList<Bind> binds_;
};

// A hot key's target that counts its calls. The centre is given the method by its name, "hit", so
// it has to be invokable through the meta-object.
class Counter : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void hit(const KeyCombo &) { ++calls; }
};

// The bus is shared by the whole suite, while hot keys and the backend choice are undone after
// each test. A test that wants a portal puts a FakePortal on the bus; without one the name has no
// owner.
class HotKeysPortal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // No X11: only the portal can make a hot key global.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt reads its platform from the environment when the application is created, so the
        // variable has to be set by now.
        ensureQtApplication();
        bus = new PrivateSessionBus;
        ASSERT_TRUE(bus->start());
        // Before anything asks for the session bus: the centre's portal
        // client uses this one, never the desktop's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toLocal8Bit());
        // Makes the session look like a Wayland one to code that goes by this variable.
        qputenv("WAYLAND_DISPLAY", "marvane-test-no-compositor");
        // Both types must be known to QtDBus before a message carries them. The element comes
        // first, as the list's signature is made from it.
        qDBusRegisterMetaType<GlobalShortcutsPortal::Shortcut>();
        qDBusRegisterMetaType<QList<GlobalShortcutsPortal::Shortcut>>();
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override
    {
        // Under xcb a hot key could become global without the portal, and the tests would prove
        // nothing about it.
        ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        HotKeyCenter::setBackendForTesting(nullptr); // the system's choice, made anew
    }
    // Runs even when an ASSERT ended the test early. The centre outlives the test, so a hot key
    // left in it would still be there for the next one. The test's own locals, its Counters and
    // FakePortal, are already destroyed here.
    void TearDown() override
    {
        for (const QString &name : center->allNames())
            center->removeHotKey(name);
        HotKeyCenter::setBackendForTesting(nullptr);
    }

    static PrivateSessionBus *bus;
    // Fetched when the fixture object is made, which is after SetUpTestSuite() has prepared the
    // environment and the bus.
    HotKeyCenter *center = HotKeyCenter::sharedCenter();
};

PrivateSessionBus *HotKeysPortal::bus = nullptr;

TEST(GlobalShortcutsTrigger, NamesTheKeyAsThePortalDoes)
{
    struct Case {
        const char *name;
        int keyCode;
        int32_t modifiers;
        const char *trigger;
    };
    // Modifiers come out in the fixed order LOGO, CTRL, ALT, SHIFT, with cmdKey as LOGO and
    // optionKey as ALT. Key code 54 with cmdKey and shiftKey gives "LOGO+SHIFT+c". A key without a
    // name gives an empty trigger, not a bare "LOGO+".
    const Case cases[] = {
        {"letter", 54, cmdKey | shiftKey, "LOGO+SHIFT+c"},
        {"space", 65, controlKey | optionKey, "CTRL+ALT+space"},
        {"every modifier", 10, cmdKey | optionKey | controlKey | shiftKey, "LOGO+CTRL+ALT+SHIFT+1"},
        {"digit zero", 19, controlKey, "CTRL+0"},
        {"function key", 96, optionKey, "ALT+F12"},
        {"arrow", 113, cmdKey, "LOGO+Left"},
        {"no name here", 200, cmdKey, ""},
        {"cleared", -1, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlobalShortcutsPortal::trigger(c.keyCode, c.modifiers), QLatin1String(c.trigger));
    }
}

// What a test's session bus made of a call to a name nobody on it owns.
struct BusAnswer {
    bool started = false; // the bus answered with no error
    QString activatable;  // the bus's activatable names, one a line
    QString error;        // the call's error, when it failed
};

// A desktop portal installed on the machine, as a service file under the
// data folders a session bus looks in: started, it would leave `marker`.
void installPortalService(const QString &dataDir, const QString &marker)
{
    const QString services = dataDir + QStringLiteral("/dbus-1/services");
    ASSERT_TRUE(QDir().mkpath(services));
    QFile f(services + QStringLiteral("/org.freedesktop.portal.Desktop.service"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The command leaves the marker and exits without taking the bus name, so the marker is the
    // evidence that the service was started.
    f.write("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/sh -c \"touch " +
            marker.toLocal8Bit() + "\"\n");
}

// Starts a bus with `dataDirs` as its data folders and calls the portal's name on it, which makes
// a bus start the service if it knows one.
BusAnswer askPrivateSessionBus(const QString &dataDirs)
{
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    // The variable matters only while the bus starts, as the daemon gets its environment then. It
    // is put back before the early return below, so a failed start leaves nothing changed.
    qputenv("XDG_DATA_DIRS", dataDirs.toLocal8Bit());
    PrivateSessionBus bus;
    const bool up = bus.start();
    qputenv("XDG_DATA_DIRS", saved);
    BusAnswer a;
    if (!up) {
        a.error = QStringLiteral("no bus");
        return a;
    }
    QDBusConnection c = bus.connection();
    a.activatable = c.interface()->activatableServiceNames().value().join(u'\n');
    const QDBusMessage reply =
        c.call(QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                              QStringLiteral("org.freedesktop.DBus.Peer"),
                                              QStringLiteral("Ping")),
               QDBus::Block, kDeadlineMs);
    a.started = reply.type() == QDBusMessage::ReplyMessage;
    a.error = reply.errorName();
    return a;
}

// Asks the same two questions from a shell inside run-under-x. The data folders go into the
// child's environment only, so this process keeps its own.
BusAnswer askRunUnderX(const QString &dataDirs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs);
    // Status 3 marks a bus that could not even list its names; otherwise the script ends with the
    // status of the ping. The first arg() call fills %1 and %2, the second the remaining %3.
    const QString script =
        QStringLiteral(
            "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.ListActivatableNames || exit 3; "
            "dbus-send --session --print-reply --reply-timeout=%3 --dest=%1 %2 "
            "org.freedesktop.DBus.Peer.Ping")
            .arg(kPortalService, kPortalPath)
            .arg(kDeadlineMs);
    const ProgramRun run =
        runProgram(QStringLiteral(MARVANE_SOURCE_DIR "/scripts/run-under-x"),
                   {QStringLiteral("--no-wm"), QStringLiteral("sh"), QStringLiteral("-c"), script},
                   20000, env);
    BusAnswer a;
    a.started = run.exitCode == 0;
    // This is the raw output of dbus-send and not a clean list of names, which is enough for a
    // search for the portal's name.
    a.activatable = QString::fromLocal8Bit(run.out);
    a.error = run.exitCode == 3 ? QStringLiteral("no bus") : QString::fromLocal8Bit(run.err);
    return a;
}

TEST(TestSessionBus, StartsNoServiceInstalledOnTheMachine)
{
    // As the portal tests below: no X11.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ensureQtApplication();
    struct Case {
        const char *name;
        std::function<BusAnswer(const QString &dataDirs)> ask;
    };
    const Case cases[] = {
        {"the bus of a test's own", askPrivateSessionBus},
        {"the bus of scripts/run-under-x", askRunUnderX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a marker left by one bus cannot be taken for the other's.
        ScratchDir machine;
        const QString marker = machine.path() + QStringLiteral("/portal-started");
        installPortalService(machine.path() + QStringLiteral("/share"), marker);
        const BusAnswer a = c.ask(machine.path() + QStringLiteral("/share"));
        // Has to come first: with no bus nothing is listed or started, and the next two checks
        // would pass without having tested anything.
        ASSERT_NE(a.error, QStringLiteral("no bus"));
        EXPECT_FALSE(a.activatable.contains(kPortalService)) << a.activatable.toStdString();
        EXPECT_FALSE(a.started);
        // A failed call alone would not be enough, since the installed command never takes the
        // name and the ping would fail even if it ran. ServiceUnknown says that the bus knew no
        // such service, and the missing marker that nothing ran.
        EXPECT_TRUE(a.error.contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")))
            << a.error.toStdString();
        EXPECT_FALSE(QFile::exists(marker)) << "the bus started the machine's portal";
    }
}

// No FakePortal is made here, so the portal's name has no owner on the bus. Both hot keys must be
// refused, but the reason is printed for the first only.
TEST_F(HotKeysPortal, WithoutThePortalItAnswersNoAndSaysWhyOnce)
{
    Counter target;
    testing::internal::CaptureStderr();
    const bool first = center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit");
    const bool second = center->addHotKey(kOther, KeyCombo(65, controlKey), &target, "hit");
    // Capturing ends before the checks, so their own failure messages are not swallowed.
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(log.count(QStringLiteral(
                  "the hot key cannot be global in this session (no GlobalShortcuts portal)\n")),
              1)
        << log.toStdString();
}

TEST_F(HotKeysPortal, BindsThroughThePortalAndFiresOncePerActivation)
{
    FakePortal portal(bus->connection());
    ASSERT_TRUE(portal.start());
    Counter target, other;

    // True comes back before the bind has reached the portal, so the test then runs the event loop
    // until the fake has noted it.
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 1; }, kDeadlineMs));
    EXPECT_FALSE(
        portal.sessionOptions().value(QStringLiteral("handle_token")).toString().isEmpty());
    EXPECT_FALSE(
        portal.sessionOptions().value(QStringLiteral("session_handle_token")).toString().isEmpty());
    EXPECT_EQ(portal.binds()[0].session, portal.session());
    EXPECT_EQ(portal.binds()[0].parentWindow, QString());
    ASSERT_EQ(portal.binds()[0].shortcuts.size(), 1);
    EXPECT_EQ(portal.lastShortcut(kName).properties.value(QStringLiteral("preferred_trigger")),
              QStringLiteral("LOGO+SHIFT+c"));

    // A second hot key joins the same session.
    ASSERT_TRUE(center->addHotKey(kOther, KeyCombo(65, controlKey | optionKey), &other, "hit"));
    // The count includes the first bind, so 2 means that the second hot key caused exactly one
    // more call.
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 2; }, kDeadlineMs));
    EXPECT_EQ(portal.binds()[1].session, portal.session());
    EXPECT_EQ(portal.lastShortcut(kOther).properties.value(QStringLiteral("preferred_trigger")),
              QStringLiteral("CTRL+ALT+space"));

    // Signals arrive in order: once `other` fired, the first activation has
    // been handled in full.
    portal.activate(kName);
    portal.activate(kOther);
    ASSERT_TRUE(spinUntil([&] { return other.calls == 1; }, kDeadlineMs));
    // Exactly one call: the signal for `other` must not reach this target, nor may its own be
    // delivered twice.
    EXPECT_EQ(target.calls, 1);

    center->removeHotKey(kName);
    // The fake sends this although the hot key is gone. Once the signal for `other` that follows
    // has been handled, this one has been too, so a count still at 1 shows that it was ignored.
    portal.activate(kName);
    portal.activate(kOther);
    ASSERT_TRUE(spinUntil([&] { return other.calls == 2; }, kDeadlineMs));
    EXPECT_EQ(target.calls, 1);
}

} // namespace

#include "hotkeys_portal.moc"
