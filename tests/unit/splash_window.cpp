// SPDX-License-Identifier: MIT
#include "app-services/OrbApp.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "app-services/OrbSplashCtrl.h"
#include "app-services/OrbSplashWindow.h"
#include "foundation/ScreenGeometry.h"
#include "orbapp_fixture.h"
#include "support/ProcessHelpers.h"
#include "support/ScopedSeams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The splash controller is shared by the process, so it is reset on both sides of a test. A fixed
// screen replaces the real one, which makes the expected positions independent of the machine.
class SplashTest : public OrbAppFixture
{
protected:
    void SetUp() override
    {
        OrbAppFixture::SetUp();
        OrbSplashCtrl::resetForTesting();
        screen_.emplace(QRectF(0, 0, 1920, 1080), 1080);
    }
    void TearDown() override
    {
        // The controller goes before the screen is given back, so no splash is left standing when
        // the substitute disappears.
        OrbSplashCtrl::resetForTesting();
        screen_.reset();
        OrbAppFixture::TearDown();
    }
    // Optional so that SetUp can create it and TearDown can end it at a chosen point, ahead of the
    // base fixture's TearDown.
    std::optional<ScopedScreen> screen_;

    // A picture of the given size in the application's own Resources.
    void writeAppPicture(const QString &name, int width, int height)
    {
        const QString res = Bundle::mainBundle().resourcePath();
        ASSERT_TRUE(QDir().mkpath(res));
        QFile f(res + QLatin1Char('/') + name + QStringLiteral(".svg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first arg() replaces both "%1" markers and the second both "%2" markers, so the
        // picture and its rectangle get the same size. The size on the root element is what the
        // window size is checked against.
        f.write(
            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                           "height=\"%2\"><rect width=\"%1\" height=\"%2\" fill=\"red\"/></svg>")
                .arg(width)
                .arg(height)
                .toUtf8());
    }
};

TEST_F(SplashTest, SitsSixteenPointsAboveTheWorkAreaCentre)
{
    // The top edge is primaryBottom minus the centre's height, minus half the picture's height,
    // minus 16. For the third row the centre is at 1052 / 2 = 526, so 1080 - 526 - 100 - 16 = 438;
    // its left edge is 64 + 928 - 200 = 792.
    struct Case {
        const char *name;
        QRectF workArea; // y-up
        // Turns y-up values into Qt's y-down ones by subtraction. It is the height of the screen,
        // not of the work area, so it stays 1080 when a panel takes space.
        qreal primaryBottom;
        QPoint topLeft; // Qt's coordinates, for a 400 x 200 picture
    };
    const Case cases[] = {
        // Centred top would be 440; 16 up is 424.
        {"whole screen", QRectF(0, 0, 1920, 1080), 1080, QPoint(760, 424)},
        // A 40-point panel at the bottom raises the centre by 20.
        {"panel at the bottom", QRectF(0, 40, 1920, 1040), 1080, QPoint(760, 404)},
        // A panel on the left and one at the top: the centre moves 14 down.
        {"panels left and top", QRectF(64, 0, 1856, 1052), 1080, QPoint(792, 438)},
        // Half points round up.
        {"odd sizes", QRectF(0, 0, 1001, 601), 601, QPoint(301, 185)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An existing controller keeps the picture it was made with, so a row without the reset
        // would not be starting afresh.
        OrbSplashCtrl::resetForTesting();
        writeInfoPlist(standardInfo());
        writeAppPicture(QStringLiteral("Boxed"), 400, 200);
        // The work area has to be in place before the show, which is when the window gets its
        // position.
        screen_->use(c.workArea, c.primaryBottom);
        OrbSplashCtrl *ctrl = OrbSplashCtrl::showSplashWithNib(QStringLiteral("Boxed"));
        ASSERT_NE(ctrl, nullptr);
        ASSERT_NE(ctrl->splashWindow(), nullptr);
        EXPECT_EQ(ctrl->splashWindow()->size(), QSize(400, 200));
        EXPECT_EQ(ctrl->splashWindow()->pos(), c.topLeft);
        EXPECT_TRUE(ctrl->splashWindow()->isVisible());
        const Qt::WindowFlags flags = ctrl->splashWindow()->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
    }
}

TEST_F(SplashTest, ShowsTheVersionFromInfoPlist)
{
    struct Case {
        const char *name;
        // An invalid variant and one holding an empty string differ: the second is valid, so its
        // entry is written with no text. Both must leave the field empty, without a lone
        // "Version".
        QVariant version; // invalid: no entry
        QString shown;
    };
    const Case cases[] = {
        {"a version", QStringLiteral("2.3.1"), QStringLiteral("Version 2.3.1")},
        {"a version with a build", QStringLiteral("1.0 (build 7)"),
         QStringLiteral("Version 1.0 (build 7)")},
        {"no version entry", QVariant(), QString()},
        {"an empty version", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbSplashCtrl::resetForTesting();
        QVariantMap info = standardInfo();
        // Removed first, so that the row without a version cannot inherit one from the standard
        // entries.
        info.remove(QStringLiteral("CFBundleVersion"));
        if (c.version.isValid())
            info.insert(QStringLiteral("CFBundleVersion"), c.version);
        writeInfoPlist(info);
        // An empty name stands for the default picture, "Splash", as the check of nibName()
        // confirms.
        OrbSplashCtrl *ctrl = OrbSplashCtrl::showSplashWithNib(QString());
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->nibName(), QStringLiteral("Splash"));
        EXPECT_EQ(ctrl->versionField()->text(), c.shown);
    }
}

TEST_F(SplashTest, OnlyTheCreditsCloseOnAClickOrLosingTheFocus)
{
    struct Case {
        const char *name;
        bool credits;
        bool click; // else another window takes the focus
        bool stillOpen;
    };
    const Case cases[] = {
        {"credits, click", true, true, false},
        {"credits, focus elsewhere", true, false, false},
        {"start-up splash, click", false, true, true},
        {"start-up splash, focus elsewhere", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbSplashCtrl::resetForTesting();
        OrbSplashCtrl *ctrl = c.credits ? OrbSplashCtrl::showSplashAsCreditWithNib(QString())
                                        : OrbSplashCtrl::showSplashWithNib(QString());
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(OrbSplashCtrl::isACreditSplash(), c.credits);
        OrbSplashWindow *window = ctrl->splashWindow();
        // A window can lose the focus only after it has had it, so the test waits until the splash
        // is active.
        ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 2000));
        // Declared outside the branch so that it lives to the end of the row; destroyed sooner, it
        // could hand the focus back to the splash before the checks.
        QWidget other;
        if (c.click) {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        } else {
            other.show();
            other.activateWindow();
            spinUntil([&] { return other.isActiveWindow(); }, 2000);
            ASSERT_FALSE(window->isActiveWindow());
        }
        // Lets a close triggered by the click or the focus change take effect before visibility is
        // checked.
        spinEventLoop(20);
        EXPECT_EQ(window->isVisible(), c.stillOpen);
        // False in all four rows: the credits have closed by now, and the start-up splash was not
        // a credit one.
        EXPECT_FALSE(OrbSplashCtrl::isACreditSplash());
        if (c.stillOpen) {
            // The start-up splash ignores clicks and focus changes but must still obey this. The
            // wait allows for the shortest time a splash stays up.
            OrbSplashCtrl::closeSplash();
            EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); }, 3000));
        }
    }
}

// Notes when the window was first painted and when it was hidden.
class PaintAndHideTimes : public QObject
{
public:
    // The filter is installed in the constructor's body, after the members are initialised, so the
    // clock already runs when the first event arrives. Create the object before the event loop
    // runs, or the first paint may be missed.
    explicit PaintAndHideTimes(QWidget *window) { window->installEventFilter(this); }
    QElapsedTimer clock = started();
    // -1 means not seen yet. Just the first event of each kind is recorded, so later repaints do
    // not move the start of the measured second.
    qint64 painted = -1, hidden = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted < 0)
            painted = clock.elapsed();
        if (event->type() == QEvent::Hide && hidden < 0)
            hidden = clock.elapsed();
        // False passes the event on; true would keep the window from painting or hiding.
        return false;
    }

private:
    static QElapsedTimer started()
    {
        QElapsedTimer t;
        t.start();
        return t;
    }
};

// Start-up asks for the close right after the show, before anything is
// painted; the splash goes once it has been painted for a second, by a
// timer, and closeSplash itself never waits.
TEST_F(SplashTest, ClosingWaitsUntilTheSplashHasBeenPaintedASecond)
{
    struct Case {
        const char *name;
        // Counted from the first paint, not from the show. With 500 about half a second is still
        // to wait, while with 1500 the shortest time has passed and the close takes effect inside
        // the call.
        int closeAfterPaintMs; // -1: before the first paint
        bool showAgain;        // shown again (the credits) right after closeSplash
        bool goesAtOnce;
    };
    const Case cases[] = {
        {"closed before its first paint", -1, false, false},
        {"closed half a second after its paint", 500, false, false},
        {"closed after a second and a half", 1500, false, true},
        {"shown again before it went", -1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbSplashCtrl::resetForTesting();
        OrbSplashCtrl *ctrl = OrbSplashCtrl::showSplashWithNib(QString());
        ASSERT_NE(ctrl, nullptr);
        OrbSplashWindow *window = ctrl->splashWindow();
        PaintAndHideTimes times(window);
        if (c.closeAfterPaintMs >= 0) {
            ASSERT_TRUE(spinUntil(
                [&] {
                    // Until the first paint painted is -1, and the subtraction would give a
                    // meaningless age.
                    return times.painted >= 0 &&
                           times.clock.elapsed() - times.painted >= c.closeAfterPaintMs;
                },
                5000));
        }
        QElapsedTimer call;
        call.start();
        OrbSplashCtrl::closeSplash();
        // The limit is far below the second the splash may still have to stay, so a closeSplash()
        // that blocked for it would fail here.
        EXPECT_LT(call.elapsed(), 50) << "the caller does not wait";
        if (c.goesAtOnce) {
            EXPECT_FALSE(window->isVisible());
            continue;
        }
        EXPECT_TRUE(window->isVisible());
        if (c.showAgain) {
            OrbSplashCtrl::showSplashAsCreditWithNib(QString());
            // Longer than the shortest splash time, so a close still pending from before would
            // have hidden the window by now.
            spinEventLoop(1500);
            EXPECT_TRUE(window->isVisible()) << "the close asked before no longer applies";
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 4000));
        ASSERT_GE(times.painted, 0);
        // Measured from paint to hide, so the row that closes at 500 ms must still reach the full
        // time. The 400 ms on the next line leave room for timer and event loop delays.
        EXPECT_GE(times.hidden - times.painted, OrbSplashCtrl::kShortestSplashMs);
        EXPECT_LT(times.hidden - times.painted, OrbSplashCtrl::kShortestSplashMs + 400);
    }
}

TEST_F(SplashTest, KeepsItsFirstPictureAndRefusesAMissingOne)
{
    // No controller yet: closing is harmless, a missing picture makes none.
    OrbSplashCtrl::closeSplash();
    {
        CapturedOutput out;
        EXPECT_EQ(OrbSplashCtrl::showSplashWithNib(QStringLiteral("NoSuchPicture")), nullptr);
        // Exactly one message: the failure is reported, and not repeated.
        EXPECT_EQ(out.err().count("Impossible to load ProcessWindow : "
                                  "[super initWithWindowNibName:@\"Splash\"] "),
                  1);
    }
    OrbSplashCtrl *first = OrbSplashCtrl::showSplashWithNib(QStringLiteral("DefaultSplash"));
    ASSERT_NE(first, nullptr);
    OrbSplashCtrl::closeSplash();
    EXPECT_TRUE(spinUntil([&] { return !first->splashWindow()->isVisible(); }, 3000));
    // Shown again, as credits this time, with the picture it was made with.
    EXPECT_EQ(OrbSplashCtrl::showSplashAsCreditWithNib(QStringLiteral("Splash")), first);
    // The name passed to the second show is ignored because the controller already exists; the
    // call just reopens its window as credits.
    EXPECT_EQ(first->nibName(), QStringLiteral("DefaultSplash"));
    EXPECT_TRUE(first->splashWindow()->isVisible());
    EXPECT_EQ(OrbSplashCtrl::sharedSplash(), first);
}

TEST_F(SplashTest, TheInstalledStepsDriveTheSharedSplash)
{
    OrbAppSteps steps;
    OrbInstallSplashAndIntroducingPageSteps(steps);
    // A step that was not installed tests as false. Checking them together first keeps the calls
    // below from running an empty one.
    ASSERT_TRUE(steps.showSplash && steps.closeSplash && steps.showSplashAsCredits &&
                steps.showIntroducingPageIfNeeded);
    // The installer leaves this step alone, as it has nothing to do with the splash or the page.
    EXPECT_FALSE(steps.makeUpdateChecker);
    steps.showSplash(QStringLiteral("DefaultSplash"));
    OrbSplashCtrl *ctrl = OrbSplashCtrl::sharedSplash();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->nibName(), QStringLiteral("DefaultSplash"));
    EXPECT_TRUE(ctrl->splashWindow()->isVisible());
    steps.closeSplash();
    // The step returns before the window goes, so the test has to run the event loop until the
    // delayed close happens.
    EXPECT_TRUE(spinUntil([&] { return !ctrl->splashWindow()->isVisible(); }, 3000));
    steps.showSplashAsCredits(QStringLiteral("DefaultSplash"));
    EXPECT_TRUE(OrbSplashCtrl::isACreditSplash());
}

} // namespace
