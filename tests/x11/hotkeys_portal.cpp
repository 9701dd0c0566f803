// SPDX-License-Identifier: MIT
// Hot keys in a Wayland session, through a small fake of the desktop
// portal's GlobalShortcuts interface on the test's own session bus.
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "support/FakePortal.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/ScopedSeams.h"
#include "workspace/hotkeys/GlobalShortcutsPortal.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kPortalService = FakePortal::kService;
const QString kPortalPath = FakePortal::kPath;
const QString kName = QStringLiteral("openWindowHotkey");
const QString kOther = QStringLiteral("other");
constexpr int kDeadlineMs = 5000;

// The match rules the client's connection holds on the bus for answers to
// its portal requests; nothing when the bus cannot say.
std::optional<QStringList> requestMatchRules(const QDBusConnection &bus)
{
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetAllMatchRules")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const auto all = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().first());
    QStringList out;
    for (const QString &rule : all.value(QDBusConnection::sessionBus().baseService()))
        if (rule.contains(QStringLiteral("/org/freedesktop/portal/desktop/request/")))
            out << rule;
    return out;
}

class Counter : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void hit(const KeyCombo &) { ++calls; }
};

class HotKeysPortal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // No X11: only the portal can make a hot key global.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ensureQtApplication();
        bus = new PrivateSessionBus;
        ASSERT_TRUE(bus->start());
        // Before anything asks for the session bus: the centre's portal
        // client uses this one, never the desktop's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", "marvane-test-no-compositor");
        // Not GNOME, whatever desktop runs the test: GNOME's way writes to
        // its settings. Should anything write there, it stays in memory.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qputenv("GSETTINGS_BACKEND", "memory");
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
        ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Keys are named by the layout; without X11 the test gives one.
        ASSERT_TRUE(keymap_.use(QStringLiteral("us")));
        HotKeyCenter::setBackendForTesting(nullptr); // the system's choice, made anew
    }
    void TearDown() override
    {
        for (const QString &name : center->allNames())
            center->removeHotKey(name);
        HotKeyCenter::setBackendForTesting(nullptr);
    }

    static PrivateSessionBus *bus;
    ScopedKeymap keymap_;
    HotKeyCenter *center = HotKeyCenter::sharedCenter();
};

PrivateSessionBus *HotKeysPortal::bus = nullptr;

TEST(GlobalShortcutsTrigger, NamesTheKeyByWhatTheLayoutPutsOnIt)
{
    struct Case {
        const char *name;
        const char *layout;
        int keyCode;
        int32_t modifiers;
        const char *trigger;
    };
    const Case cases[] = {
        {"letter", "us", 54, cmdKey | shiftKey, "LOGO+SHIFT+c"},
        {"space", "us", 65, controlKey | optionKey, "CTRL+ALT+space"},
        {"every modifier", "us", 10, cmdKey | optionKey | controlKey | shiftKey,
         "LOGO+CTRL+ALT+SHIFT+1"},
        {"digit zero", "us", 19, controlKey, "CTRL+0"},
        {"function key", "us", 96, optionKey, "ALT+F12"},
        {"arrow", "us", 113, cmdKey, "LOGO+Left"},
        // German: Y and Z swap places, and a key a US table would call
        // bracketleft carries a letter of its own.
        {"German Z", "de", 29, cmdKey, "LOGO+z"},
        {"German Y", "de", 52, cmdKey, "LOGO+y"},
        {"German umlaut", "de", 34, controlKey | shiftKey, "CTRL+SHIFT+udiaeresis"},
        {"German sharp s", "de", 20, controlKey, "CTRL+ssharp"},
        {"French A", "fr", 24, optionKey, "ALT+a"},
        {"keypad key", "us", 90, controlKey, "CTRL+KP_Insert"},
        {"no keysym on the key", "us", 8, cmdKey, ""},
        {"only unknown modifier bits", "us", 54, 0x400, ""},
        {"shift alone", "us", 54, shiftKey, ""},
        {"cleared", "us", -1, -1, ""},
    };
    ScopedKeymap keymap;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keymap.use(QLatin1String(c.layout)));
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
    f.write("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/sh -c \"touch " +
            marker.toLocal8Bit() + "\"\n");
}

BusAnswer askPrivateSessionBus(const QString &dataDirs)
{
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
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

BusAnswer askRunUnderX(const QString &dataDirs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs);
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
        ScratchDir machine;
        const QString marker = machine.path() + QStringLiteral("/portal-started");
        installPortalService(machine.path() + QStringLiteral("/share"), marker);
        const BusAnswer a = c.ask(machine.path() + QStringLiteral("/share"));
        ASSERT_NE(a.error, QStringLiteral("no bus"));
        EXPECT_FALSE(a.activatable.contains(kPortalService)) << a.activatable.toStdString();
        EXPECT_FALSE(a.started);
        EXPECT_TRUE(a.error.contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")))
            << a.error.toStdString();
        EXPECT_FALSE(QFile::exists(marker)) << "the bus started the machine's portal";
    }
}

TEST_F(HotKeysPortal, WithoutThePortalItAnswersNoAndSaysWhyOnce)
{
    Counter target;
    testing::internal::CaptureStderr();
    const bool first = center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit");
    const bool second = center->addHotKey(kOther, KeyCombo(65, controlKey), &target, "hit");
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
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 2; }, kDeadlineMs));
    EXPECT_EQ(portal.binds()[1].session, portal.session());
    EXPECT_EQ(portal.lastShortcut(kOther).properties.value(QStringLiteral("preferred_trigger")),
              QStringLiteral("CTRL+ALT+space"));

    // Signals arrive in order: once `other` fired, the first activation has
    // been handled in full.
    portal.activate(kName);
    portal.activate(kOther);
    ASSERT_TRUE(spinUntil([&] { return other.calls == 1; }, kDeadlineMs));
    EXPECT_EQ(target.calls, 1);

    center->removeHotKey(kName);
    portal.activate(kName);
    portal.activate(kOther);
    ASSERT_TRUE(spinUntil([&] { return other.calls == 2; }, kDeadlineMs));
    EXPECT_EQ(target.calls, 1);
}

TEST_F(HotKeysPortal, TheLayoutsKeyIsBoundAndAKeyThePortalCannotTakeIsSaidSo)
{
    FakePortal portal(bus->connection());
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(keymap_.use(QStringLiteral("de")));
    Counter target, other;

    // The key that reads Z on a German keyboard.
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(29, cmdKey), &target, "hit"));
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 1; }, kDeadlineMs));
    EXPECT_EQ(portal.lastShortcut(kName).properties.value(QStringLiteral("preferred_trigger")),
              QStringLiteral("LOGO+z"));
    EXPECT_FALSE(center->systemCannotTake(kName));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(center->addHotKey(kOther, KeyCombo(8, cmdKey), &other, "hit"));
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(center->systemCannotTake(kOther));
    EXPECT_TRUE(log.contains(QStringLiteral("cannot take this key"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("another application"))) << log.toStdString();

    // It never reached the portal; the next bind holds the others only.
    ASSERT_TRUE(
        center->addHotKey(QStringLiteral("third"), KeyCombo(65, controlKey), &other, "hit"));
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 2; }, kDeadlineMs));
    EXPECT_EQ(portal.binds()[1].shortcuts.size(), 2);
    EXPECT_TRUE(portal.lastShortcut(kOther).id.isEmpty());
}

TEST_F(HotKeysPortal, SwitchingTheHotKeyOffUnbindsItAndLeavesNoMatchRules)
{
    FakePortal portal(bus->connection());
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(requestMatchRules(bus->connection()).has_value())
        << "the test's bus daemon answers no GetAllMatchRules";
    Counter target;

    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 1; }, kDeadlineMs));
    // A new combination for the same hot key: the session, which takes its
    // shortcuts once, is closed and made anew under the same handle.
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(65, controlKey), &target, "hit"));
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 2; }, kDeadlineMs));
    EXPECT_EQ(portal.lastShortcut(kName).properties.value(QStringLiteral("preferred_trigger")),
              QStringLiteral("CTRL+space"));
    ASSERT_EQ(portal.sessions().size(), 2);
    EXPECT_EQ(portal.sessions()[1], portal.sessions()[0]);
    EXPECT_EQ(portal.closed(), QStringList{portal.sessions().first()});
    EXPECT_EQ(portal.binds()[1].session, portal.sessions().first());
    // Every answer came: no rule for one is left on the bus.
    EXPECT_TRUE(
        spinUntil([&] { return requestMatchRules(bus->connection())->isEmpty(); }, kDeadlineMs))
        << requestMatchRules(bus->connection())->join(QLatin1Char('\n')).toStdString();

    center->removeHotKey(kName);
    ASSERT_TRUE(spinUntil([&] { return portal.closed().size() == 2; }, kDeadlineMs))
        << "the portal still holds the shortcut";
    EXPECT_EQ(portal.closed()[1], portal.sessions().first());

    // On again: a session of its own, bound.
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
    ASSERT_TRUE(spinUntil([&] { return portal.binds().size() == 3; }, kDeadlineMs));
    ASSERT_EQ(portal.sessions().size(), 3);
    EXPECT_EQ(portal.binds()[2].session, portal.sessions()[2]);
    portal.activate(kName);
    EXPECT_TRUE(spinUntil([&] { return target.calls == 1; }, kDeadlineMs));
    EXPECT_TRUE(
        spinUntil([&] { return requestMatchRules(bus->connection())->isEmpty(); }, kDeadlineMs));
}

TEST_F(HotKeysPortal, TheDesktopHoldsTheShortcutWhicheverCallItReadsItFrom)
{
    const QString description = QStringLiteral("Show or hide the Marvane process window");
    struct Case {
        const char *name;
        FakePortal::Mode mode;
    };
    const Case cases[] = {
        {"read from BindShortcuts (GNOME 46 and later)", FakePortal::Mode::BindsFromBindShortcuts},
        {"read from CreateSession (KDE Plasma 5.27)", FakePortal::Mode::BindsFromCreateSession},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HotKeyCenter::setBackendForTesting(nullptr);
        FakePortal portal(bus->connection(), c.mode);
        ASSERT_TRUE(portal.start());
        Counter target;
        auto heldTrigger = [&] {
            for (const auto &s : portal.held())
                if (s.id == kName)
                    return s.properties.value(QStringLiteral("preferred_trigger")).toString();
            return QString();
        };

        center->setSystemAction(kName, description, {QStringLiteral("/usr/bin/marvane")});
        ASSERT_TRUE(center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
        EXPECT_EQ(center->registration(), HotKeyCenter::Registration::Portal);
        ASSERT_TRUE(spinUntil([&] { return !heldTrigger().isEmpty(); }, kDeadlineMs))
            << "the desktop took no shortcut";
        EXPECT_EQ(heldTrigger(), QStringLiteral("LOGO+SHIFT+c"));
        EXPECT_EQ(portal.held().first().properties.value(QStringLiteral("description")),
                  description);
        // Named the same at every start: no pid, no counter.
        EXPECT_TRUE(portal.session().endsWith(QStringLiteral("/marvane")))
            << portal.session().toStdString();

        // Changed: the desktop holds the new key.
        ASSERT_TRUE(center->addHotKey(kName, KeyCombo(65, controlKey), &target, "hit"));
        ASSERT_TRUE(
            spinUntil([&] { return heldTrigger() == QStringLiteral("CTRL+space"); }, kDeadlineMs))
            << heldTrigger().toStdString();
        // A desktop that reads CreateSession holds the new key before
        // Marvane has its session: the change may come while the first
        // session is still being made, which is then replaced unbound. Wait
        // for the bind in the session Marvane now holds, not for a count.
        ASSERT_TRUE(spinUntil(
            [&] {
                return portal.lastShortcut(kName).properties.value(
                           QStringLiteral("preferred_trigger")) == QStringLiteral("CTRL+space");
            },
            kDeadlineMs));
        EXPECT_EQ(portal.binds().last().session, portal.session());
        portal.activate(kName);
        EXPECT_TRUE(spinUntil([&] { return target.calls == 1; }, kDeadlineMs));
        center->removeHotKey(kName);
    }
}

TEST_F(HotKeysPortal, APortalThatGivesNoSessionLeavesTheKeyToTheFallbackAndSaysSoOnce)
{
    FakePortal portal(bus->connection(), FakePortal::Mode::GivesNoSession);
    ASSERT_TRUE(portal.start());
    Counter target;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
    EXPECT_EQ(center->registration(), HotKeyCenter::Registration::Portal);
    // No X11 here: the fallback is no registration at all, said as such.
    const bool fellBack = spinUntil(
        [&] { return center->registration() != HotKeyCenter::Registration::Portal; }, kDeadlineMs);
    center->addHotKey(kOther, KeyCombo(65, controlKey), &target, "hit");
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(fellBack) << log.toStdString();
    EXPECT_EQ(center->registration(), HotKeyCenter::Registration::None);
    EXPECT_EQ(log.count(QStringLiteral("the hot key falls back to an X11 grab")), 1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("gave no session, code 2"))) << log.toStdString();
    EXPECT_EQ(portal.sessions().size(), 0);
}

} // namespace

#include "hotkeys_portal.moc"
