// SPDX-License-Identifier: MIT
#include "orbapp_fixture.h"

#include "app-services/OrbUtility.h"
#include "foundation/UserDefaults.h"
#include "support/UrlCatcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Checks the OrbApp facade's settings, login item, update checker, description and feedback mail
// against a scratch store and bundle. A test usually sets the stored keys or the Info.plist, calls
// the static OrbApp functions and compares what they return with what reached the store, the
// journal, the autostart folder or stderr. OrbApp keeps its state between calls, so table rows
// that need a clean start call resetForTesting first, while the checker's steps build on each
// other. Log text is read by starting a gtest capture and ending it with captured(), strictly in
// pairs.
std::string joined(const QStringList &l)
{
    return l.join(QStringLiteral(" | ")).toStdString();
}

// Ends the capture begun by CaptureStderr and returns its text. Only one capture can be open at a
// time, so every start needs exactly one call of this before the next.
QString captured()
{
    return QString::fromStdString(testing::internal::GetCapturedStderr());
}

using OrbAppSettings = OrbAppFixture;

TEST_F(OrbAppSettings, SettingsStartFromTheirDefaultsAndSurviveARestart)
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(OrbApp::showSplashAtStartup());
    EXPECT_FALSE(OrbApp::automaticSoftwareUpdate());
    EXPECT_FALSE(OrbApp::isTheFirstTimeUserRunThisApp());
    EXPECT_FALSE(OrbApp::isAppAtLogin());
    // The getters above answered from built-in defaults; reading them must not write those
    // defaults into the store.
    for (const QString &key : {key_LoadThisApplicationAtLogin, key_OpenSplashAtStartup,
                               key_FirstTimeUserRunThisApp, key_AutoCheckForUpdates})
        EXPECT_FALSE(ud.hasStoredObjectForKey(key)) << key.toStdString();

    OrbApp::setSteps(recordingSteps(false));
    // Off comes first because the splash setting starts as true, so storing false is a real
    // change; the second round then turns both from off to on.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        OrbApp::setShowSplashAtStartup(on);
        OrbApp::setAutomaticSoftwareUpdateTo(on);
        EXPECT_EQ(OrbApp::showSplashAtStartup(), on);
        EXPECT_EQ(OrbApp::automaticSoftwareUpdate(), on);

        // The stored file itself, as the next process reads it.
        UserDefaults fromDisk(ud.filePath());
        // A second object on the same file, read before newProcess() synchronizes the store, so
        // the setter itself must have brought the value to disk.
        EXPECT_EQ(fromDisk.boolForKey(key_OpenSplashAtStartup), on);
        newProcess();
        // True in both rounds, even with false in the store: after a reset the getter gives the
        // default until loadUserPreferences() runs.
        EXPECT_TRUE(OrbApp::showSplashAtStartup()) << "read only when the settings load";
        OrbApp::loadUserPreferences();
        EXPECT_EQ(OrbApp::showSplashAtStartup(), on);
        EXPECT_EQ(OrbApp::automaticSoftwareUpdate(), on);
    }
}

TEST_F(OrbAppSettings, LoginItemFollowsTheChoiceAndIsRememberedOnlyWhenAsked)
{
    struct Case {
        const char *name;
        bool installedBefore;
        bool on, everyStartup;
        bool result, atLogin;
        QVariant stored; // invalid = no key
    };
    // The result is not the login state: switching off gives true when there was an item to remove
    // and false when there was none. The choice is stored even in that last case, and a choice for
    // this time only removes the stored key.
    const Case cases[] = {
        {"on, remembered", false, true, true, true, true, true},
        {"on twice, remembered", true, true, true, true, true, true},
        {"on, this time only", false, true, false, true, true, {}},
        {"off, remembered", true, false, true, true, false, false},
        {"off when not at login", false, false, true, false, false, false},
        {"off, this time only", true, false, false, true, false, {}},
    };
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    const QString autostart = dir_.filePath(QStringLiteral("config/autostart"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the entry that the previous row may have left, so that installedBefore alone
        // decides the starting point.
        removeThisAppAtLogin(true);
        ud.setBool(true, key_LoadThisApplicationAtLogin); // left from before: must go or change
        // Installed through the utility function and not through OrbApp, so the facade finds an
        // item that it did not make itself.
        if (c.installedBefore)
            installThisAppAtLogin(false, true);
        EXPECT_EQ(OrbApp::setAppAtLogin(c.on, c.everyStartup), c.result);
        EXPECT_EQ(OrbApp::isAppAtLogin(), c.atLogin);
        // Counting files shows that switching on twice leaves one entry, not two. A folder that
        // does not exist lists as empty, which suits the rows that end off.
        EXPECT_EQ(QDir(autostart).entryList(QDir::Files).size(), c.atLogin ? 1 : 0);
        // The key was set to true above, so a row without a stored value proves that it was
        // removed, not merely left unwritten.
        EXPECT_EQ(ud.hasStoredObjectForKey(key_LoadThisApplicationAtLogin), c.stored.isValid());
        if (c.stored.isValid()) {
            EXPECT_EQ(ud.boolForKey(key_LoadThisApplicationAtLogin), c.stored.toBool());
        }
    }
}

TEST_F(OrbAppSettings, PeriodicCheckerIsMadeOnceAndGoesWhenSwitchedOff)
{
    OrbApp::setSteps(recordingSteps(false));
    struct Step {
        bool on;
        QStringList expected;
    };
    // The order matters, since each step starts from the checker the one before left. Switching on
    // again reuses the running checker, switching off stops it before destroying it, and switching
    // on after that makes a new one.
    const Step steps[] = {
        {false, {}}, // none runs: only the key changes
        {false, {}}, // twice is harmless
        {true, {QStringLiteral("checker made"), QStringLiteral("check later")}},
        {true, {QStringLiteral("check later")}},
        {false, {QStringLiteral("stop checking"), QStringLiteral("checker gone")}},
        {false, {}},
        {true, {QStringLiteral("checker made"), QStringLiteral("check later")}},
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        // Only the record is emptied; the checker lives on into the next step.
        journal().clear();
        OrbApp::setAutomaticSoftwareUpdateTo(s.on);
        EXPECT_EQ(joined(journal()), joined(s.expected));
        // Holds from the first step on, where no checker exists and the journal stays empty: the
        // choice is stored regardless.
        EXPECT_TRUE(
            UserDefaults::standardUserDefaults().hasStoredObjectForKey(key_AutoCheckForUpdates));
        EXPECT_EQ(OrbApp::automaticSoftwareUpdate(), s.on);
    }
}

TEST_F(OrbAppSettings, DescriptionComesFromInfoPlistWithFallbacks)
{
    const QString executable = QStringLiteral("CFBundleExecutable");
    QVariantMap noName = standardInfo();
    // toMap() returns a copy, so the inner dictionary is changed on its own and then put back into
    // the outer one.
    QVariantMap orb = noName.value(OrbAppDictionary).toMap();
    orb.remove(OrbAppName);
    noName[OrbAppDictionary] = orb;
    QVariantMap bare = noName;
    bare.remove(executable);
    QVariantMap noOrb = standardInfo();
    noOrb.remove(OrbAppDictionary);
    QVariantMap orbNotADictionary = standardInfo();
    // A value of the wrong type under the right key; the table expects the same results and log
    // lines as with no dictionary at all.
    orbNotADictionary[OrbAppDictionary] = QStringLiteral("Marvane");
    QVariantMap emptyAddress = standardInfo();
    QVariantMap orb2 = emptyAddress.value(OrbAppDictionary).toMap();
    orb2[OrbAppFeedbackEmail] = QString();
    emptyAddress[OrbAppDictionary] = orb2;

    const char *noDict = "objectInOrbTagInInfoPlistWithKey: infoOrbApp is nil";
    struct Case {
        const char *name;
        QVariantMap info; // empty = no Info.plist at all
        QString appName, email, nib;
        // In the order of the three getter calls below. With no dictionary each getter logs the
        // failed lookup, and the address and nib add their own line; the name does not, because
        // the executable's name stands in for it.
        QStringList logged;
    };
    const Case cases[] = {
        {"everything given",
         standardInfo(),
         QStringLiteral("Marvane"),
         QStringLiteral("feedback@brindlemoor.example"),
         QStringLiteral("MarvaneSplash"),
         {}},
        {"no name: the executable",
         noName,
         QStringLiteral("Marvane"),
         QStringLiteral("feedback@brindlemoor.example"),
         QStringLiteral("MarvaneSplash"),
         {}},
        {"no name, no executable",
         bare,
         QString(),
         QStringLiteral("feedback@brindlemoor.example"),
         QStringLiteral("MarvaneSplash"),
         {QStringLiteral("OrbApp: appName == nil")}},
        {"an empty address is missing",
         emptyAddress,
         QStringLiteral("Marvane"),
         QString(),
         QStringLiteral("MarvaneSplash"),
         {QStringLiteral("OrbApp: appFeedbackEmail == nil")}},
        {"no OrbApp dictionary",
         noOrb,
         QStringLiteral("Marvane"),
         QString(),
         QString(),
         {QString::fromLatin1(noDict), QString::fromLatin1(noDict),
          QStringLiteral("OrbApp: appFeedbackEmail == nil"), QString::fromLatin1(noDict),
          QStringLiteral("OrbApp: OrbAppServicesSplashNibName == nil")}},
        {"OrbApp is not a dictionary",
         orbNotADictionary,
         QStringLiteral("Marvane"),
         QString(),
         QString(),
         {QString::fromLatin1(noDict), QString::fromLatin1(noDict),
          QStringLiteral("OrbApp: appFeedbackEmail == nil"), QString::fromLatin1(noDict),
          QStringLiteral("OrbApp: OrbAppServicesSplashNibName == nil")}},
        {"no Info.plist",
         {},
         QString(),
         QString(),
         QString(),
         {QStringLiteral("objectInOrbTagInInfoPlistWithKey: infoPlist is nil"),
          QStringLiteral("OrbApp: appName == nil"),
          QStringLiteral("objectInOrbTagInInfoPlistWithKey: infoPlist is nil"),
          QStringLiteral("OrbApp: appFeedbackEmail == nil"),
          QStringLiteral("objectInOrbTagInInfoPlistWithKey: infoPlist is nil"),
          QStringLiteral("OrbApp: OrbAppServicesSplashNibName == nil")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the values kept from the previous row, which would otherwise answer in place of
        // the new Info.plist.
        OrbApp::resetForTesting();
        if (c.info.isEmpty())
            removeInfoPlist();
        else
            writeInfoPlist(c.info);
        testing::internal::CaptureStderr();
        const QString name = OrbApp::appName();
        const QString email = OrbApp::appFeedbackEmail();
        const QString nib = OrbApp::appSplashNibFile();
        const QString err = captured();
        EXPECT_EQ(name, c.appName);
        // Needed beside the comparison above, because a null QString compares equal to an empty
        // one. The same goes for the address and the nib.
        EXPECT_EQ(name.isNull(), c.appName.isNull());
        EXPECT_EQ(email, c.email);
        EXPECT_EQ(email.isNull(), c.email.isNull());
        EXPECT_EQ(nib, c.nib);
        EXPECT_EQ(nib.isNull(), c.nib.isNull());
        QStringList lines;
        // Keeps what follows the first "] ", which cuts off the prefix with the date, time and
        // process number that differs from run to run.
        for (const QString &line : err.split(u'\n', Qt::SkipEmptyParts))
            lines << line.section(QStringLiteral("] "), 1);
        EXPECT_EQ(joined(lines), joined(c.logged));

        // Found values are kept; missing ones are looked up (and logged) again.
        writeInfoPlist(
            QVariantMap{{OrbAppDictionary, QVariantMap{{OrbAppName, QStringLiteral("Other")}}}});
        testing::internal::CaptureStderr();
        const QString again = OrbApp::appName();
        const QString againErr = captured();
        // A name found earlier wins over the new bundle's; only the rows that had found none pick
        // up "Other".
        EXPECT_EQ(again, c.appName.isNull() ? QStringLiteral("Other") : c.appName);
        EXPECT_EQ(againErr, QString());
        testing::internal::CaptureStderr();
        OrbApp::appFeedbackEmail();
        // The new Info.plist has no address either, so a row without one logs again, while a row
        // that found one answers from the kept value and stays silent.
        EXPECT_EQ(captured().contains(QStringLiteral("appFeedbackEmail == nil")), c.email.isNull());
    }
}

TEST_F(OrbAppSettings, SettersReplaceTheDescriptionWithoutReadingInfoPlist)
{
    // Without an Info.plist any lookup would leave a log line, so the empty stderr at the end
    // shows that none was made.
    removeInfoPlist();
    OrbApp::setAppName(QStringLiteral("Renamed"));
    OrbApp::setFeedbackEmail(QStringLiteral("someone@brindlemoor.example"));
    OrbApp::setSplashNib(QStringLiteral("OtherSplash"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(OrbApp::appName(), QStringLiteral("Renamed"));
    EXPECT_EQ(OrbApp::appFeedbackEmail(), QStringLiteral("someone@brindlemoor.example"));
    EXPECT_EQ(OrbApp::appSplashNibFile(), QStringLiteral("OtherSplash"));
    EXPECT_EQ(captured(), QString());
}

TEST_F(OrbAppSettings, CreditsUseTheSplashNibOrTheDefaultOne)
{
    OrbApp::setSteps(recordingSteps(false));
    OrbApp::showSplashAsCredits();
    OrbApp::setSplashNib(QStringLiteral("OtherSplash"));
    OrbApp::showSplashAsCredits();

    // The nib set above would otherwise hide the missing one. The journal is not cleared by this,
    // so the final comparison covers both halves of the test.
    OrbApp::resetForTesting();
    OrbApp::setSteps(recordingSteps(false));
    removeInfoPlist();
    testing::internal::CaptureStderr();
    OrbApp::showSplashAsCredits();
    OrbApp::showSplashAsCredits(); // the default is kept: no second lookup
    EXPECT_EQ(captured().count(QStringLiteral("OrbAppServicesSplashNibName == nil")), 1);
    // The fallback has become the nib name itself, so the plain getter now returns it as well.
    EXPECT_EQ(OrbApp::appSplashNibFile(), QStringLiteral("DefaultSplash"));
    EXPECT_EQ(
        joined(journal()),
        joined({QStringLiteral("credits MarvaneSplash"), QStringLiteral("credits OtherSplash"),
                QStringLiteral("credits DefaultSplash"), QStringLiteral("credits DefaultSplash")}));
}

TEST_F(OrbAppSettings, FeedbackMailCarriesNameVersionAndTheFixedBody)
{
    ensureQtApplication();
    UrlCatcher catcher;
    // Sends mailto links to the catcher's open slot, so no mail program starts and the link can be
    // examined.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    const QString body = QStringLiteral(
        "Please fill in the information about the Macintosh you are using if this is a bug "
        "report, thanks\n\nModel:\nProcessor:\nRam:\nOthers:\n\n ---- WRITE DOWN HERE YOUR "
        "FEEDBACK ----- \n\n");

    QVariantMap emptyAddress = standardInfo();
    QVariantMap orb = emptyAddress.value(OrbAppDictionary).toMap();
    orb[OrbAppFeedbackEmail] = QString();
    emptyAddress[OrbAppDictionary] = orb;
    struct Case {
        const char *name;
        bool shippedInfoPlist; // the application's own Info.plist, as built
        QVariantMap info;      // otherwise
        QString address, subject;
        QString logged;
    };
    const Case cases[] = {
        {"test description", false, standardInfo(), QStringLiteral("feedback@brindlemoor.example"),
         QStringLiteral("Marvane 1.0.0 - Feedback"), QString()},
        // The address the build was configured with.
        {"shipped description",
         true,
         {},
         QStringLiteral(MARVANE_FEEDBACK_EMAIL),
         QStringLiteral("Marvane 1.0.0 - Feedback"),
         QString()},
        // Said in the log; the mail still opens, for the user to address.
        {"empty address", false, emptyAddress, QString(),
         QStringLiteral("Marvane 1.0.0 - Feedback"),
         QStringLiteral("OrbApp: appFeedbackEmail == nil")},
    };
    // With no configured address the shipped row could not tell a right address from a missing
    // one.
    ASSERT_FALSE(QStringLiteral(MARVANE_FEEDBACK_EMAIL).isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbApp::resetForTesting();
        catcher.opened.clear();
        if (c.shippedInfoPlist) {
            const QString app = dir_.filePath(QStringLiteral("shipped/Marvane.app"));
            ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/Contents")));
            // QFile::copy does not overwrite, so the target must be new; this holds because a
            // single row uses the folder and each test has its own scratch directory.
            ASSERT_TRUE(QFile::copy(QStringLiteral(MARVANE_BUNDLE_DIR "/Contents/Info.plist"),
                                    app + QStringLiteral("/Contents/Info.plist")));
            Bundle::setMainBundlePath(app);
        } else {
            writeInfoPlist(c.info);
        }
        testing::internal::CaptureStderr();
        OrbApp::writeFeedbackToDeveloper(nullptr);
        // Cuts the log prefix and the line end. Rows that expect no message compare with an empty
        // text, so any stray line fails them.
        EXPECT_EQ(captured().section(QStringLiteral("] "), 1).trimmed(), c.logged);
        // Stops the test here if no link arrived, since front() on an empty list is undefined.
        ASSERT_EQ(catcher.opened.size(), 1);
        const QUrl url = catcher.opened.front();
        // Compares with the link builder's own output. A mistake in the builder would be on both
        // sides, so the checks that follow take the link apart without it.
        EXPECT_EQ(url, OrbMailtoURL(c.address, c.subject, body));
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(url.path(), c.address);
        const QUrlQuery query(url);
        // FullyDecoded turns the percent codes back into text, so spaces and the body's line
        // breaks can be compared as written.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), c.subject);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    }
    // The catcher is a local object, so Qt must let go of it before the test returns.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

TEST_F(OrbAppSettings, ConstantsHoldTheirStoredNames)
{
    // Pins the texts themselves. They are the keys in users' stored settings and in Info.plist, so
    // a changed text would make existing values impossible to find, though the code would still
    // compile.
    struct Case {
        const QString &constant;
        const char *value;
    };
    const Case cases[] = {
        {OrbAppDictionary, "OrbApp"},
        {OrbAppName, "Name"},
        {OrbAppFeedbackEmail, "Feedback Email"},
        {OrbAppSplashNibFile, "Splash Nib File"},
        {key_LoadThisApplicationAtLogin, "OrbApp: Load App At login"},
        {key_OpenSplashAtStartup, "OrbApp: Open Splash at Startup"},
        {key_FirstTimeUserRunThisApp, "OrbApp: First Time User Run This App"},
        {key_AutoCheckForUpdates, "OrbApp: Auto Check For Updates"},
        {OrbAppPreferencesChangedNotification, "OrbAppPreferencesChangedNotification"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.constant, QString::fromLatin1(c.value));
}

} // namespace
