// SPDX-License-Identifier: MIT
#include "OrbFrameworkBundle.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Checks the small services the rest of the program rests on: log lines, stored defaults,
// notifications, bundles and property lists. Each test builds its own object, drives it through
// public calls and compares what comes back, so no service state passes between tests. Log text is
// read back through CapturedOutput, which has to exist before the logging call. The notification
// tests call ensureQtApplication first, because a post from another thread needs a running Qt
// application to arrive.
TEST(NSLogTest, WritesTheClassicLineInOnePiece)
{
    CapturedOutput out;
    NSLog("continueProcessWithPid %d", 12);
    const QString err = QString::fromLocal8Bit(out.err());
    // The pid is this process's own, put in for %1, so a header with a wrong pid fails. The
    // leading anchor also rejects anything printed before the timestamp, and the name part runs up
    // to the first bracket.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [^\\[]+\\[%1\\] "
                       "continueProcessWithPid 12\\n$")
            .arg(getpid()));
    EXPECT_TRUE(form.match(err).hasMatch()) << err.toStdString();
}

TEST(NSLogTest, LongMessagesAreNotCut)
{
    CapturedOutput out;
    // 5000 characters is more than a common 4096-byte buffer holds. The check looks for the whole
    // run of x, so a message split over two lines fails as well as a shortened one.
    const std::string big(5000, 'x');
    NSLog("%s", big.c_str());
    EXPECT_TRUE(out.err().contains(QByteArray(big.c_str())));
}

// googletest builds a new fixture for each test, so every test gets a fresh folder. file() merely
// names d.conf; nothing exists there until a UserDefaults writes it.
class DefaultsTest : public ::testing::Test
{
protected:
    ScratchDir dir;
    QString file() const { return dir.path() + QStringLiteral("/d.conf"); }
};

TEST_F(DefaultsTest, StoredValuesWinOverRegisteredOnesAndSurviveReopening)
{
    {
        // The inner block destroys this instance before the file is opened again, so the later
        // reads cannot be answered from its memory.
        UserDefaults d(file());
        // Registered values answer reads without counting as stored: n reads as 3 while
        // hasStoredObjectForKey still says no.
        d.registerDefaults(
            {{QStringLiteral("AnimateOpeningWindow"), false}, {QStringLiteral("n"), 3}});
        EXPECT_FALSE(d.boolForKey(QStringLiteral("AnimateOpeningWindow")));
        EXPECT_EQ(d.integerForKey(QStringLiteral("n")), 3);
        EXPECT_FALSE(d.hasStoredObjectForKey(QStringLiteral("n")));
        d.setBool(true, QStringLiteral("AnimateOpeningWindow"));
        d.setFloat(0.2f, QStringLiteral("key_CpuValue"));
        d.setObject(QVariantMap{{QStringLiteral("alwaysAskB4Killing"), true}},
                    QStringLiteral("OrbAlertPanelDontShowAgainDictionary"));
        // A key with a colon and blanks has to come back unchanged from the file format too.
        d.setObject(QStringLiteral("x"), QStringLiteral("OrbApp: Load App At login"));
        EXPECT_TRUE(d.synchronize());
    }
    // Nothing is registered on this instance, so a true for AnimateOpeningWindow has to come from
    // the file.
    UserDefaults again(file());
    EXPECT_TRUE(again.boolForKey(QStringLiteral("AnimateOpeningWindow")));
    EXPECT_FLOAT_EQ(again.floatForKey(QStringLiteral("key_CpuValue")), 0.2f);
    EXPECT_TRUE(again.dictionaryForKey(QStringLiteral("OrbAlertPanelDontShowAgainDictionary"))
                    .value(QStringLiteral("alwaysAskB4Killing"))
                    .toBool());
    EXPECT_EQ(again.stringForKey(QStringLiteral("OrbApp: Load App At login")), QStringLiteral("x"));
    // With the stored value removed and none registered, the lookup has nothing to fall back on
    // and gives an invalid QVariant.
    again.removeObjectForKey(QStringLiteral("key_CpuValue"));
    EXPECT_FALSE(again.objectForKey(QStringLiteral("key_CpuValue")).isValid());
}

TEST_F(DefaultsTest, ConfigHomeFollowsXdgAndIsCreated)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Neither a nor b exists yet, so configHome has to create the parent folder as well.
    const QString home = dir.path() + QStringLiteral("/a/b");
    qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());
    EXPECT_EQ(UserDefaults::configHome(), home);
    EXPECT_TRUE(QFileInfo(home).isDir());
    qputenv("XDG_CONFIG_HOME", "relative/path"); // not absolute: ignored
    EXPECT_EQ(UserDefaults::configHome(), QDir::homePath() + QStringLiteral("/.config"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(NotificationCenterTest, DeliversByNameAndSenderAndForgetsDeadObservers)
{
    ensureQtApplication();
    NotificationCenter center;
    QObject sender, other;
    // On the heap so that it can be deleted halfway, while the centre is still alive.
    auto *observer = new QObject;
    int anyName = 0, byName = 0, bySender = 0;
    QVariantMap lastInfo;
    // A null name matches every notification, whatever its sender.
    center.addObserver(observer, QString(), [&](const Notification &) { ++anyName; });
    center.addObserver(observer, QStringLiteral("A"), [&](const Notification &n) {
        ++byName;
        lastInfo = n.userInfo;
    });
    center.addObserver(
        observer, QStringLiteral("A"), [&](const Notification &) { ++bySender; }, &sender);
    // Counted as anyName, byName, bySender: A from other gives 1, 1, 0; A from sender gives 2, 2,
    // 1; B without a sender gives 3, 2, 1.
    center.postNotificationName(QStringLiteral("A"), &other, {{QStringLiteral("k"), 1}});
    center.postNotificationName(QStringLiteral("A"), &sender);
    center.postNotificationName(QStringLiteral("B"));
    EXPECT_EQ(anyName, 3);
    EXPECT_EQ(byName, 2);
    EXPECT_EQ(bySender, 1);
    // The second A carried no user info, so it replaced the map holding k from the first.
    EXPECT_TRUE(lastInfo.isEmpty());
    delete observer;
    // Deleting the observer drops all three of its registrations without a call to removeObserver.
    EXPECT_EQ(center.observerCount(), 0);
    center.postNotificationName(QStringLiteral("A")); // must not touch the dead observer
}

TEST(NotificationCenterTest, HandlersMayRemoveObserversWhileDelivering)
{
    ensureQtApplication();
    NotificationCenter center;
    QObject a, b;
    int bCalls = 0;
    // This handler is registered first and takes b away in the middle of the same post. A delivery
    // that walked a copied list without looking again would still call b and give 1.
    center.addObserver(&a, QStringLiteral("N"),
                       [&](const Notification &) { center.removeObserver(&b); });
    center.addObserver(&b, QStringLiteral("N"), [&](const Notification &) { ++bCalls; });
    center.postNotificationName(QStringLiteral("N"));
    EXPECT_EQ(bCalls, 0);
}

TEST(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheCentresThread)
{
    ensureQtApplication();
    NotificationCenter center;
    QObject o;
    QThread *seen = nullptr;
    center.addObserver(&o, QStringLiteral("T"),
                       [&](const Notification &) { seen = QThread::currentThread(); });
    // The worker has ended before the wait below begins, so delivery must not depend on the
    // posting thread still living. The handler writes seen on the thread that reads it, so no lock
    // is needed.
    QThread *worker = QThread::create([&] { center.postNotificationName(QStringLiteral("T")); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(spinUntil([&] { return seen != nullptr; }, 2000));
    EXPECT_EQ(seen, center.thread());
}

TEST(BundleTest, ResourcesInfoPlistAndStringsOfTheBuiltBundle)
{
    Bundle b(QStringLiteral(MARVANE_BUNDLE_DIR));
    EXPECT_EQ(b.resourcePath(), QStringLiteral(MARVANE_BUNDLE_DIR "/Contents/Resources"));
    EXPECT_EQ(b.objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier")).toString(),
              QStringLiteral("com.brindlemoor.marvane"));
    EXPECT_FALSE(b.pathForResource(QStringLiteral("Revivall")).isEmpty());
    // Info.plist does lie one level above Resources, so the empty answer shows that a name cannot
    // climb out of the resource folder.
    EXPECT_TRUE(b.pathForResource(QStringLiteral("../Info.plist")).isEmpty());
    // A key without a translation comes back as itself, so a missing entry still shows readable
    // text.
    EXPECT_EQ(b.localizedStringForKey(QStringLiteral("No such key here")),
              QStringLiteral("No such key here"));
}

TEST(BundleTest, TheFrameworkFindsItsOwnFolder)
{
    const Bundle &fw = OrbFrameworkBundle();
    EXPECT_EQ(fw.bundlePath(),
              QStringLiteral(MARVANE_BUNDLE_DIR "/Contents/Frameworks/OrbFramework"));
    EXPECT_TRUE(QFileInfo::exists(fw.bundlePath() + QStringLiteral("/libOrbFramework.so")));
    // A framework keeps Resources directly in its folder, unlike the application bundle with its
    // Contents level.
    EXPECT_EQ(fw.resourcePath(), fw.bundlePath() + QStringLiteral("/Resources"));
}

TEST(BundleTest, StringsTablesParseQuotesEscapesAndComments)
{
    // After C++ unescaping the parser sees a backslash before each inner quote and a backslash
    // with n inside the value. The last entry has no value: it is dropped and the two before it
    // stay.
    const auto t = Bundle::parseStringsTable(QStringLiteral(
        "/* comment */\n\"A\" = \"one\";\n// line comment\n\"B \\\"q\\\"\" = \"two\\nlines\";\n"
        "\"broken\" = ;\n"));
    EXPECT_EQ(t.value(QStringLiteral("A")), QStringLiteral("one"));
    EXPECT_EQ(t.value(QStringLiteral("B \"q\"")), QStringLiteral("two\nlines"));
    EXPECT_FALSE(t.contains(QStringLiteral("broken")));
}

TEST(PropertyListTest, RoundTripsAndRejectsGarbage)
{
    const QVariantMap in{{QStringLiteral("s"), QStringLiteral("text")},
                         {QStringLiteral("n"), 5},
                         {QStringLiteral("b"), true},
                         {QStringLiteral("list"), QVariantList{1.5, QStringLiteral("x")}},
                         {QStringLiteral("d"), QVariantMap{{QStringLiteral("k"), 2}}}};
    const QVariantMap out = PropertyList::fromData(PropertyList::toXml(in)).toMap();
    EXPECT_EQ(out.value(QStringLiteral("s")).toString(), QStringLiteral("text"));
    EXPECT_EQ(out.value(QStringLiteral("n")).toInt(), 5);
    EXPECT_TRUE(out.value(QStringLiteral("b")).toBool());
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("list")).toList().value(0).toDouble(), 1.5);
    EXPECT_EQ(out.value(QStringLiteral("d")).toMap().value(QStringLiteral("k")).toInt(), 2);
    // The truncated XML names the key a but gives it no value, so a parser that kept half-read
    // dictionaries would be caught here. Failed input has to end as a map without that key, not as
    // a crash.
    for (const char *garbage : {"", "<plist><dict><key>a</key>", "bplist00\x01\x02", "\xff\xfe"})
        EXPECT_FALSE(
            PropertyList::fromData(QByteArray(garbage)).toMap().contains(QStringLiteral("a")));
}

} // namespace
