// SPDX-License-Identifier: MIT
#include "orbapp_fixture.h"

#include "foundation/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

// Answers all three callbacks.
class FullDelegate : public QObject
{
    Q_OBJECT
public slots:
    // A delegate is an ordinary QObject whose callbacks are named by string, as in
    // sendMethodToDelegate("OrbAppEndedToInitialize"). The slot names are therefore part of the
    // contract: after a rename the code still compiles, but the callback is no longer found.
    void OrbAppCanStartToInitialize() { journal() << QStringLiteral("OrbAppCanStartToInitialize"); }
    void OrbAppIsRunningForTheFirstTime()
    {
        journal() << QStringLiteral("OrbAppIsRunningForTheFirstTime");
    }
    void OrbAppEndedToInitialize() { journal() << QStringLiteral("OrbAppEndedToInitialize"); }
};

// Answers only the last one; a same-named method with an argument is not the
// argument-less callback and must not be called.
class EndOnlyDelegate : public QObject
{
    Q_OBJECT
public:
    // Q_INVOKABLE puts the method into the meta-object without making it a slot. A plain public
    // method could not be found by name.
    Q_INVOKABLE void OrbAppEndedToInitialize()
    {
        journal() << QStringLiteral("OrbAppEndedToInitialize");
    }
    Q_INVOKABLE void OrbAppCanStartToInitialize(int)
    {
        // This entry would show up in the exact journal comparison of
        // DelegatesGetOnlyTheCallbacksTheyAnswer, so a call to this overload fails that test.
        journal() << QStringLiteral("wrong overload");
    }
};

// Turns automatic checks and the login item on at its first run, as the
// application does.
class FirstRunDelegate : public FullDelegate
{
    Q_OBJECT
public slots:
    // The slot is not virtual. It hides the inherited one, and a lookup by name finds it first
    // because Qt searches the most derived class before its bases. The base version has to be
    // called explicitly to keep its journal entry.
    void OrbAppIsRunningForTheFirstTime()
    {
        FullDelegate::OrbAppIsRunningForTheFirstTime();
        // Both settings change while the start is still under way, between the first-run callback
        // and the end of initialization. The start must cope with a checker that already exists
        // when it reaches its own checking step.
        OrbApp::setAutomaticSoftwareUpdateTo(true);
        OrbApp::setAppAtLogin(true, true);
    }
};

// Makes one printable string of a journal, so a failed comparison shows both sequences whole, and
// order and duplicates count. The entries "a" and "b" become "a | b".
std::string joined(const QStringList &l)
{
    return l.join(QStringLiteral(" | ")).toStdString();
}

using OrbAppStartup = OrbAppFixture;

// Each row prepares stored settings, runs one complete start with recording steps and compares the
// whole journal, so an extra, missing or misplaced step fails the row.
TEST_F(OrbAppStartup, CallbacksComeInOrderAtTheirMoments)
{
    const QString can = QStringLiteral("OrbAppCanStartToInitialize");
    const QString first = QStringLiteral("OrbAppIsRunningForTheFirstTime");
    const QString ended = QStringLiteral("OrbAppEndedToInitialize");
    const QString splash = QStringLiteral("splash MarvaneSplash");
    const QString close = QStringLiteral("close splash");
    struct Case {
        const char *name;
        bool secondRun;      // an earlier run already stored the first-run key
        QVariant splashPref; // stored "Open Splash at Startup", invalid = absent
        QVariant autoCheck;  // stored "Auto Check For Updates"
        // Handed to recordingSteps(). When true, the start stops short of the ended callback,
        // which follows only once the page is closed.
        bool pageDue;
        QStringList expected;
    };
    // An empty {} in the two preference columns means nothing is stored, which is not the same as
    // false. With no splash preference the splash is shown, while with no check preference no
    // checker is made.
    const Case cases[] = {
        {"first run, nothing stored", false, {}, {}, false, {splash, can, first, close, ended}},
        {"second run", true, {}, {}, false, {splash, can, close, ended}},
        {"splash switched off: none shown, none closed", true, false, {}, false, {can, ended}},
        {"splash switched on explicitly", true, true, {}, false, {splash, can, close, ended}},
        {"automatic checks on: checked at once",
         true,
         {},
         true,
         false,
         {splash, can, close, QStringLiteral("checker made"), QStringLiteral("check now"), ended}},
        {"automatic checks stored off", true, {}, false, false, {splash, can, close, ended}},
        // The end waits for the page; the first check waits a period.
        {"introducing page due",
         true,
         {},
         true,
         true,
         {splash, can, close, QStringLiteral("page"), QStringLiteral("checker made"),
          QStringLiteral("check later")}},
        {"first run with the page due",
         false,
         false,
         {},
         true,
         {can, first, QStringLiteral("page")}},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows use case0.conf, case1.conf and so on. A shared file would carry the first-run
        // key and the preferences of one row into the next.
        UserDefaults::resetStandardUserDefaults(
            dir_.filePath(QStringLiteral("case%1.conf").arg(index++)));
        UserDefaults &ud = UserDefaults::standardUserDefaults();
        if (c.secondRun)
            ud.setBool(true, key_FirstTimeUserRunThisApp);
        // Testing isValid() keeps "absent" apart from "stored false". Calling toBool() on an
        // invalid QVariant gives false, which would switch the splash off in the very first row.
        if (c.splashPref.isValid())
            ud.setBool(c.splashPref.toBool(), key_OpenSplashAtStartup);
        if (c.autoCheck.isValid())
            ud.setBool(c.autoCheck.toBool(), key_AutoCheckForUpdates);
        newProcess();
        OrbApp::setSteps(recordingSteps(c.pageDue));

        FullDelegate delegate;
        EXPECT_TRUE(OrbApp::appStartWithDelegate(&delegate));
        EXPECT_EQ(joined(journal()), joined(c.expected));
        // The start stores the key for later runs, yet the answer for the current run must still
        // be "first" after the start has returned.
        EXPECT_EQ(OrbApp::isTheFirstTimeUserRunThisApp(), !c.secondRun);
        EXPECT_EQ(OrbApp::appDelegate(), &delegate);

        if (c.pageDue) {
            // Clearing the journal leaves only what closing the page causes. That must be the
            // ended callback alone: the row with checks on already has its "check later" entry and
            // gets no "check now" here.
            journal().clear();
            OrbApp::introducingPageClosed(nullptr);
            EXPECT_EQ(joined(journal()), joined({ended}));
        }
        OrbApp::resetForTesting();
    }
}

TEST_F(OrbAppStartup, FirstRunFlagHoldsForTheRunAndClearsOnTheNext)
{
    OrbApp::setSteps(recordingSteps(false));
    FullDelegate delegate;
    OrbApp::appStartWithDelegate(&delegate);
    EXPECT_TRUE(journal().contains(QStringLiteral("OrbAppIsRunningForTheFirstTime")));
    EXPECT_TRUE(OrbApp::isTheFirstTimeUserRunThisApp());
    // Stays true for the rest of the process.
    OrbApp::appBegin();
    EXPECT_TRUE(OrbApp::isTheFirstTimeUserRunThisApp());

    // The settings file is not reset between runs, so the key stored by the first run is still
    // there. The third run shows that the flag stays off and does not alternate.
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        newProcess();
        OrbApp::setSteps(recordingSteps(false));
        OrbApp::appStartWithDelegate(&delegate);
        EXPECT_FALSE(journal().contains(QStringLiteral("OrbAppIsRunningForTheFirstTime")))
            << joined(journal());
        EXPECT_FALSE(OrbApp::isTheFirstTimeUserRunThisApp());
    }
}

TEST_F(OrbAppStartup, DelegatesGetOnlyTheCallbacksTheyAnswer)
{
    OrbApp::setSteps(recordingSteps(false));
    {
        SCOPED_TRACE("end only, first run");
        EndOnlyDelegate delegate;
        OrbApp::appStartWithDelegate(&delegate);
        // This is a first run, so all three callbacks are due. The two that the delegate does not
        // answer leave no trace, and the splash steps go on around them.
        EXPECT_EQ(joined(journal()),
                  joined({QStringLiteral("splash MarvaneSplash"), QStringLiteral("close splash"),
                          QStringLiteral("OrbAppEndedToInitialize")}));
    }
    {
        SCOPED_TRACE("no callbacks at all");
        newProcess();
        OrbApp::setSteps(recordingSteps(false));
        QObject plain;
        // Qt prints a warning when invokeMethod() is given an unknown name. The empty capture
        // proves that a missing callback is noticed beforehand and not merely tolerated.
        testing::internal::CaptureStderr();
        OrbApp::appStartWithDelegate(&plain);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(joined(journal()),
                  joined({QStringLiteral("splash MarvaneSplash"), QStringLiteral("close splash")}));
    }
    {
        SCOPED_TRACE("no delegate, and a delegate that went away");
        newProcess();
        OrbApp::setSteps(recordingSteps(false));
        OrbApp::appStartWithDelegate(nullptr);
        auto gone = std::make_unique<FullDelegate>();
        OrbApp::setDelegate(gone.get());
        // The delegate is destroyed while still registered. OrbApp must notice this by itself,
        // since nobody calls setDelegate(nullptr); otherwise the send below would use a dangling
        // pointer.
        gone.reset();
        EXPECT_EQ(OrbApp::appDelegate(), nullptr);
        OrbApp::sendMethodToDelegate("OrbAppEndedToInitialize");
        EXPECT_FALSE(journal().contains(QStringLiteral("OrbAppEndedToInitialize")));
    }
}

TEST_F(OrbAppStartup, FirstRunThatTurnsChecksOnLeavesOneCheckerStartedAgainAtTheEnd)
{
    OrbApp::setSteps(recordingSteps(false));
    FirstRunDelegate delegate;
    OrbApp::appStartWithDelegate(&delegate);
    // The callback turns checks on, which gives "checker made" and "check later". After the splash
    // closes, the start finds checks enabled and asks the same checker for "check now", so
    // "checker made" must not appear twice.
    EXPECT_EQ(
        joined(journal()),
        joined({QStringLiteral("splash MarvaneSplash"),
                QStringLiteral("OrbAppCanStartToInitialize"),
                QStringLiteral("OrbAppIsRunningForTheFirstTime"), QStringLiteral("checker made"),
                QStringLiteral("check later"), QStringLiteral("close splash"),
                QStringLiteral("check now"), QStringLiteral("OrbAppEndedToInitialize")}));
    EXPECT_TRUE(OrbApp::automaticSoftwareUpdate());
    EXPECT_TRUE(OrbApp::isAppAtLogin());

    // The next start re-applies the stored login choice and starts checking.
    newProcess();
    // The login state is read from the autostart file, not from the stored choice. Deleting the
    // file makes the two disagree, and only a start that applies the stored choice can bring the
    // entry back.
    QFile::remove(dir_.filePath(QStringLiteral("config/autostart/marvane.desktop")));
    ASSERT_FALSE(OrbApp::isAppAtLogin());
    OrbApp::setSteps(recordingSteps(false));
    OrbApp::appStartWithDelegate(&delegate);
    EXPECT_TRUE(OrbApp::isAppAtLogin());
    EXPECT_EQ(journal().count(QStringLiteral("checker made")), 1) << joined(journal());
    EXPECT_TRUE(journal().contains(QStringLiteral("check now")));
}

// Until the splash, the page, the checker and the update window exist, their
// steps are skipped with one line each, and the delegate hears everything.
TEST_F(OrbAppStartup, MissingStepsAreSkippedWithOneLineEach)
{
    // With checks stored as on, the start itself reaches the checker step. No steps are set in
    // this test, so that step is reported as missing.
    UserDefaults::standardUserDefaults().setBool(true, key_AutoCheckForUpdates);
    FullDelegate delegate;
    testing::internal::CaptureStderr();
    OrbApp::appStartWithDelegate(&delegate);
    OrbApp::appBegin(); // a second pass logs nothing new
    OrbApp::showSplashAsCredits();
    OrbApp::showSoftwareUpdate();
    OrbApp::showSoftwareUpdate();
    OrbApp::setAutomaticSoftwareUpdateTo(true);
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

    // Only the first three entries are compared, because the second pass through appBegin() may
    // add callbacks of its own.
    EXPECT_EQ(joined(journal().mid(0, 3)), joined({QStringLiteral("OrbAppCanStartToInitialize"),
                                                   QStringLiteral("OrbAppIsRunningForTheFirstTime"),
                                                   QStringLiteral("OrbAppEndedToInitialize")}));
    const char *lines[] = {
        "OrbApp: no splash window yet: the splash is skipped",
        "OrbApp: no splash window yet: nothing to close",
        "OrbApp: no introducing page yet: it is not shown",
        "OrbApp: no periodic update checker yet: automatic checks are skipped",
        "OrbApp: no credits window yet: the credits are skipped",
        "OrbApp: no software update window yet: it is not shown",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(err.count(QString::fromLatin1(line)), 1) << err.toStdString();
    }
    // The loop proves that each line occurs once; the number of line breaks proves that nothing
    // else was printed. Six expected lines allow exactly six breaks, despite the repeated calls
    // above.
    EXPECT_EQ(err.count(u'\n'), int(std::size(lines))) << err.toStdString();
}

} // namespace

#include "orbapp_startup.moc"
