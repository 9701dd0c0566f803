// SPDX-License-Identifier: MIT
// "Check for updates" end to end: the menu command opens the update window,
// the framework starts the real checker tool against the loopback server,
// and the tool's answer comes back over a private session bus. With
// MARVANE_UPDATE_SHOTS set to a folder, each page is also saved as a
// screenshot of the whole (private) screen.
#include "app-services/OrbApp.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "interface/OrbApplicationMenuHandler.h"
#include "software-update/OrbAutoCheckForUpdates.h"
#include "software-update/OrbCheckUpdate.h"
#include "software-update/OrbSoftwareUpdateCtrl.h"
#include "software-update/OrbSoftwareUpdateSteps.h"
#include "support/MarvaneProcess.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/UpdateTestServer.h"
#include "support/UrlCatcher.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

constexpr int kAnswerWaitMs = 3000;

class UpdateWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ensureQtApplication();
        bus_ = new PrivateSessionBus;
        server_ = new UpdateTestServer;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            setupError_ = QStringLiteral("needs an X server (run under scripts/run-under-x)");
        else
            setupError_ = startBusAndServer(*bus_, *server_);
        if (setupError_.isEmpty())
            center_ = new DistributedNotificationCenter(bus_->connection());
    }
    static void TearDownTestSuite()
    {
        delete center_;
        delete server_;
        delete bus_;
    }
    void SetUp() override
    {
        if (!setupError_.isEmpty())
            GTEST_SKIP() << setupError_.toStdString();
        // The tools the client starts post on the private bus.
        scratch_.setUp(dir_.path(), bus_->address().toLocal8Bit(), center_, {2, 0, kAnswerWaitMs},
                       QStringLiteral("http://unused/"),
                       {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")},
                       &catcher_);
        OrbAppSteps steps;
        OrbInstallSoftwareUpdateSteps(steps);
        OrbApp::setSteps(std::move(steps));
    }
    void TearDown() override
    {
        if (!setupError_.isEmpty())
            return;
        scratch_.tearDown();
    }

    // Points this user's checks at `path` of the server, as Marvane.conf would.
    static void useSource(const QString &path, bool https = false)
    {
        UserDefaults::standardUserDefaults().setObject(server_->url(path, https),
                                                       key_SoftwareUpdateSource);
    }

    static OrbSoftwareUpdateCtrl *ctrl() { return OrbSoftwareUpdateCtrl::softwareUpdateShared(); }

    static bool waitForPageOtherThanChecking(int ms)
    {
        return spinUntil([] { return ctrl()->currentPage() != u"CHECKING"; }, ms);
    }

    static void shoot(const char *name)
    {
        const QString folder = qEnvironmentVariable("MARVANE_UPDATE_SHOTS");
        if (folder.isEmpty())
            return;
        spinEventLoop(300); // drawn and placed by the window manager
        QDir().mkpath(folder);
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral("%1/%2.png").arg(folder, QString::fromLatin1(name))});
    }

    static pid_t toolPid()
    {
        QProcess *p = OrbCheckUpdate::checkUpdateShared()->brindlemoorSWUpdateDemon();
        return p && p->state() != QProcess::NotRunning ? pid_t(p->processId()) : 0;
    }

    QTemporaryDir dir_;
    UpdateClientScratch scratch_;
    UrlCatcher catcher_;
    OrbApplicationMenuHandler menu_;

    static inline PrivateSessionBus *bus_ = nullptr;
    static inline UpdateTestServer *server_ = nullptr;
    static inline DistributedNotificationCenter *center_ = nullptr;
    static inline QString setupError_;
};

TEST_F(UpdateWindowTest, CheckForUpdatesShowsTheOutcomeOfEachAnswer)
{
    struct Case {
        const char *name;
        const char *path;
        bool https;
        const char *page;
        const char *shot; // null: no screenshot
    };
    const Case cases[] = {
        {"XML, newer", "/new.xml", false, "NEW_VERSION", "new-version"},
        {"binary, newer", "/new.bin", false, "NEW_VERSION", nullptr},
        {"text version, newer", "/string-newer.xml", false, "NEW_VERSION", nullptr},
        {"same version", "/same.xml", false, "NO_NEW_VERSION", "no-new-version"},
        {"version beyond 32 bits, newer", "/wide-version.xml", false, "NEW_VERSION", nullptr},
        {"real version, newer by its integer part", "/real-version.xml", false, "NEW_VERSION",
         nullptr},
        {"real version, the same by its integer part", "/real-same.xml", false, "NO_NEW_VERSION",
         nullptr},
        {"version that is no number", "/text-version.xml", false, "NO_CONNECTION", nullptr},
        {"no BasicInfo", "/nobasic.xml", false, "NO_CONNECTION", "no-connection"},
        {"not a dictionary", "/array.xml", false, "NO_CONNECTION", nullptr},
        {"garbage", "/garbage", false, "NO_CONNECTION", nullptr},
        {"50 MiB", "/huge", false, "NO_CONNECTION", nullptr},
        {"ten redirects", "/redirect/10", false, "NO_CONNECTION", nullptr},
        // To a valid document of a newer version, but a local file.
        {"redirect to a file", "/to-file", false, "NO_CONNECTION", nullptr},
        {"404", "/missing", false, "NO_CONNECTION", nullptr},
        {"self-signed certificate", "/new.xml", true, "NO_CONNECTION", nullptr},
        // The tool gives up after 2 s; the window hears nothing and fails
        // at the end of the client's wait.
        {"stalled", "/stall", false, "NO_CONNECTION", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useSource(QString::fromLatin1(c.path), c.https);
        menu_.checkForUpdates(nullptr);
        ASSERT_NE(ctrl()->window(), nullptr);
        EXPECT_TRUE(ctrl()->window()->isVisible());
        EXPECT_EQ(ctrl()->currentPage(), u"CHECKING");
        EXPECT_EQ(
            ctrl()->window()->findChild<QLabel *>(QStringLiteral("internetSourceField"))->text(),
            server_->url(QString::fromLatin1(c.path), c.https));
        // A manual check offers no box to turn automatic checks off.
        EXPECT_TRUE(ctrl()
                        ->window()
                        ->findChild<QCheckBox *>(QStringLiteral("disableAutoCheckButton"))
                        ->isHidden());
        ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
        EXPECT_EQ(ctrl()->currentPage(), QString::fromLatin1(c.page));
        if (ctrl()->currentPage() == u"NEW_VERSION") {
            // The server's text, markup and all, shown as it stands.
            EXPECT_EQ(
                ctrl()->window()->findChild<QLabel *>(QStringLiteral("appNewVersionField"))->text(),
                u"Marvane 1.1 <b>bold</b>");
            EXPECT_EQ(ctrl()->downloadPath(), u"http://127.0.0.1/download");
            EXPECT_EQ(ctrl()->whatsNewPath(), u"https://127.0.0.1/whatsnew");
        }
        // The tool has ended by itself.
        EXPECT_TRUE(spinUntil([] { return toolPid() == 0; }, 3000));
        if (c.shot)
            shoot(c.shot);
    }
}

TEST_F(UpdateWindowTest, OneToolAtATimeAndEveryCheckEndsInAnOutcome)
{
    useSource(QStringLiteral("/new.xml"));
    menu_.checkForUpdates(nullptr);
    ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
    EXPECT_EQ(ctrl()->currentPage(), u"NEW_VERSION");

    // A check started while another one's tool still runs stops that tool.
    useSource(QStringLiteral("/stall"));
    menu_.checkForUpdates(nullptr);
    EXPECT_EQ(ctrl()->currentPage(), u"CHECKING");
    ASSERT_TRUE(spinUntil([] { return toolPid() != 0; }, 2000));
    const pid_t first = toolPid();
    useSource(QStringLiteral("/same.xml"));
    menu_.checkForUpdates(nullptr);
    EXPECT_TRUE(processGone(first));
    ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
    EXPECT_EQ(ctrl()->currentPage(), u"NO_NEW_VERSION");

    // Earlier answers do not keep a check that hangs from failing.
    useSource(QStringLiteral("/stall"));
    menu_.checkForUpdates(nullptr);
    ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
    EXPECT_EQ(ctrl()->currentPage(), u"NO_CONNECTION");
}

TEST_F(UpdateWindowTest, CancelStopsTheCheckAndClosesTheWindow)
{
    useSource(QStringLiteral("/stall"));
    menu_.checkForUpdates(nullptr);
    ASSERT_EQ(ctrl()->currentPage(), u"CHECKING");
    ASSERT_TRUE(spinUntil([] { return toolPid() != 0; }, 2000));
    const pid_t tool = toolPid();
    ctrl()->window()->findChild<QPushButton *>(QStringLiteral("check_CancelButton"))->click();
    EXPECT_FALSE(ctrl()->window()->isVisible());
    EXPECT_TRUE(processGone(tool));
    // Nothing comes of the cancelled check, not even its failure.
    spinEventLoop(kAnswerWaitMs + 500);
    EXPECT_EQ(ctrl()->currentPage(), u"CHECKING");
    EXPECT_FALSE(ctrl()->window()->isVisible());

    // The next check runs as any other.
    useSource(QStringLiteral("/new.xml"));
    menu_.checkForUpdates(nullptr);
    EXPECT_TRUE(ctrl()->window()->isVisible());
    ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
    EXPECT_EQ(ctrl()->currentPage(), u"NEW_VERSION");
}

TEST_F(UpdateWindowTest, ThePeriodicCheckLeavesARunningManualCheckItsAnswer)
{
    OrbAutoCheckForUpdates checker;
    struct Case {
        const char *name;
        const char *path;
        const char *page;
    };
    const Case cases[] = {
        {"up to date", "/same.xml", "NO_NEW_VERSION"},
        {"newer", "/new.xml", "NEW_VERSION"},
        {"stalled", "/stall", "NO_CONNECTION"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useSource(QString::fromLatin1(c.path));
        menu_.checkForUpdates(nullptr);
        ASSERT_TRUE(spinUntil([] { return toolPid() != 0; }, 2000));
        const pid_t manual = toolPid();
        // The half-hour comes round while the window waits.
        checker.checkForUpdateNow();
        EXPECT_EQ(toolPid(), manual);
        ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
        EXPECT_EQ(ctrl()->currentPage(), QString::fromLatin1(c.page));
    }
    // Once the window's check is over, a periodic check runs as ever.
    useSource(QStringLiteral("/new.xml"));
    checker.startCheckingNow(true);
    EXPECT_NE(toolPid(), 0);
    EXPECT_EQ(OrbCheckUpdate::checkUpdateShared()->delegate(), &checker);
    ASSERT_TRUE(spinUntil([&] { return !checker.checkTimer().isActive(); }, kAnswerWaitMs + 2000));
}

TEST_F(UpdateWindowTest, AnotherApplicationsAnswerIsIgnored)
{
    useSource(QStringLiteral("/stall"));
    menu_.checkForUpdates(nullptr);
    shoot("checking");
    // A real tool run for another application announces a newer version.
    QProcess other;
    other.start(updateToolPath(), {QStringLiteral("com.example.other"),
                                   server_->url(QStringLiteral("/new.xml")), QStringLiteral("5")});
    ASSERT_TRUE(other.waitForStarted(5000));
    spinUntil([&] { return other.state() == QProcess::NotRunning; }, 5000);
    spinEventLoop(300);
    EXPECT_EQ(ctrl()->currentPage(), u"CHECKING");
    // And ours, once it gives up, is the failure at the end of the wait.
    ASSERT_TRUE(waitForPageOtherThanChecking(kAnswerWaitMs + 2000));
    EXPECT_EQ(ctrl()->currentPage(), u"NO_CONNECTION");
}

TEST_F(UpdateWindowTest, ThePeriodicCheckerOpensTheWindowOnANewVersionAndStops)
{
    useSource(QStringLiteral("/new.xml"));
    OrbAutoCheckForUpdates checker;
    checker.startCheckingNow(true);
    EXPECT_TRUE(checker.checkTimer().isActive());
    // The window's controller is not asked for before: made, it would take
    // the checker's answers for itself.
    ASSERT_TRUE(spinUntil([&] { return !checker.checkTimer().isActive(); }, kAnswerWaitMs + 2000));
    ASSERT_NE(ctrl()->window(), nullptr);
    EXPECT_TRUE(ctrl()->window()->isVisible());
    EXPECT_EQ(ctrl()->currentPage(), u"NEW_VERSION");
    EXPECT_FALSE(ctrl()
                     ->window()
                     ->findChild<QCheckBox *>(QStringLiteral("disableAutoCheckButton"))
                     ->isHidden());
    shoot("new-version-automatic");
}

// Marvane itself: automatic checks on, a source far ahead of this build. The
// periodic checker's first check opens the window, and Marvane still ends
// cleanly afterwards.
TEST(UpdateInMarvane, AnAutomaticFindOpensTheWindowAndMarvaneStillQuitsCleanly)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
    ensureQtApplication();
    UpdateTestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    MarvaneSession session;
    session.defaults.insert(QStringLiteral("OrbApp: Auto Check For Updates"), true);
    session.defaults.insert(key_SoftwareUpdateSource, server.url(QStringLiteral("/far-ahead.xml")));
    ASSERT_TRUE(session.start());
    const auto updateWindowShown = [] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^Software Update$")});
        search.waitForFinished(2000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    };
    // The tool waits 2 s before it fetches.
    EXPECT_TRUE(waitFor(updateWindowShown, 10000, 200)) << session.standardError().toStdString();
    EXPECT_TRUE(session.standardError().contains("ver : Marvane 1.1 <b>bold</b>"));
    ASSERT_TRUE(session.quit());
    const int status = session.process()->exitStatus();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
}

// A check still running when Marvane ends, however it ends, ends with it.
TEST(UpdateInMarvane, AToolStillRunningEndsWithMarvane)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
    ensureQtApplication();
    UpdateTestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {{"quit", SIGTERM}, {"killed", SIGKILL}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarvaneSession session;
        session.defaults.insert(QStringLiteral("OrbApp: Auto Check For Updates"), true);
        // The tool waits 2 s, then for an answer that never comes, 15 s more.
        session.defaults.insert(key_SoftwareUpdateSource, server.url(QStringLiteral("/stall")));
        ASSERT_TRUE(session.start());
        pid_t tool = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                for (pid_t p : session.process()->descendants())
                    if (processName(p) == "BrindlemoorSWUp")
                        tool = p;
                return tool != 0;
            },
            10000, 50));
        session.process()->signal(c.signal);
        ASSERT_TRUE(session.process()->waitForExit(5000));
        EXPECT_TRUE(waitFor([&] { return processGone(tool); }, 2000, 10));
    }
}

} // namespace
