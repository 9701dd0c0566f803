// SPDX-License-Identifier: MIT
#include "app-services/OrbApp.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "app-services/OrbSplashCtrl.h"
#include "app-services/OrbSplashWindow.h"
#include "foundation/ScreenGeometry.h"
#include "orbapp_fixture.h"
#include "support/ProcessHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class SplashTest : public OrbAppFixture
{
protected:
    void SetUp() override
    {
        OrbAppFixture::SetUp();
        OrbSplashCtrl::resetForTesting();
        ScreenGeometry::setOverride(ScreenGeometry::ScreenOverride{QRectF(0, 0, 1920, 1080), 1080});
    }
    void TearDown() override
    {
        OrbSplashCtrl::resetForTesting();
        ScreenGeometry::setOverride(std::nullopt);
        OrbAppFixture::TearDown();
    }

    // A picture of the given size in the application's own Resources.
    void writeAppPicture(const QString &name, int width, int height)
    {
        const QString res = Bundle::mainBundle().resourcePath();
        ASSERT_TRUE(QDir().mkpath(res));
        QFile f(res + QLatin1Char('/') + name + QStringLiteral(".svg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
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
    struct Case {
        const char *name;
        QRectF workArea; // y-up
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
        OrbSplashCtrl::resetForTesting();
        writeInfoPlist(standardInfo());
        writeAppPicture(QStringLiteral("Boxed"), 400, 200);
        ScreenGeometry::setOverride(ScreenGeometry::ScreenOverride{c.workArea, c.primaryBottom});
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
        info.remove(QStringLiteral("CFBundleVersion"));
        if (c.version.isValid())
            info.insert(QStringLiteral("CFBundleVersion"), c.version);
        writeInfoPlist(info);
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
        ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 2000));
        QWidget other;
        if (c.click) {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        } else {
            other.show();
            other.activateWindow();
            spinUntil([&] { return other.isActiveWindow(); }, 2000);
            ASSERT_FALSE(window->isActiveWindow());
        }
        spinEventLoop(20);
        EXPECT_EQ(window->isVisible(), c.stillOpen);
        EXPECT_FALSE(OrbSplashCtrl::isACreditSplash());
        if (c.stillOpen) {
            OrbSplashCtrl::closeSplash();
            EXPECT_FALSE(window->isVisible());
        }
    }
}

TEST_F(SplashTest, KeepsItsFirstPictureAndRefusesAMissingOne)
{
    // No controller yet: closing is harmless, a missing picture makes none.
    OrbSplashCtrl::closeSplash();
    {
        CapturedOutput out;
        EXPECT_EQ(OrbSplashCtrl::showSplashWithNib(QStringLiteral("NoSuchPicture")), nullptr);
        EXPECT_EQ(out.err().count("Impossible to load ProcessWindow : "
                                  "[super initWithWindowNibName:@\"Splash\"] "),
                  1);
    }
    OrbSplashCtrl *first = OrbSplashCtrl::showSplashWithNib(QStringLiteral("DefaultSplash"));
    ASSERT_NE(first, nullptr);
    OrbSplashCtrl::closeSplash();
    EXPECT_FALSE(first->splashWindow()->isVisible());
    // Shown again, as credits this time, with the picture it was made with.
    EXPECT_EQ(OrbSplashCtrl::showSplashAsCreditWithNib(QStringLiteral("Splash")), first);
    EXPECT_EQ(first->nibName(), QStringLiteral("DefaultSplash"));
    EXPECT_TRUE(first->splashWindow()->isVisible());
    EXPECT_EQ(OrbSplashCtrl::sharedSplash(), first);
}

TEST_F(SplashTest, TheInstalledStepsDriveTheSharedSplash)
{
    OrbAppSteps steps;
    OrbInstallSplashAndIntroducingPageSteps(steps);
    ASSERT_TRUE(steps.showSplash && steps.closeSplash && steps.showSplashAsCredits &&
                steps.showIntroducingPageIfNeeded);
    EXPECT_FALSE(steps.makeUpdateChecker);
    steps.showSplash(QStringLiteral("DefaultSplash"));
    OrbSplashCtrl *ctrl = OrbSplashCtrl::sharedSplash();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->nibName(), QStringLiteral("DefaultSplash"));
    EXPECT_TRUE(ctrl->splashWindow()->isVisible());
    steps.closeSplash();
    EXPECT_FALSE(ctrl->splashWindow()->isVisible());
    steps.showSplashAsCredits(QStringLiteral("DefaultSplash"));
    EXPECT_TRUE(OrbSplashCtrl::isACreditSplash());
}

} // namespace
