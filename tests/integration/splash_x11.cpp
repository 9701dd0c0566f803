// SPDX-License-Identifier: MIT
// The splash, the credits and the introducing page of the built bundle on a
// real X server with a window manager. With MARVANE_SCREENSHOT_DIR set, the
// screen is saved there once with the splash and once with the page.
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashCtrl.h"
#include "app-services/OrbSplashWindow.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "support/QtTestApp.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The windows live in the test process itself, not in a started Marvane. The bundle path, the user
// defaults and the splash controller are shared by the whole process, so each test sets them up
// anew and gives them back.
class SplashX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        ASSERT_TRUE(dir_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        // A file in a new temporary directory: no setting of an earlier run or of the user's is in
        // it, which the first-start test needs.
        UserDefaults::resetStandardUserDefaults(dir_.filePath(QStringLiteral("Marvane.conf")));
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
        OrbSplashCtrl::resetForTesting();
    }
    void TearDown() override
    {
        // The windows go first, while the bundle and the defaults they were opened with are still
        // in place. The short spin lets the closing be processed before those are reset.
        OrbSplashCtrl::resetForTesting();
        if (OrbIntroducingPage *page = OrbIntroducingPage::sharedPage())
            page->pageWindow()->close();
        spinEventLoop(10);
        Bundle::setMainBundlePath(QString());
        UserDefaults::resetStandardUserDefaults();
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    static void saveScreen(const char *name)
    {
        const QByteArray dir = qgetenv("MARVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        spinEventLoop(300); // let the window manager and the painting settle
        // Window 0 stands for the whole screen, so the picture also shows where the window was
        // placed.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) +
                              QStringLiteral(".png")));
    }

    QTemporaryDir dir_;
    QByteArray savedConfig_;
};

TEST_F(SplashX11, TheSplashSitsAboveTheCentreAndTheCreditsLeaveWithTheFocus)
{
    OrbSplashCtrl *ctrl = OrbSplashCtrl::showSplashWithNib(QStringLiteral("DefaultSplash"));
    ASSERT_NE(ctrl, nullptr);
    OrbSplashWindow *window = ctrl->splashWindow();
    // isVisible() turns true as soon as Qt shows the widget; isExposed() waits for the window
    // system. The native window handle is there only once the widget is shown, hence the order.
    ASSERT_TRUE(spinUntil(
        [&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 3000));
    spinEventLoop(100);
    // The area without panels and docks, which can be smaller than the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.size(), window->size()); // no decoration
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    // The splash sits 16 pixels above the centre, give or take one for integer rounding. In an
    // area of 1280x1024 at the origin the centre is (639, 511), so the splash's centre may lie at
    // y 494 to 496 and x 638 to 640.
    EXPECT_LE(std::abs((area.center().y() - frame.center().y()) - 16), 1);
    EXPECT_EQ(ctrl->versionField()->text(), QStringLiteral("Version 1.0.0"));
    saveScreen("splash");

    // The start-up splash stays when another window takes the focus.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    // Without waiting for the focus to move, the next check would pass before anything had
    // happened.
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); }, 3000));
    EXPECT_TRUE(window->isVisible());
    OrbSplashCtrl::closeSplash();

    // The credits do not.
    OrbSplashCtrl::showSplashAsCreditWithNib(QString());
    // The credits must have the focus before they can lose it.
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 3000));
    other.activateWindow();
    EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); }, 3000));
    EXPECT_FALSE(OrbSplashCtrl::isACreditSplash());
}

TEST_F(SplashX11, TheBundledPageOpensAtTheFirstStart)
{
    // The fixture's fresh defaults make this count as a first start.
    ASSERT_TRUE(OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded());
    OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->pageWindow()->windowHandle()->isExposed(); }, 3000));
    EXPECT_TRUE(page->webView()->toPlainText().contains(QStringLiteral("Welcome to Marvane")));
    EXPECT_EQ(page->pageWindow()->windowTitle(), QStringLiteral("Introducing Marvane"));
    saveScreen("page");
}

} // namespace
