// SPDX-License-Identifier: MIT
// The tray icon over a process window loaded offscreen: what it counts as
// frozen, its tooltip and picture as applications are stopped, resumed and
// end, what its clicks do, and the "ShowTrayIcon" setting. No tray exists
// here; the icon against a panel's watcher is tested under X.
#include "support/ProcessWindowFixture.h"

#include "OrbCode/OrbNamedImage.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessWindow.h"
#include "Tray/MarvaneTrayIcon.h"
#include "foundation/ScreenGeometry.h"
#include "support/ScopedSeams.h"

#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>

#include <unistd.h>

namespace {
// Qt looks for a panel's tray on the session bus: never on the user's.
const bool kNoSessionBus = [] {
    // This runs as the program loads, before any test body, so the address is replaced before Qt
    // can connect to the session bus. The socket path does not exist, so a connection attempt
    // fails instead of reaching a running panel.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/marvane-test-bus");
    return true;
}();

// Icons have no comparison of their own, so both sides of a check are drawn at the same 22 by 22
// size and compared pixel by pixel as images.
QImage pictureOf(const QIcon &icon)
{
    return icon.pixmap(QSize(22, 22)).toImage();
}
} // namespace

TEST(TrayIconText, TooltipSaysHowManyAreFrozen)
{
    struct Case {
        int frozen;
        const char *tooltip;
    };
    // Zero gives the bare name, 1 the singular and 2 the plural; 12 adds a number of two digits.
    const Case cases[] = {
        {0, "Marvane"},
        {1, "Marvane: 1 application frozen"},
        {2, "Marvane: 2 applications frozen"},
        {12, "Marvane: 12 applications frozen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frozen);
        EXPECT_EQ(MarvaneTrayIcon::toolTipForFrozenCount(c.frozen), QLatin1String(c.tooltip));
    }
}

class TrayIconTest : public ProcessWindowFixture
{
protected:
    void SetUp() override
    {
        // Checks that the initialiser above has run before the fixture and the window are set up.
        ASSERT_TRUE(kNoSessionBus);
        ProcessWindowFixture::SetUp();
        // The class keeps state between its objects, such as having logged that there is no tray.
        // Clearing it makes each test start alike, whatever ran before.
        MarvaneTrayIcon::resetForTesting();
        // Kept in an optional so that the scope opens here and is closed by hand in TearDown,
        // before the base fixture's own.
        screen_.emplace(QRectF(0, 0, 1280, 854), 854.0);
        ud->setBool(false, QStringLiteral("AnimateOpeningWindow"));
        a = sleeper(QStringLiteral("Alpha"));
        b = sleeper(QStringLiteral("Beta"));
        window = new ProcessWindow;
        ctrl.reset(ProcessWindowCtrl::init(window));
        ctrl->window();
        ctrl->stopTimers();
        shell = GUIController::init(ctrl.get());
        ASSERT_NE(shell, nullptr);
        // The window starts hidden, so the first left click of the click test has to show it.
        shell->hideMarvane();
    }
    void TearDown() override
    {
        // The tray was made from the shell and the controller, so it goes first. It is still null
        // if a test ended before makeTray, and deleting null does nothing.
        delete tray;
        // Resumed before the fixture ends them, so none stays stopped.
        ctrl->playTheseApps({int(a), int(b)});
        // The shell was made from the controller and is deleted while that still exists.
        delete shell;
        ctrl.reset();
        screen_.reset();
        ProcessWindowFixture::TearDown();
    }
    std::optional<ScopedScreen> screen_;
    // Not part of SetUp, because each test first stores or removes the setting that decides
    // whether an icon is made. The pointer is kept so that TearDown can delete it.
    MarvaneTrayIcon *makeTray()
    {
        tray = MarvaneTrayIcon::init(shell, ctrl.get());
        return tray;
    }
    // The tray's count once the event loop has passed on the table's news.
    bool waitForCount(int frozen)
    {
        // Returns as soon as the count matches, and false if it has not done so within two
        // seconds.
        return spinUntil([&] { return tray->frozenCount() == frozen; }, 2000);
    }

    pid_t a = -1, b = -1;
    ProcessWindow *window = nullptr;
    GUIController *shell = nullptr;
    MarvaneTrayIcon *tray = nullptr;
};

TEST_F(TrayIconTest, TooltipAndPictureFollowTheFrozenApplications)
{
    // A stored true makes the icon even with no tray to hold it. Without it the pointer below
    // would be null here, as the last test shows.
    ud->setBool(true, key_ShowTrayIcon);
    makeTray();
    ASSERT_TRUE(tray->isShown());
    QSystemTrayIcon *icon = tray->systemTrayIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->contextMenu(), shell->applicationMenu()) << "the shell's own menu";
    const QImage plain = pictureOf(OrbNamedImage::iconNamed(QStringLiteral("marvane")));
    const QImage frozen = pictureOf(OrbNamedImage::iconNamed(QStringLiteral("marvaneFrozen")));
    // Two missing pictures would compare equal and make the later checks pass for nothing, so the
    // pictures must exist and differ first.
    ASSERT_FALSE(plain.isNull());
    ASSERT_NE(plain, frozen);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Marvane"));
    EXPECT_EQ(pictureOf(icon->icon()), plain);

    struct Step {
        const char *name;
        std::function<void()> act;
        int frozen;
    };
    // The steps build on one another and must keep their order: the count goes 1, 2, 1, 0.
    const Step steps[] = {
        {"one stopped", [&] { ctrl->stopTheseApps({int(a)}); }, 1},
        {"both stopped", [&] { ctrl->stopTheseApps({int(b)}); }, 2},
        // Still in the stopped set, but no longer listed: not frozen.
        {"a stopped one ended",
         [&] {
             // The application leaves the list before its end is announced, so whoever reacts to
             // the news already finds it gone. It is not resumed, yet the count falls from 2 to 1.
             fake.removeApplication(int(a));
             fake.postDidTerminate(FakeWorkspace::applicationDictionary(
                 int(a), QStringLiteral("/usr/bin/alpha"), QStringLiteral("Alpha")));
         },
         1},
        {"the last one resumed", [&] { ctrl->playTheseApps({int(b)}); }, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // A fatal check, since the next step starts from this count. What follows compares the
        // tray's own count with one taken directly from the controller.
        ASSERT_TRUE(waitForCount(s.frozen)) << tray->frozenCount();
        EXPECT_EQ(MarvaneTrayIcon::frozenApplicationCount(ctrl.get()), s.frozen);
        EXPECT_EQ(icon->toolTip(), MarvaneTrayIcon::toolTipForFrozenCount(s.frozen));
        EXPECT_EQ(tray->showsFrozenIcon(), s.frozen > 0);
        EXPECT_EQ(pictureOf(icon->icon()), s.frozen > 0 ? frozen : plain);
    }
}

TEST_F(TrayIconTest, LeftClickTogglesTheWindowOtherClicksDoNot)
{
    ud->setBool(true, key_ShowTrayIcon);
    makeTray();
    ASSERT_NE(tray->systemTrayIcon(), nullptr);
    struct Case {
        const char *name;
        QSystemTrayIcon::ActivationReason reason;
        bool toggles;
    };
    // The two left clicks show the window and hide it again; the other three then act on a hidden
    // window and must leave it so.
    const Case cases[] = {
        {"left click", QSystemTrayIcon::Trigger, true},
        {"left click again", QSystemTrayIcon::Trigger, true},
        {"double click", QSystemTrayIcon::DoubleClick, false},
        {"middle click", QSystemTrayIcon::MiddleClick, false},
        {"menu", QSystemTrayIcon::Context, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool before = shell->isMarvaneVisible();
        // No panel delivers clicks here, so the test emits the signal that Qt would.
        emit tray->systemTrayIcon()->activated(c.reason);
        EXPECT_EQ(shell->isMarvaneVisible(), c.toggles ? !before : before);
    }
}

TEST_F(TrayIconTest, SettingDecidesAndTheSlotAppliesItAtOnce)
{
    // Nothing stored: shown where a tray exists; here none does, which is
    // logged once however often it is asked.
    ud->removeObjectForKey(key_ShowTrayIcon);
    // The expectations use Qt's own answer rather than false, so the test also holds where a tray
    // exists.
    const bool trayHere = QSystemTrayIcon::isSystemTrayAvailable();
    // Capturing starts before the first query, so the single message counted below covers both
    // queries and the making of the tray.
    CapturedOutput output;
    EXPECT_EQ(MarvaneTrayIcon::storedShowTrayIcon(), trayHere);
    EXPECT_EQ(MarvaneTrayIcon::storedShowTrayIcon(), trayHere);
    makeTray();
    const QByteArray err = output.err();
    EXPECT_EQ(tray->isShown(), trayHere);
    if (!trayHere) {
        EXPECT_EQ(err.count("No system tray"), 1) << err.constData();
        EXPECT_EQ(tray->systemTrayIcon(), nullptr) << "nothing made while off";
    }

    // An explicit choice wins over the missing tray: the icon counts as shown and the choice is
    // stored in the same call.
    tray->setTrayIconShown(true);
    EXPECT_TRUE(tray->isShown());
    EXPECT_TRUE(ud->boolForKey(key_ShowTrayIcon));
    tray->setTrayIconShown(false);
    EXPECT_FALSE(tray->isShown());
    // The false must really be stored. With the key absent the answer would depend on whether a
    // tray exists, so reading false alone does not prove that the choice was kept.
    EXPECT_TRUE(ud->objectForKey(key_ShowTrayIcon).isValid());
    EXPECT_FALSE(ud->boolForKey(key_ShowTrayIcon));
    EXPECT_FALSE(MarvaneTrayIcon::storedShowTrayIcon());
}
