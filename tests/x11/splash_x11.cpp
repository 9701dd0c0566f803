// SPDX-License-Identifier: MIT
// The splash, the credits and the introducing page of the built bundle on a
// real X server with a window manager. With MARVANE_SCREENSHOT_DIR set, the
// screen is saved there once with the splash and once with the page.
#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "app-services/OrbSplashCtrl.h"
#include "app-services/OrbSplashWindow.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "support/QtTestApp.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The start-up callbacks, timed on the test's clock.
class StartupDelegate : public QObject
{
    Q_OBJECT
public:
    explicit StartupDelegate(const QElapsedTimer &clock) : clock_(clock) {}
    qint64 ended = -1;
    Q_INVOKABLE void OrbAppEndedToInitialize() { ended = clock_.elapsed(); }

private:
    const QElapsedTimer &clock_;
};

// The points of the splash's picture that identify it on the screen: fully
// opaque there, clear of the version text, and unlike what the screen
// showed before the splash came.
struct SplashPoints {
    QList<QPoint> points;
    QImage expected;

    bool close(QRgb a, QRgb b) const
    {
        return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 &&
               std::abs(qBlue(a) - qBlue(b)) <= 12;
    }
    // The share of the points the screen shows as the picture draws them.
    double shareShown(const QImage &screen) const
    {
        if (points.isEmpty())
            return 0;
        int shown = 0;
        for (const QPoint &p : points)
            shown += close(screen.pixel(p), expected.pixel(p));
        return double(shown) / double(points.size());
    }
};

SplashPoints splashPoints(const QString &svg, const QRect &versionText, const QImage &before)
{
    SplashPoints s;
    QSvgRenderer renderer(svg);
    s.expected = QImage(renderer.defaultSize(), QImage::Format_ARGB32);
    s.expected.fill(Qt::transparent);
    {
        QPainter painter(&s.expected);
        renderer.render(&painter);
    }
    for (int y = 2; y < s.expected.height(); y += 5)
        for (int x = 2; x < s.expected.width(); x += 5) {
            const QPoint p(x, y);
            if (qAlpha(s.expected.pixel(p)) == 255 && !versionText.contains(p) &&
                !s.close(s.expected.pixel(p), before.pixel(p)))
                s.points << p;
        }
    return s;
}

QString xwininfo(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), args);
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

// The outermost window that holds `window` (the window manager's frame, or
// the window itself), in screen coordinates, as the X server has it; empty
// when xwininfo cannot tell.
QRect serverFrame(WId window)
{
    const QRegularExpression rootId(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
    const QRegularExpression parentId(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    QString id = QStringLiteral("0x%1").arg(window, 0, 16);
    for (int depth = 0; depth < 8; ++depth) {
        const QString tree = xwininfo({QStringLiteral("-tree"), QStringLiteral("-id"), id});
        const QString root = rootId.match(tree).captured(1);
        const QString parent = parentId.match(tree).captured(1);
        if (root.isEmpty() || parent.isEmpty())
            return {};
        if (parent == root)
            break;
        id = parent;
    }
    const QString info = xwininfo({QStringLiteral("-id"), id});
    const auto field = [&](const char *name) {
        const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

class SplashX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        ASSERT_TRUE(dir_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        UserDefaults::resetStandardUserDefaults(dir_.filePath(QStringLiteral("Marvane.conf")));
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
        OrbSplashCtrl::resetForTesting();
    }
    void TearDown() override
    {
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
    ASSERT_TRUE(spinUntil(
        [&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 3000));
    // The frame as the X server has it: Qt may have measured it once while
    // the window manager's frame was still being fitted round the window,
    // and keep that.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect frame;
    spinUntil(
        [&] {
            frame = serverFrame(window->winId());
            return frame.size() == window->size() &&
                   std::abs(frame.center().x() - area.center().x()) <= 1 &&
                   std::abs((area.center().y() - frame.center().y()) - 16) <= 1;
        },
        5000);
    EXPECT_EQ(frame.size(), window->size()); // no decoration
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs((area.center().y() - frame.center().y()) - 16), 1);
    EXPECT_EQ(ctrl->versionField()->text(), QStringLiteral("Version 1.0.0"));
    saveScreen("splash");

    // The start-up splash stays when another window takes the focus.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); }, 3000));
    EXPECT_TRUE(window->isVisible());
    OrbSplashCtrl::closeSplash();
    EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); }, 3000));

    // The credits do not.
    OrbSplashCtrl::showSplashAsCreditWithNib(QString());
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 3000));
    other.activateWindow();
    EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); }, 3000));
    EXPECT_FALSE(OrbSplashCtrl::isACreditSplash());
}

// Start-up shows and closes the splash before the event loop runs; it must
// still reach the screen, stay a second there, and leave by itself while
// start-up has long gone on. At the first start the introducing page opens
// over the same place at once.
TEST_F(SplashX11, TheStartUpSplashIsOnTheScreenForASecondWithoutHoldingUpStartUp)
{
    struct Case {
        const char *name;
        bool pageDue;
    };
    const Case cases[] = {
        {"no introducing page", false},
        {"the introducing page opens at once", true},
    };
    const QString svg =
        QStringLiteral(MARVANE_BUNDLE_DIR "/Contents/Frameworks/OrbFramework/Resources/"
                                          "DefaultSplash.svg");
    ASSERT_TRUE(QSvgRenderer(svg).isValid());
    QScreen *screen = QGuiApplication::primaryScreen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbApp::resetForTesting();
        OrbSplashCtrl::resetForTesting();
        UserDefaults::resetStandardUserDefaults(
            dir_.filePath(QStringLiteral("%1.conf").arg(c.pageDue)));
        if (!c.pageDue)
            UserDefaults::standardUserDefaults().setBool(false, OrbIntroducingPageDontShowAgain);
        OrbAppSteps steps;
        OrbInstallSplashAndIntroducingPageSteps(steps);
        OrbApp::setSteps(std::move(steps));

        const QImage before = screen->grabWindow(0).toImage();
        QElapsedTimer clock;
        StartupDelegate delegate(clock);
        clock.start();
        OrbApp::appStartWithDelegate(&delegate);
        const qint64 returned = clock.elapsed();
        OrbSplashCtrl *ctrl = OrbSplashCtrl::sharedSplash();
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->nibName(), QStringLiteral("DefaultSplash"));
        OrbSplashWindow *window = ctrl->splashWindow();
        ASSERT_NE(window, nullptr);
        const bool splashUpAtReturn = window->isVisible();
        const QRect frame = window->geometry();
        const SplashPoints splash =
            splashPoints(svg, ctrl->versionField()->geometry(), before.copy(frame));
        ASSERT_GT(splash.points.size(), 500) << "the picture stands out from the screen";

        // Start-up does not wait for the splash: it is back before the
        // splash's shortest time, or, on a machine slow to start, at least
        // before the splash has gone.
        EXPECT_TRUE(returned < OrbSplashCtrl::kShortestSplashMs || splashUpAtReturn)
            << "start-up waited for the splash: back after " << returned << " ms";
        if (!c.pageDue) {
            EXPECT_GE(delegate.ended, 0) << "start-up ended at once";
        }

        qint64 firstSeen = -1, lastSeen = -1, goneAt = -1;
        double most = 0;
        while (clock.elapsed() < 8000 && goneAt < 0) {
            spinEventLoop(5);
            const qint64 grabbing = clock.elapsed();
            const double shown = splash.shareShown(
                screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .toImage());
            const qint64 grabbed = clock.elapsed();
            most = std::max(most, shown);
            if (shown >= 0.9) {
                // The bounds that keep the measured time a lower bound.
                if (firstSeen < 0)
                    firstSeen = grabbed;
                lastSeen = grabbing;
            } else if (firstSeen >= 0 && shown <= 0.3) {
                goneAt = grabbed;
            }
        }
        RecordProperty(std::string(c.name) + " seen from ms", int(firstSeen));
        RecordProperty(std::string(c.name) + " gone at ms", int(goneAt));
        ASSERT_GE(firstSeen, 0) << "never on the screen; at most " << most << " of its points were";
        EXPECT_GE(lastSeen - firstSeen, 900) << "seen from " << firstSeen << " ms";
        EXPECT_GE(goneAt, 0) << "still on the screen after " << clock.elapsed() << " ms";
        EXPECT_LT(goneAt - firstSeen, 2500);
        EXPECT_FALSE(window->isVisible());
        if (c.pageDue) {
            OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->pageWindow()->isVisible());
            page->pageWindow()->close();
            EXPECT_TRUE(spinUntil([&] { return delegate.ended >= 0; }, 2000));
        }
    }
    OrbApp::resetForTesting();
}

TEST_F(SplashX11, TheBundledPageOpensAtTheFirstStart)
{
    ASSERT_TRUE(OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded());
    OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->pageWindow()->windowHandle()->isExposed(); }, 3000));
    EXPECT_TRUE(page->webView()->toPlainText().contains(QStringLiteral("Welcome to Marvane")));
    EXPECT_EQ(page->pageWindow()->windowTitle(), QStringLiteral("Introducing Marvane"));
    saveScreen("page");
}

} // namespace

#include "splash_x11.moc"
