// SPDX-License-Identifier: MIT
// The update client and window without a bus or a network: the version
// rules, the tool's arguments, what an answer leads to, the window's pages
// and buttons, and the periodic checker's one timer. Answers are handed to
// the checker as the bus would hand them.
#include "app-services/OrbApp.h"
#include "foundation/Bundle.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "software-update/OrbAutoCheckForUpdates.h"
#include "software-update/OrbCheckUpdate.h"
#include "software-update/OrbSoftwareUpdateCtrl.h"
#include "software-update/OrbSoftwareUpdateSteps.h"
#include "support/QtTestApp.h"
#include "support/RecordingUpdateDelegate.h"
#include "support/UpdateTestServer.h"
#include "support/UrlCatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// The scratch bundle's Info.plist carries this same identifier, so an answer made with it is taken
// as the application's own, and one made with another identifier is ignored.
const QString kId = QStringLiteral("com.brindlemoor.marvane");

using Result = RecordingUpdateDelegate::Result;

// A control of the update window by its name in the window's description.
template <typename T> T *control(OrbSoftwareUpdateCtrl *ctrl, const char *name)
{
    // findChild searches all descendants by object name and type, so a widget of that name but of
    // another class is reported as missing too. The name is printed before the caller uses the
    // pointer, which tells which control was meant.
    T *w = ctrl->window()->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Each test gets a fresh scratch bundle, a notification centre without a bus and a catcher for
// opened addresses. Tests make an answer with answer() and basic(), hand it to the shared
// checker's demonReply() and read the outcome from a recording delegate, or call the window and
// the periodic checker directly.
class UpdateClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window and its alerts are widgets, which need a running QApplication before the
        // first of them is made.
        ensureQtApplication();
        // No bus at all: neither this test nor a tool it starts reaches the
        // user's session bus.
        scratch_.setUp(dir_.path(), "unix:path=/nonexistent/marvane-test-bus", &noBus_, {},
                       QStringLiteral("http://127.0.0.1:9/u.plist"),
                       {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                        QStringLiteral("javascript")},
                       &catcher_);
    }
    // This runs before any member is destroyed, while the centre and the catcher whose addresses
    // setUp() received still exist.
    void TearDown() override { scratch_.tearDown(); }

    // An invalid QVariant leaves the BasicInfo key out altogether, while a value of the wrong type
    // is put in as it is. Tests can thus tell a missing entry from a malformed one.
    static DistributedNotification answer(const QString &id, const QVariant &basic)
    {
        DistributedNotification n;
        n.name = QStringLiteral("OrbBrindlemoorSoftwareUpdateNotification");
        n.userInfo.insert(QStringLiteral("AppBundleIdentifier"), id);
        if (basic.isValid())
            n.userInfo.insert(QStringLiteral("BasicInfo"), basic);
        return n;
    }
    // Leaves out VersionNumber when given an invalid QVariant, so that the missing number can be
    // tested apart from an unreadable one. The other three values are fixed and must match what
    // the comparison test expects for a newer version.
    static QVariantMap basic(const QVariant &version)
    {
        QVariantMap b{{QStringLiteral("HumanReadableVersion"), QStringLiteral("Marvane 1.1")},
                      {QStringLiteral("DownloadPath"), QStringLiteral("http://d.example/")},
                      {QStringLiteral("WhatsNewPath"), QStringLiteral("https://w.example/")}};
        if (version.isValid())
            b.insert(QStringLiteral("VersionNumber"), version);
        return b;
    }

    QTemporaryDir dir_;
    UpdateClientScratch scratch_;
    // No connection was ever opened under this name, so Qt gives a disconnected one and nothing
    // can travel over it.
    DistributedNotificationCenter noBus_{QDBusConnection(QStringLiteral("marvane-no-bus"))};
    UrlCatcher catcher_;
};

TEST_F(UpdateClientTest, BuildNumbersAreIntegersOfUpTo64BitsRealsByTheirIntegerPart)
{
    // The expected value is an optional because 0 is a valid build number and could not also stand
    // for no number.
    struct Case {
        const char *name;
        QVariant value;
        std::optional<qint64> expected; // none: no number
    };
    // The large values sit at the borders. 4294967338 is 2^32 + 42 and would turn into 42 if cut
    // to 32 bits; 1 shifted by 63 is one more than the largest signed 64-bit integer and must give
    // nothing instead of wrapping to a negative. Reals are cut towards zero, neither rounded nor
    // floored: 42.999 gives 42 and -7.5 gives -7. A truth value is refused although it would
    // convert to 1.
    const Case cases[] = {
        {"integer", 42, 42},
        {"64-bit integer", qlonglong(42), 42},
        {"text holding one", QStringLiteral(" 42 "), 42},
        {"negative", -7, -7},
        {"beyond 32 bits", qlonglong(4294967338LL), 4294967338LL},
        {"unsigned beyond int", qulonglong(3000000000ULL), 3000000000LL},
        {"text beyond 32 bits", QStringLiteral("4294967338"), 4294967338LL},
        {"largest 64-bit integer", std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max()},
        {"unsigned beyond 64-bit signed", qulonglong(1ULL << 63), std::nullopt},
        {"text beyond 64 bits", QStringLiteral("9223372036854775808"), std::nullopt},
        {"a real", 42.5, 42},
        {"a real just under the next", 42.999, 42},
        {"a negative real", -7.5, -7},
        {"a real beyond 32 bits", 4294967338.25, 4294967338LL},
        {"a real beyond 64 bits", 1e19, std::nullopt},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
        {"text with more after the digits", QStringLiteral("42abc"), std::nullopt},
        {"empty text", QStringLiteral(""), std::nullopt},
        {"a truth value", true, std::nullopt},
        {"a dictionary", QVariantMap{{QStringLiteral("a"), 1}}, std::nullopt},
        {"missing", QVariant(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional equals only another empty one, so a 0 returned for unreadable input
        // fails here.
        EXPECT_EQ(OrbCheckUpdate::versionNumberFrom(c.value), c.expected);
    }
}

TEST_F(UpdateClientTest, TheInstalledVersionAndTheSourceComeFromInfoPlistOrTheUsersStore)
{
    // Two results stand for a version that cannot be had: -1 when there is no update dictionary, 0
    // when there is one but its text holds no number. The source is looked up separately, so a
    // stored one is found even where the version is -1.
    struct Case {
        const char *name;
        QVariant currentVersion; // invalid: no update dictionary at all
        QString plistSource;
        QVariant storedSource; // invalid: nothing in Marvane.conf
        qint64 version;
        QString source;
    };
    const QString plist = QStringLiteral("https://plist.example/u.plist");
    const QString mine = QStringLiteral("http://127.0.0.1:8080/mine.plist");
    // The number follows the same reading as in an answer: 41.8 counts as 41. A stored source goes
    // before the plist's, but one of blanks only counts as not stored, and the plist's is used.
    const Case cases[] = {
        {"integer", 41, plist, QVariant(), 41, plist},
        {"text holding the number", QStringLiteral("41"), plist, QVariant(), 41, plist},
        {"text without a number", QStringLiteral("soon"), plist, QVariant(), 0, plist},
        {"a real", 41.8, plist, QVariant(), 41, plist},
        {"beyond 32 bits", qlonglong(4294967337LL), plist, QVariant(), 4294967337LL, plist},
        {"no dictionary", QVariant(), QString(), QVariant(), -1, QString()},
        {"the user's source wins", 41, plist, mine, 41, mine},
        {"an empty stored source is none", 41, plist, QStringLiteral(" "), 41, plist},
        {"a stored source without a dictionary", QVariant(), QString(), mine, -1, mine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useScratchMainBundle(dir_.path(), updateInfoPlist(c.currentVersion, c.plistSource));
        UserDefaults &ud = UserDefaults::standardUserDefaults();
        // Clears what an earlier row stored, so that a row without a stored source really reads
        // the plist.
        ud.removeObjectForKey(key_SoftwareUpdateSource);
        if (c.storedSource.isValid())
            ud.setObject(c.storedSource, key_SoftwareUpdateSource);
        EXPECT_EQ(OrbCheckUpdate::brindlemoorSoftwareCurrentVersion(), c.version);
        EXPECT_EQ(OrbCheckUpdate::brindlemoorSoftwareUpdateSource(), c.source);
    }
    // The literal pins the key under which a user's line is stored. With another spelling, sources
    // already set would no longer be found.
    EXPECT_EQ(key_SoftwareUpdateSource, u"OrbBrindlemoorSoftwareUpdate: Software Update Source");
}

// The build writes both from one build number: the description published
// for this release announces exactly the installed build, so a user of this
// release is told it is up to date.
TEST_F(UpdateClientTest, TheShippedDescriptionAnnouncesTheBuiltVersion)
{
    // Replaces the scratch bundle from SetUp() with the built one, so the version, source and
    // identifier below are the real ones.
    Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
    const QVariant shipped =
        PropertyList::fromFile(QStringLiteral(MARVANE_BUNDLE_DIR "/../update/MarvaneUpdate.plist"));
    // Stops here if the file could not be read as a dictionary; toMap() would otherwise give an
    // empty map and the later checks would fail for a less obvious reason.
    ASSERT_EQ(shipped.typeId(), QMetaType::QVariantMap);
    const QVariantMap basicInfo = shipped.toMap().value(QStringLiteral("BasicInfo")).toMap();
    const qint64 current = OrbCheckUpdate::brindlemoorSoftwareCurrentVersion();
    // Rules out both -1, no update dictionary, and 0, no readable number.
    EXPECT_GT(current, 0);
    EXPECT_EQ(OrbCheckUpdate::versionNumberFrom(basicInfo.value(QStringLiteral("VersionNumber"))),
              current);
    EXPECT_TRUE(OrbCheckUpdate::brindlemoorSoftwareUpdateSource().startsWith(u"https://"));
    for (const char *key : {"DownloadPath", "WhatsNewPath"})
        EXPECT_TRUE(basicInfo.value(QString::fromLatin1(key)).toString().startsWith(u"https://"))
            << key;

    RecordingUpdateDelegate delegate;
    auto checker = OrbCheckUpdate::checkUpdateShared();
    checker->setDelegate(&delegate);
    // The same numbers now go the whole way through the comparison. The built bundle's identifier
    // has to be kId as well, or the answer would be ignored and no result recorded.
    checker->demonReply(answer(kId, basicInfo));
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results.front().version, OrbBrindlemoorSoftwareNoNewVersion);
}

TEST_F(UpdateClientTest, TheToolGetsItsArgumentsAsAListThatEndsAtTheFirstMissingValue)
{
    // A source with shell syntax is one argument like any other.
    const QString odd = QStringLiteral("http://x.example/u.plist;touch /tmp/pwned $(id)");
    // The arguments are positional, so a gap cannot be skipped: without a source the two numbers
    // after it are dropped too, and without an identifier nothing is left, even though a source is
    // there.
    struct Case {
        const char *name;
        QVariantMap info;
        QStringList expected;
    };
    QVariantMap noId = updateInfoPlist(41, odd);
    noId.remove(QStringLiteral("CFBundleIdentifier"));
    const Case cases[] = {
        {"everything",
         updateInfoPlist(41, odd),
         {kId, odd, QStringLiteral("15"), QStringLiteral("2")}},
        {"no source", updateInfoPlist(41, QString()), {kId}},
        {"no identifier", noId, {}},
    };
    auto checker = OrbCheckUpdate::checkUpdateShared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle must be in place before prepareTask(), which takes the arguments from its
        // Info.plist.
        useScratchMainBundle(dir_.path(), c.info);
        checker->prepareTask();
        ASSERT_NE(checker->brindlemoorSWUpdateDemon(), nullptr);
        // Only the end of the path is compared, since the bundle lies in a temporary directory
        // whose name differs from run to run.
        EXPECT_TRUE(checker->brindlemoorSWUpdateDemon()->program().endsWith(
            u"/Frameworks/OrbFramework/Resources/BrindlemoorSWUpdate"));
        EXPECT_EQ(checker->brindlemoorSWUpdateDemon()->arguments(), c.expected);
    }
}

TEST_F(UpdateClientTest, AnAnswerIsComparedWithTheInstalledBuildNumber)
{
    const QString noNew = OrbBrindlemoorSoftwareNoNewVersion;
    // A failure is a result whose strings are all null. It differs from being up to date, which
    // carries the special version text, and from an ignored answer, which gives no result at all.
    const Result failed{};
    const Result newer{QStringLiteral("Marvane 1.1"), QStringLiteral("http://d.example/"),
                       QStringLiteral("https://w.example/")};
    struct Case {
        const char *name;
        DistributedNotification notification;
        std::optional<Result> expected; // none: ignored
    };
    // This form has the identifier as its object and no user info, so it holds no
    // AppBundleIdentifier to match.
    DistributedNotification noAnswer;
    noAnswer.name = QStringLiteral("OrbBrindlemoorSoftwareUpdateNotification");
    noAnswer.object = kId;
    // A missing version counts as 0, which is below 41 and so means up to date, whereas a version
    // that is present but unreadable is a failure. Reals are cut before comparing: 42.5 becomes 42
    // and is newer, 41.9 becomes 41 and is not.
    const Case cases[] = {
        {"42 over 41", answer(kId, basic(42)), newer},
        {"text 42 over 41", answer(kId, basic(QStringLiteral("42"))), newer},
        {"41 is not newer", answer(kId, basic(41)), Result{noNew, {}, {}}},
        {"missing version reads 0", answer(kId, basic(QVariant())), Result{noNew, {}, {}}},
        {"beyond 32 bits is newer", answer(kId, basic(qlonglong(4294967338LL))), newer},
        {"real 42.5 is newer", answer(kId, basic(42.5)), newer},
        {"real 41.9 is not", answer(kId, basic(41.9)), Result{noNew, {}, {}}},
        {"text that is no number", answer(kId, basic(QStringLiteral("42abc"))), failed},
        {"a truth value", answer(kId, basic(true)), failed},
        {"no BasicInfo", answer(kId, QVariant()), failed},
        {"BasicInfo that is no dictionary", answer(kId, QStringLiteral("x")), failed},
        {"another application's answer", answer(QStringLiteral("com.example.other"), basic(42)),
         std::nullopt},
        {"the no-answer form", noAnswer, std::nullopt},
    };
    auto checker = OrbCheckUpdate::checkUpdateShared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each row keeps the results of earlier rows out of the count.
        RecordingUpdateDelegate delegate;
        checker->setDelegate(&delegate);
        checker->demonReply(c.notification);
        // An ignored answer must not reach the delegate, not even as a failure. The row ends here
        // because there is no expected result to read.
        if (!c.expected) {
            EXPECT_TRUE(delegate.results.isEmpty());
            continue;
        }
        ASSERT_EQ(delegate.results.size(), 1);
        const Result &r = delegate.results.front();
        EXPECT_EQ(r.version, c.expected->version);
        // Qt treats a null and an empty string as equal, so the comparison above would accept an
        // empty version in place of the null one that marks a failure.
        EXPECT_EQ(r.version.isNull(), c.expected->version.isNull());
        EXPECT_EQ(r.download, c.expected->download);
        EXPECT_EQ(r.whatsNew, c.expected->whatsNew);
    }
}

TEST_F(UpdateClientTest, AnAnswerWithoutAnInstalledVersionAlertsThenFails)
{
    useScratchMainBundle(dir_.path(), updateInfoPlist(QVariant(), QString()));
    auto checker = OrbCheckUpdate::checkUpdateShared();
    RecordingUpdateDelegate delegate;
    checker->setDelegate(&delegate);
    QString title;
    // The alert is modal and holds demonReply() in its own event loop, so the timer has to be set
    // before the call and fires while the alert is up. Closing it there lets demonReply() return;
    // if no alert came, title stays empty and the check below fails.
    QTimer::singleShot(50, [&] {
        if (QWidget *alert = QApplication::activeModalWidget()) {
            title = alert->windowTitle();
            alert->close();
        }
    });
    checker->demonReply(answer(kId, basic(42)));
    EXPECT_EQ(title, u"Current version is not set");
    // The announced 42 does not count as newer when there is nothing to compare it with: the
    // delegate gets one result, a failure, once the alert is gone.
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_TRUE(delegate.results.front().version.isNull());
}

TEST_F(UpdateClientTest, TheWindowShowsEachOutcomeAsPlainTextAndOpensOnlyTheWeb)
{
    OrbSoftwareUpdateCtrl *ctrl = OrbSoftwareUpdateCtrl::showSoftwareUpdateWithVersion(
        QStringLiteral("<b>2.0</b>"), QStringLiteral("http://d.example/get"),
        QStringLiteral("https://w.example/news"));
    ASSERT_NE(ctrl->window(), nullptr);
    EXPECT_EQ(ctrl->currentPage(), u"NEW_VERSION");
    EXPECT_FALSE(control<QCheckBox>(ctrl, "disableAutoCheckButton")->isHidden());
    EXPECT_EQ(control<QLabel>(ctrl, "appNewVersionField")->text(), u"<b>2.0</b>");
    // text() gives back the raw string in any format, so only this shows that the tags are
    // displayed as characters and not rendered as bold.
    EXPECT_EQ(control<QLabel>(ctrl, "appNewVersionField")->textFormat(), Qt::PlainText);
    EXPECT_EQ(control<QLabel>(ctrl, "appNameField")->text(), u"Marvane");
    EXPECT_EQ(control<QLabel>(ctrl, "internetSourceField")->text(), u"http://127.0.0.1:9/u.plist");
    EXPECT_EQ(control<QPushButton>(ctrl, "downloadButton")->toolTip(), u"http://d.example/get");
    control<QPushButton>(ctrl, "downloadButton")->click();
    control<QPushButton>(ctrl, "whatsNewButton")->click();
    // Comparing the whole list checks the order too, and that each click opened exactly one
    // address.
    EXPECT_EQ(catcher_.opened, (QList<QUrl>{QUrl(QStringLiteral("http://d.example/get")),
                                            QUrl(QStringLiteral("https://w.example/news"))}));

    struct Case {
        const char *name;
        QString version, download, whatsNew;
        const char *page;
    };
    const Case cases[] = {
        {"failed", QString(), QString(), QString(), "NO_CONNECTION"},
        {"up to date", OrbBrindlemoorSoftwareNoNewVersion, QString(), QString(), "NO_NEW_VERSION"},
        // A manual check that finds one names the version too.
        {"newer, hostile addresses", QStringLiteral("3.0"), QStringLiteral("file:///etc/passwd"),
         QStringLiteral("javascript:alert(1)"), "NEW_VERSION"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the addresses opened before, so that the emptiness check below speaks of this row
        // alone.
        catcher_.opened.clear();
        // The outcome is handed to the window that is already open, which must change its page and
        // contents in place.
        ctrl->softwareUpdateSentInfoAboutNewAppWithVersion(c.version, c.download, c.whatsNew);
        EXPECT_EQ(ctrl->currentPage(), QString::fromLatin1(c.page));
        // The other two outcomes bring no version and no addresses, so their page is all there is
        // to check.
        if (c.version.isNull() || c.version == OrbBrindlemoorSoftwareNoNewVersion)
            continue;
        EXPECT_EQ(control<QLabel>(ctrl, "appNewVersionField")->text(), c.version);
        // The tool tip shows the address as received, even though a click will refuse to open it.
        EXPECT_EQ(control<QPushButton>(ctrl, "whatsNewButton")->toolTip(), c.whatsNew);
        // Capturing starts just before the clicks and ends before the checks, so err holds only
        // what the two buttons wrote.
        testing::internal::CaptureStderr();
        control<QPushButton>(ctrl, "downloadButton")->click();
        control<QPushButton>(ctrl, "whatsNewButton")->click();
        const std::string err = testing::internal::GetCapturedStderr();
        // The catcher was set up with the file and javascript schemes besides the web ones, so an
        // address of either kind that got opened would be listed here.
        EXPECT_TRUE(catcher_.opened.isEmpty());
        EXPECT_NE(err.find("only http and https addresses are: file:///etc/passwd"),
                  std::string::npos)
            << err;
    }
    // The last row left the NEW_VERSION page showing, but click() works on any enabled button,
    // even one on a page out of sight.
    control<QPushButton>(ctrl, "okNoNewButton")->click();
    EXPECT_FALSE(ctrl->window()->isVisible());
}

TEST_F(UpdateClientTest, AWindowWithoutASourceSaysSo)
{
    useScratchMainBundle(dir_.path(), updateInfoPlist(41, QString()));
    QString title, text;
    // Set before the window is asked for, because the alert blocks that call until it is closed.
    // The text is read only if the alert is a message box; otherwise it stays empty and the
    // comparison below fails.
    QTimer::singleShot(50, [&] {
        if (QWidget *alert = QApplication::activeModalWidget()) {
            title = alert->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(alert))
                text = box->text();
            alert->close();
        }
    });
    // The call still returns a window after the alert, with the missing source explained in its
    // source field.
    OrbSoftwareUpdateCtrl *ctrl = OrbSoftwareUpdateCtrl::showSoftwareUpdateWithVersion(
        QStringLiteral("2.0"), QString(), QString());
    EXPECT_EQ(title, u"OrbSoftwareUpdateCtrl: No internet source specified");
    EXPECT_EQ(text, u"In the info.plist the key:\"OrbSoftwareUpdateSource\" is null");
    EXPECT_EQ(control<QLabel>(ctrl, "internetSourceField")->text(),
              u"No source specified. Impossible to check for any software update");
    // Nothing to open: the buttons say so instead of doing nothing.
    EXPECT_FALSE(control<QPushButton>(ctrl, "downloadButton")->isEnabled());
}

TEST_F(UpdateClientTest, ThePeriodicCheckerKeepsOneTimerAndStopsOnceItFoundAVersion)
{
    OrbAppSteps steps;
    OrbInstallSoftwareUpdateSteps(steps);
    OrbApp::setSteps(std::move(steps));
    // The checker is driven directly as the delegate it is, so the test neither waits for a period
    // to pass nor runs the tool.
    OrbAutoCheckForUpdates checker;
    checker.startCheckingNow(false);
    // No check before the first period.
    EXPECT_EQ(OrbCheckUpdate::checkUpdateShared()->brindlemoorSWUpdateDemon(), nullptr);
    EXPECT_TRUE(checker.checkTimer().isActive());
    // The interval is in milliseconds: 1800 seconds, or half an hour.
    EXPECT_EQ(checker.checkTimer().interval(), 1800 * 1000);
    // A repeating timer keeps checking after a silent outcome without having to be started again.
    EXPECT_FALSE(checker.checkTimer().isSingleShot());
    // A second start must leave the one timer running, neither stopping it nor needing another.
    checker.startCheckingNow(false);
    EXPECT_TRUE(checker.checkTimer().isActive());

    // Up to date and failed: silent, still checking.
    checker.softwareUpdateSentInfoAboutNewAppWithVersion(OrbBrindlemoorSoftwareNoNewVersion, {},
                                                         {});
    checker.softwareUpdateSentInfoAboutNewAppWithVersion(QString(), {}, {});
    EXPECT_TRUE(checker.checkTimer().isActive());
    // Neither outcome may even create the window, let alone show it.
    EXPECT_EQ(OrbSoftwareUpdateCtrl::softwareUpdateShared()->window(), nullptr);

    checker.softwareUpdateSentInfoAboutNewAppWithVersion(QStringLiteral("Marvane 1.1"),
                                                         QStringLiteral("http://d.example/"),
                                                         QStringLiteral("https://w.example/"));
    // Finding a version ends the periodic checks, so the user is not told again every half hour.
    EXPECT_FALSE(checker.checkTimer().isActive());
    OrbSoftwareUpdateCtrl *ctrl = OrbSoftwareUpdateCtrl::softwareUpdateShared();
    ASSERT_NE(ctrl->window(), nullptr);
    EXPECT_TRUE(ctrl->window()->isVisible());
    EXPECT_EQ(ctrl->currentPage(), u"NEW_VERSION");
    EXPECT_EQ(control<QLabel>(ctrl, "appNewVersionField")->text(), u"Marvane 1.1");
    EXPECT_FALSE(control<QCheckBox>(ctrl, "disableAutoCheckButton")->isHidden());

    // Ticking the box turns automatic checks off and tells the preferences.
    OrbApp::setAutomaticSoftwareUpdateTo(true);
    // The count and its observer come after the setting was turned on, so that only the click's
    // own notification is counted.
    int changed = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, OrbAppPreferencesChangedNotification, [&](const Notification &) { ++changed; });
    // click() toggles the box as a user would, so it must be unticked at this point for the click
    // to turn the checks off.
    control<QCheckBox>(ctrl, "disableAutoCheckButton")->click();
    EXPECT_FALSE(OrbApp::automaticSoftwareUpdate());
    EXPECT_EQ(changed, 1);
}

} // namespace
