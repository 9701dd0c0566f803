// SPDX-License-Identifier: MIT
// The window-server services offscreen: the level order, the Qt part of
// each call without an X11 connection, the shape taken from an image and
// the coalesced screen-change notification.
#include "foundation/NotificationCenter.h"
#include "support/QtTestApp.h"
#include "workspace/x11/WindowServer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(WindowServerLevels, EachKeyLiesAboveTheOneBefore)
{
    const int normal = CGWindowLevelForKey(kCGNormalWindowLevelKey);
    const int floating = CGWindowLevelForKey(kCGFloatingWindowLevelKey);
    const int status = CGWindowLevelForKey(kCGStatusWindowLevelKey);
    const int popUp = CGWindowLevelForKey(kCGPopUpMenuWindowLevelKey);
    // Normal has to be 0, because that is also what windowLevel gives for a window without a level
    // and for null.
    EXPECT_EQ(normal, 0);
    EXPECT_LT(normal, floating);
    EXPECT_LT(floating, status);
    // The corner window sits at status + 1 and the pop-up menus above it.
    EXPECT_LT(status + 1, popUp);
    EXPECT_EQ(NSApplicationDidChangeScreenParametersNotification,
              QStringLiteral("NSApplicationDidChangeScreenParametersNotification"));
}

TEST(WindowServerWithoutX11, DoesTheQtPartAndNothingElse)
{
    ensureQtApplication();
    // Stops here on any other platform, where the calls below could reach a real window system and
    // the expectations would not apply.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));

    QWindow window;
    EXPECT_EQ(WindowServer::windowLevel(&window), 0);
    const int status = CGWindowLevelForKey(kCGStatusWindowLevelKey);
    WindowServer::setWindowLevel(&window, status);
    WindowServer::setTaskbarEntry(&window, false);
    WindowServer::setTakesFocus(&window, false);
    EXPECT_EQ(WindowServer::windowLevel(&window), status);
    // The status level brings the stay-on-top hint, and refusing focus brings the second flag. The
    // taskbar call has no result checked here; it must only leave these two flags and the level
    // alone.
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // Shown, ordered and activated, then below the status level again.
    QWindow higher;
    // Gives the ordering calls a window one level higher to deal with. Their effect is not
    // checked, only that they run without an X11 connection.
    WindowServer::setWindowLevel(&higher, status + 1);
    higher.show();
    window.show();
    WindowServer::orderFront(&window);
    WindowServer::activate(&window);
    // Lets the events of showing and activating be handled before the level changes on a visible
    // window.
    spinEventLoop(20);
    WindowServer::setWindowLevel(&window, CGWindowLevelForKey(kCGFloatingWindowLevelKey));
    WindowServer::setTakesFocus(&window, true);
    // Floating lies above normal, yet the hint is gone: a level above 0 is not enough to keep a
    // window on top for Qt.
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(WindowServer::compositorRunning());

    // A null window is ignored.
    WindowServer::setWindowLevel(nullptr, status);
    WindowServer::orderFront(nullptr);
    WindowServer::setTaskbarEntry(nullptr, true);
    WindowServer::setTakesFocus(nullptr, true);
    WindowServer::activate(nullptr);
    WindowServer::setShapeFromImage(nullptr, QImage());
    WindowServer::postScreenChanges(nullptr);
    EXPECT_EQ(WindowServer::windowLevel(nullptr), 0);
}

// A disc with a soft edge and a hole: pixels of every alpha from 0 to 255.
QImage ringImage()
{
    QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    // The fractional edges cut through pixels, so antialiasing leaves partly transparent ones
    // along the rim.
    p.drawEllipse(QRectF(2.5, 1.5, 26, 21));
    // Clear removes what is there whatever the brush, which turns the second ellipse into a hole
    // with a soft edge of its own.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QRectF(11.3, 8.3, 7, 6));
    // The painter refers to the local image, so it has to finish before the image is returned.
    p.end();
    return image;
}

TEST(WindowServerShape, TheMaskHoldsExactlyThePixelsWithAnyAlpha)
{
    ensureQtApplication();
    struct Case {
        const char *name;
        QImage image;
        QPoint offset;
    };
    // Without an alpha channel each pixel counts as opaque, so the mask is the full 10 by 6
    // rectangle, moved by the offset to x 1 to 10 and y 2 to 7.
    QImage opaque(10, 6, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    QImage faint(8, 8, QImage::Format_ARGB32);
    faint.fill(qRgba(0, 0, 0, 0));
    // Alpha 1 is the smallest that is not transparent. A threshold any higher would lose this
    // pixel and leave the mask empty.
    faint.setPixel(3, 5, qRgba(0, 0, 0, 1));
    const Case cases[] = {
        {"soft ring", ringImage(), {}},
        {"soft ring at an offset", ringImage(), {7, 3}},
        {"no alpha channel", opaque, {1, 2}},
        {"one faint pixel", faint, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWindow window;
        WindowServer::setShapeFromImage(&window, c.image, c.offset);
        const QRegion mask = window.mask();
        const QImage argb = c.image.convertToFormat(QImage::Format_ARGB32);
        int mismatches = 0;
        // The loops go one pixel beyond the image on each side, so a mask that is too large is
        // noticed as well. For the 10 by 6 image that makes 12 by 8, or 96 points.
        for (int y = -1; y <= argb.height(); ++y) {
            for (int x = -1; x <= argb.width(); ++x) {
                const bool opaquePixel = argb.rect().contains(x, y) && qAlpha(argb.pixel(x, y)) > 0;
                // The mask lies in window coordinates: with the offset (7, 3) the image's pixel
                // (0, 0) is looked up at (7, 3).
                if (mask.contains(QPoint(x, y) + c.offset) != opaquePixel)
                    ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_FALSE(mask.isEmpty());

        // A null image takes the shape away again. To Qt an empty mask means an unshaped window,
        // not an invisible one.
        WindowServer::setShapeFromImage(&window, QImage());
        EXPECT_TRUE(window.mask().isEmpty());
    }
}

TEST(WindowServerScreens, ChangesWithinOneTurnArePostedOnce)
{
    ensureQtApplication();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    NotificationCenter center;
    int posted = 0;
    QObject observer;
    center.addObserver(&observer, NSApplicationDidChangeScreenParametersNotification,
                       [&](const Notification &) { ++posted; });
    WindowServer::postScreenChanges(&center);
    WindowServer::postScreenChanges(&center); // a second call adds nothing

    // The offscreen screens never change, so the test sends what Qt sends.
    struct Case {
        const char *name;
        std::function<void()> change;
        bool posts;
    };
    const QRect g = screen->geometry();
    // Each row emits one signal by hand. The refresh rate is the counterexample: it changes
    // nothing about where windows can go, so it must not post.
    const Case cases[] = {
        {"geometry", [&] { emit screen->geometryChanged(g); }, true},
        {"work area", [&] { emit screen->availableGeometryChanged(g); }, true},
        {"screen added", [&] { emit qGuiApp->screenAdded(screen); }, true},
        {"screen removed", [&] { emit qGuiApp->screenRemoved(screen); }, true},
        {"primary screen", [&] { emit qGuiApp->primaryScreenChanged(screen); }, true},
        {"refresh rate only", [&] { emit screen->refreshRateChanged(60); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        posted = 0;
        c.change();
        // The second change comes in the same turn of the event loop and has to merge with the
        // first.
        c.change();
        EXPECT_EQ(posted, 0) << "posted before the event loop turned";
        if (c.posts) {
            ASSERT_TRUE(spinUntil([&] { return posted > 0; }, 2000));
            // Another round of events would deliver a second post that was still queued, so the
            // count is only compared after it.
            QCoreApplication::processEvents();
            EXPECT_EQ(posted, 1);
        } else {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(posted, 0);
        }
    }

    // A centre that is gone is dropped, not posted to.
    auto gone = std::make_unique<NotificationCenter>();
    // Registered and then destroyed, this centre must not be used by the next change. Waiting for
    // the living centre's post shows that the turn which would have reached it is over.
    WindowServer::postScreenChanges(gone.get());
    gone.reset();
    posted = 0;
    emit screen->geometryChanged(g);
    ASSERT_TRUE(spinUntil([&] { return posted > 0; }, 2000));
    EXPECT_EQ(posted, 1);
}

} // namespace
