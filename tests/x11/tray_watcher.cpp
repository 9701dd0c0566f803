// SPDX-License-Identifier: MIT
// The tray icon as a panel sees it: the built Marvane on a private session
// bus that a stand-in StatusNotifierWatcher serves (tests/helpers). The item
// registers, its Activate toggles the process window, its tooltip and
// picture follow what is frozen, and its exported menu is Marvane's menu,
// whose commands run when the panel triggers them. Where no watcher runs, Qt
// docks the same icon in an XEmbed tray (trayer here) instead.
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace {

// The tests take the panel's side: they read properties and call methods over D-Bus, or click in
// the tray, and compare the result with Marvane's window, menu and frozen processes.
// TrayWatcherTest brings up the bus and then the watcher. Its waitForItem has to succeed before
// any item property or the menu is read, because it fills in the service and path they use.
// TrayXEmbedTest finds trayer's panel on the screen and works with pointer clicks alone. Both
// fixtures leave Marvane unstarted, so a test can still change session.defaults before it calls
// startWith.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of an exported menu (com.canonical.dbusmenu's layout).
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool separator() const
    {
        // An ordinary entry may carry no type at all; the missing value reads as an empty string
        // and so is not a separator.
        return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    }
    // The menu protocol lets an exporter leave out properties that have their default value, so a
    // missing "enabled" counts as true.
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
};

// Reads one structure of id, property map and child array, and calls itself for each child until
// it meets entries whose array is empty. QDBusArgument reads forward only, so the begin, read and
// end calls must follow the order of the wire format exactly.
MenuEntry readMenuEntry(const QDBusArgument &argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Each child comes wrapped in a variant and still marshalled, so it is taken out as a
        // QDBusArgument of its own before it can be read.
        entry.children.append(readMenuEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// The first picture of an a(iiay) property: width, height and pixels.
QByteArray firstPicture(const QDBusArgument &argument)
{
    // The result is one comparable value, such as "22x22:" followed by the raw pixel bytes, so a
    // change of size or of content makes two pictures unequal. It stays empty when the array holds
    // no picture.
    QByteArray first;
    argument.beginArray();
    // Later pictures are read too, though only the first is kept: toolTipTitle goes on reading the
    // same argument after this call and needs it to stand just behind the array.
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        if (first.isEmpty())
            first = QByteArray::number(width) + 'x' + QByteArray::number(height) + ':' + pixels;
    }
    argument.endArray();
    return first;
}

class TrayWatcherTest : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        MarvaneSessionTest::SetUp();
        // A skip in the base class only leaves that function. Without this check the bus and the
        // watcher would be started for a test that does not run.
        if (IsSkipped())
            return;
        ASSERT_TRUE(session.bus().start());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address exists only once the bus is up. It is changed in the watcher's own
        // environment and leaves that of the test process alone.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.bus().address());
        watcher.setProcessEnvironment(env);
        watcher.setProgram(QStringLiteral(MARVANE_HELPERS_DIR "/fake_sn_watcher"));
        watcher.start();
        ASSERT_TRUE(watcher.waitForStarted(5000));
        // A started process need not be serving yet, so its "ready" line is awaited. canReadLine
        // leaves a half-written line in the buffer for the next round; a complete line with other
        // text is read and dropped.
        ASSERT_TRUE(waitFor(
            [&] {
                watcher.waitForReadyRead(50);
                return watcher.canReadLine() && watcher.readLine() == "ready\n";
            },
            5000))
            << watcher.readAllStandardError().constData();
        // The tests below toggle from the resting state, the window hidden.
        session.showWindowAtStart = false;
        session.defaults.insert(QStringLiteral("dontHide"), false);
    }
    void TearDown() override
    {
        MarvaneSessionTest::TearDown();
        // After a skipped SetUp the watcher was never started, and there is nothing to stop.
        if (watcher.state() != QProcess::NotRunning) {
            watcher.terminate(); // ours: started in SetUp
            if (!watcher.waitForFinished(3000))
                watcher.kill();
        }
    }

    QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(arguments);
        // Blocks for at most five seconds. A refusal or a timeout comes back as a message of type
        // ErrorMessage, so callers look at the type before they use the arguments.
        return session.bus().connection().call(m, QDBus::Block, 5000);
    }
    QVariant property(const QString &service, const QString &path, const QString &interface,
                      const QString &name)
    {
        const QDBusMessage reply =
            call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name});
        // A failed read gives an invalid variant, which turns into an empty list or string further
        // up. Polling callers therefore take a service that does not answer yet as "not there
        // yet".
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps its value in a D-Bus variant, so the value is unwrapped once here for all
        // callers.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QStringList registeredItems()
    {
        return property(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                        QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }
    // Waits for Marvane's item and splits it into bus name and object path.
    bool waitForItem(int ms = 10000)
    {
        if (!waitFor([&] { return !registeredItems().isEmpty(); }, ms, 20))
            return false;
        const QString item = registeredItems().first();
        // A bus name cannot contain a slash, so the first one starts the path:
        // ":1.7/StatusNotifierItem" becomes ":1.7" and "/StatusNotifierItem".
        const qsizetype slash = item.indexOf(u'/');
        itemService = item.left(slash);
        itemPath = item.mid(slash);
        return true;
    }
    QVariant itemProperty(const QString &name)
    {
        return property(itemService, itemPath, kItemInterface, name);
    }
    QString toolTipTitle()
    {
        const QVariant v = itemProperty(QStringLiteral("ToolTip"));
        if (!v.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument argument = v.value<QDBusArgument>();
        QString iconName, title, text;
        // The structure holds icon name, pictures, title and text, in that order. The first two
        // are read only to get to the title.
        argument.beginStructure();
        argument >> iconName;
        firstPicture(argument);
        argument >> title >> text;
        argument.endStructure();
        return title;
    }
    QByteArray picture()
    {
        const QVariant v = itemProperty(QStringLiteral("IconPixmap"));
        return v.canConvert<QDBusArgument>() ? firstPicture(v.value<QDBusArgument>())
                                             : QByteArray();
    }
    MenuEntry menu()
    {
        const QString path = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        // Asks for the tree from the root entry (0) to any depth (-1), with all properties (an
        // empty name list).
        const QDBusMessage reply = call(itemService, path, kMenuInterface,
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
        // Kept for the test that later sends a click to this same menu object.
        menuPath = path;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {};
        // The layout is the second value of the reply, behind the revision number, hence the check
        // for two arguments above.
        return readMenuEntry(reply.arguments()[1].value<QDBusArgument>());
    }

    QProcess watcher;
    // Empty until waitForItem has filled in the first two and menu() the third.
    QString itemService, itemPath, menuPath;
};

TEST_F(TrayWatcherTest, RegistersAndActivateTogglesTheWindow)
{
    startWith({});
    ASSERT_TRUE(waitForItem()) << session.standardError().constData();
    EXPECT_EQ(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(toolTipTitle(), QStringLiteral("Marvane"));
    EXPECT_FALSE(picture().isEmpty());
    EXPECT_FALSE(session.standardError().contains("No system tray"))
        << session.standardError().constData();

    // The loop below counts on a hidden window: from a visible one, the first Activate would hide
    // it and every expectation would be the wrong way round.
    ASSERT_TRUE(session.waitForWindow(false));
    // Three calls cover both directions and a return to shown, which an Activate that only ever
    // shows the window would fail.
    for (const bool shown : {true, false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        const QDBusMessage reply =
            call(itemService, itemPath, kItemInterface, QStringLiteral("Activate"), {0, 0});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        EXPECT_TRUE(session.waitForWindow(shown)) << session.standardError().constData();
    }
}

TEST_F(TrayWatcherTest, TooltipAndPictureFollowWhatIsFrozen)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    ASSERT_TRUE(waitForItem()) << session.standardError().constData();
    // The picture with nothing frozen is the reference: it must differ after Stop and be the same
    // again, byte for byte, after Resume.
    const QByteArray plain = picture();
    ASSERT_FALSE(plain.isEmpty());

    QDBusConnection bus = session.bus().connection();
    ASSERT_EQ(bus.call(marvaneCall(QStringLiteral("Stop"), {QVariant::fromValue(QList<int>{logo})}))
                  .type(),
              QDBusMessage::ReplyMessage);
    // "T" is the letter the kernel gives a stopped process. It is polled, as are the tooltip and
    // picture, because the reply to the call need not come after these changes.
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) == 'T'; }, 2000));
    EXPECT_TRUE(waitFor(
        [&] { return toolTipTitle() == QLatin1String("Marvane: 1 application frozen"); }, 5000, 20))
        << qPrintable(toolTipTitle());
    EXPECT_TRUE(waitFor([&] { return picture() != plain; }, 5000, 20)) << "the frozen picture";

    ASSERT_EQ(
        bus.call(marvaneCall(QStringLiteral("Resume"), {QVariant::fromValue(QList<int>{logo})}))
            .type(),
        QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return toolTipTitle() == QLatin1String("Marvane"); }, 5000, 20))
        << qPrintable(toolTipTitle());
    EXPECT_TRUE(waitFor([&] { return picture() == plain; }, 5000, 20));
}

TEST_F(TrayWatcherTest, MenuIsMarvanesMenuAndItsCommandsRun)
{
    startWith({});
    ASSERT_TRUE(waitForItem()) << session.standardError().constData();
    const MenuEntry root = menu();
    QStringList labels;
    // Stays -1 when the entry is not found, and the assertion before the click event then ends the
    // test instead of sending a meaningless id.
    int quitId = -1;
    for (const MenuEntry &e : root.children) {
        // The dash marks a separator's place, so one list serves for the checks of presence, order
        // and number of separators.
        labels << (e.separator() ? QStringLiteral("-") : e.label());
        if (e.label() == QLatin1String("Quit Marvane"))
            quitId = e.id;
    }
    // The application menu's own items, in its order, greyed where it greys
    // them.
    for (const char *label :
         {"About Marvane", "Preferences…", "Hide Marvane", "Show All", "Quit Marvane"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(label)))
            << label << " missing from " << qPrintable(labels.join(u'|'));
    // indexOf gives -1 for a missing label, which would count as "before" here; the loop above has
    // already reported that case.
    EXPECT_LT(labels.indexOf(QStringLiteral("About Marvane")),
              labels.indexOf(QStringLiteral("Quit Marvane")));
    EXPECT_GE(labels.count(QStringLiteral("-")), 3);
    for (const MenuEntry &e : root.children) {
        if (e.label() == QLatin1String("Quit Marvane")) {
            EXPECT_TRUE(e.enabled());
        }
    }

    // The same menu object still opens as the corner image's own menu.
    const auto corner = session.corner();
    ASSERT_TRUE(corner && corner->shown);
    bool opened = false;
    // Up to three right clicks, each with 1.5 seconds to take effect. The loop ends as soon as the
    // menu is seen, so no further click can disturb an open one.
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(corner->frame.center().x()),
                           QString::number(corner->frame.center().y()), QStringLiteral("click"),
                           QStringLiteral("3")});
        opened = waitFor(
            [&] {
                // A probe without an answer counts as an empty list, that is, as a menu not open
                // yet.
                return !session.probe(QStringLiteral("widget applicationMenu"))
                            .value_or(QStringList())
                            .isEmpty();
            },
            1500);
    }
    EXPECT_TRUE(opened) << "a right click on the corner image opens the menu";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});

    // The panel's click on "Quit Marvane" ends Marvane, as the menu would.
    ASSERT_GE(quitId, 0);
    // The argument types have to match the method's signature: a signed id, the event name, data
    // inside a variant, and an unsigned timestamp, hence the wrapped 0 and the 0u.
    const QDBusMessage reply =
        call(itemService, menuPath, kMenuInterface, QStringLiteral("Event"),
             {quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
    EXPECT_TRUE(session.process()->waitForExit(10000)) << session.standardError().constData();
    // Its item leaves with it.
    EXPECT_TRUE(waitFor([&] { return registeredItems().isEmpty(); }, 5000, 20));
}

TEST_F(TrayWatcherTest, SettingOffKeepsTheItemAway)
{
    session.defaults.insert(QStringLiteral("ShowTrayIcon"), false);
    startWith({});
    // By the time the window's table is up the icon would have registered.
    EXPECT_FALSE(waitForItem(2000)) << qPrintable(registeredItems().join(u' '));
}

// An XEmbed tray (trayer, along the screen's top edge) and no watcher.
class TrayXEmbedTest : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        MarvaneSessionTest::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer is missing (scripts/bootstrap installs it)";
        // The panel is 120 by 28 pixels at the right end of the top edge. trayFrame relies on its
        // width, and clickIcon on the icon being at its right end.
        trayer = client(QStringLiteral("trayer"),
                        {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                         "120", "--height", "28", "--SetDockType", "true"});
        ASSERT_TRUE(waitFor([&] { return !trayFrame().isEmpty(); }, 5000, 50));
        session.showWindowAtStart = false;
        session.defaults.insert(QStringLiteral("dontHide"), false);
    }
    // trayer's panel on screen: the widest of its windows.
    QRect trayFrame()
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(trayer)});
        search.waitForFinished(3000);
        QRect widest;
        for (const QString &id :
             QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            QProcess geometry;
            geometry.start(QStringLiteral("xdotool"),
                           {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            geometry.waitForFinished(3000);
            // The output has lines such as "X=1160"; those that do not split into exactly two
            // parts are passed over. Missing keys read as 0, so a failed query gives a rectangle
            // without width, which the next test rejects.
            QHash<QString, int> v;
            for (const QString &line :
                 QString::fromLatin1(geometry.readAllStandardOutput()).split(u'\n')) {
                const QStringList kv = line.split(u'=');
                if (kv.size() == 2)
                    v.insert(kv[0], kv[1].toInt());
            }
            const QRect r(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")),
                          v.value(QStringLiteral("WIDTH")), v.value(QStringLiteral("HEIGHT")));
            // Windows of 40 pixels or less are not taken for the panel. If none is wider, the
            // result stays empty, which callers treat as "look again".
            if (r.width() > 40 && r.width() > widest.width())
                widest = r;
        }
        return widest;
    }
    void clickIcon(int button)
    {
        // One icon, packed at the panel's right end. On a busy machine one
        // look at the panel can come back empty (xdotool ran out of time):
        // a click at (-13, -1) then went nowhere.
        QRect tray;
        if (!waitFor(
                [&] {
                    tray = trayFrame();
                    return !tray.isEmpty();
                },
                5000, 50)) {
            ADD_FAILURE() << "trayer's panel is not on the screen";
            return;
        }
        // For a panel at x 1160, y 0, 120 wide and 28 high, right() is 1279 and the click goes to
        // (1267, 13), inside the last icon's place.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(tray.right() - 12),
                           QString::number(tray.center().y()), QStringLiteral("click"),
                           QString::number(button)});
    }

    pid_t trayer = -1;
};

TEST_F(TrayXEmbedTest, DocksByDefaultAndItsClicksToggleAndOpenTheMenu)
{
    startWith({trayer});
    EXPECT_FALSE(session.standardError().contains("No system tray"))
        << session.standardError().constData();
    ASSERT_TRUE(session.waitForWindow(false));
    // Docking takes the tray a moment: the first click is repeated until it
    // lands on the icon.
    ASSERT_TRUE(waitFor(
        [&] {
            // Each round clicks once and then gives the window a second to appear, so a click that
            // worked is not followed at once by another that would hide it again.
            clickIcon(1);
            return session.waitForWindow(true, 1000);
        },
        8000, 10))
        << "a left click on the docked icon shows the window";
    // Clicks closer together are a double click, which toggles once.
    QThread::msleep(quint32(QApplication::doubleClickInterval() + 200));
    clickIcon(1);
    EXPECT_TRUE(session.waitForWindow(false)) << "a second one hides it";
    // Button 3 is the right one; the open menu is recognised through the session's probe, as in
    // the watcher test.
    clickIcon(3);
    EXPECT_TRUE(waitFor(
        [&] {
            return !session.probe(QStringLiteral("widget applicationMenu"))
                        .value_or(QStringList())
                        .isEmpty();
        },
        3000))
        << "a right click opens the application menu";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
}

} // namespace
