// SPDX-License-Identifier: MIT
// The shell over a process window loaded offscreen, on a screen the test
// stands in for: corner geometry, showing and hiding with the timers, the
// timer pop-up's sliders, focus loss and the resize handle.
#include "support/ProcessWindowFixture.h"

#include "MainCtrl.h"
#include "MarvyCorner/MarvyCornerCtrl.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessWindow.h"
#include "foundation/ApplicationState.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ScreenGeometry.h"
#include "interface/OrbMenuWindowButton.h"
#include "interface/OrbResizableWindowView.h"
#include "support/ScopedSeams.h"
#include "workspace/x11/WindowServer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <optional>

namespace {
const QString kCorner = QStringLiteral("SmallWindowCornerPosition");
const QString kAnimate = QStringLiteral("AnimateOpeningWindow");

// y-up frames compared to the point: the tables are exact.
void expectFrame(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 0.01);
    EXPECT_NEAR(actual.y(), expected.y(), 0.01);
    EXPECT_NEAR(actual.width(), expected.width(), 0.01);
    EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}
} // namespace

TEST(ShellGeometry, ShownAndParkedOriginsFollowTheCornerTable)
{
    struct Case {
        const char *name;
        int corner;
        QRectF screen;
        QPointF shown, parked;
    };
    const QSizeF size(400, 300);
    const Case cases[] = {
        {"top left", 0, {0, 0, 1280, 854}, {0, 532}, {0, 870}},
        {"top right", 1, {0, 0, 1280, 854}, {880, 532}, {880, 870}},
        {"bottom left", 2, {0, 0, 1280, 854}, {0, 0}, {0, -300}},
        {"bottom right", 3, {0, 0, 1280, 854}, {880, 0}, {880, -300}},
        // A panel of 30 points at the bottom: the work area's origin counts.
        {"bottom left over a panel", 2, {0, 30, 1280, 824}, {0, 30}, {0, -270}},
        {"top right beside a left dock", 1, {48, 0, 1232, 854}, {880, 532}, {880, 870}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = GUIController::shownOrigin(c.corner, size, c.screen);
        const auto parked = GUIController::parkedOrigin(c.corner, size, c.screen);
        ASSERT_TRUE(shown && parked);
        EXPECT_EQ(*shown, c.shown);
        EXPECT_EQ(*parked, c.parked);
    }
    EXPECT_FALSE(GUIController::shownOrigin(4, size, {0, 0, 1280, 854}));
    EXPECT_FALSE(GUIController::parkedOrigin(-1, size, {0, 0, 1280, 854}));
}

TEST(ShellGeometry, CornerImageSitsFlushInItsCorner)
{
    struct Case {
        const char *name;
        int corner;
        QSizeF button;
        QPointF origin;
    };
    const QRectF screen(0, 0, 1440, 900);
    const Case cases[] = {
        {"top left", 0, {32, 32}, {0, 868}},
        {"top right", 1, {32, 32}, {1408, 868}},
        {"bottom left", 2, {32, 32}, {0, 0}},
        {"bottom right", 3, {32, 32}, {1408, 0}},
        {"fractional size truncated", 0, {32.7, 32.7}, {0, 868}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto origin = MarvyCornerCtrl::cornerOrigin(c.corner, c.button, screen);
        ASSERT_TRUE(origin);
        EXPECT_EQ(*origin, c.origin);
    }
    EXPECT_FALSE(MarvyCornerCtrl::cornerOrigin(9, {32, 32}, screen));
}

class ShellTest : public ProcessWindowFixture
{
protected:
    void SetUp() override
    {
        ProcessWindowFixture::SetUp();
        setScreen(QRectF(0, 0, 1280, 854));
        ud->setBool(false, kAnimate);
        shell = startShell(window);
        ASSERT_NE(shell, nullptr);
    }
    void TearDown() override
    {
        delete shell;
        ctrl.reset();
        screen_.reset();
        ProcessWindowFixture::TearDown();
    }
    void setScreen(const QRectF &frame)
    {
        if (!screen_)
            screen_.emplace();
        screen_->use(frame, frame.height());
    }
    std::optional<ScopedScreen> screen_;
    bool timersRun() const
    {
        return ctrl->updateTimer() && ctrl->updateCpuUsageTimer() && ctrl->updateMempryUsageTimer();
    }
    bool timersStopped() const
    {
        return !ctrl->updateTimer() && !ctrl->updateCpuUsageTimer() &&
               !ctrl->updateMempryUsageTimer();
    }
    // Qt's own QTRY_ macros convert their timeout with a narrowing warning
    // under newer Qt: a plain loop instead.
    void waitForSlide()
    {
        QElapsedTimer t;
        t.start();
        while (window->isSliding() && t.elapsed() < 2000)
            QTest::qWait(10);
        QVERIFY(!window->isSliding());
    }

    ProcessWindow *window = nullptr;
    GUIController *shell = nullptr;
};

TEST_F(ShellTest, HideParksBeyondTheEdgeAndShowComesBackIntoTheCorner)
{
    ud->setInteger(BottomRight, kCorner);
    // Loaded counts as shown: a show before the first hide does nothing.
    EXPECT_TRUE(shell->isMarvaneVisible());
    shell->showMarvane();
    expectFrame(window->frame(), {-4000, -4000, 500, 300});

    shell->hideMarvane();
    EXPECT_FALSE(shell->isMarvaneVisible());
    expectFrame(shell->previousFrame(), {780, -300, 500, 300});
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(timersStopped());

    // A second hide changes nothing.
    shell->hideMarvane();
    expectFrame(shell->previousFrame(), {780, -300, 500, 300});

    shell->showMarvane();
    EXPECT_TRUE(shell->isMarvaneVisible());
    expectFrame(window->frame(), {780, 0, 500, 300});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(timersRun());
    // In Qt's coordinates: flush with the bottom-right corner of the screen.
    EXPECT_EQ(window->geometry(), QRect(780, 554, 500, 300));

    // A top corner keeps 22 points free above the window.
    shell->hideMarvane();
    ud->setInteger(TopLeft, kCorner);
    shell->updateWindowPosition();
    expectFrame(shell->previousFrame(), {0, 870, 500, 300});
    shell->showMarvane();
    EXPECT_EQ(window->geometry(), QRect(0, 22, 500, 300));
}

TEST_F(ShellTest, SlideStaysOnScreenAndEndsInTheCorner)
{
    ud->setBool(true, kAnimate);
    shell->hideMarvane();
    EXPECT_FALSE(window->isVisible());
    shell->showMarvane();
    const QRect screen(0, 0, 1280, 854);
    QSet<int> slices; // the heights seen while only part of it was out
    QElapsedTimer sinceLastLook;
    sinceLastLook.start();
    qint64 longestGapMs = 0;
    while (window->isSliding()) {
        // Never beyond the screen: window managers would push it back.
        if (window->isVisible()) {
            EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().y();
            if (window->geometry().height() < 300)
                slices.insert(window->geometry().height());
        }
        QTest::qWait(5);
        longestGapMs = std::max(longestGapMs, sinceLastLook.restart());
    }
    // Out of the edge in steps, not in one jump. Seen from the geometry: on
    // a loaded machine the offscreen platform may paint none of the steps
    // (the painted frames are measured under a real X server instead). The
    // slide keeps to its time, so a test held off for half of it may find
    // it over at its next look: that says nothing of the steps.
    if (slices.isEmpty() && longestGapMs >= ProcessWindow::kSlideDurationMs / 2)
        std::cout << "[   NOTE   ] the test was held off " << longestGapMs
                  << " ms during the slide: its steps were not seen\n";
    else
        EXPECT_FALSE(slices.isEmpty()) << "the window came out of the edge in slices";
    EXPECT_EQ(window->geometry(), QRect(0, 554, 500, 300));
    expectFrame(window->frame(), {0, 0, 500, 300});

    shell->hideMarvane();
    EXPECT_TRUE(window->isVisible()) << "still sliding out";
    waitForSlide();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isOpen());
}

TEST_F(ShellTest, ShowDuringAHideTurnsTheSlideRound)
{
    ud->setBool(true, kAnimate);
    shell->hideMarvane();
    shell->showMarvane();
    waitForSlide();
    shell->hideMarvane();
    QTest::qWait(60);
    shell->showMarvane();
    waitForSlide();
    EXPECT_TRUE(window->isVisible()) << "the hide's close must not run after the show";
    expectFrame(window->frame(), {0, 0, 500, 300});
}

TEST_F(ShellTest, TheSlideFollowsTheStoredSwitchReadAsEverySwitchIs)
{
    struct Case {
        const char *name;
        std::optional<QVariant> stored; // nothing: the line is absent
        bool registered;                // start-up's registration in place
        bool slides;
    };
    const Case cases[] = {
        {"a fresh user", std::nullopt, true, false},
        {"absent, nothing registered", std::nullopt, false, false},
        {"no", QStringLiteral("no"), true, false},
        {"off", QStringLiteral("off"), true, false},
        {"false", QStringLiteral("false"), true, false},
        {"0", QStringLiteral("0"), true, false},
        {"stored false", false, true, false},
        {"yes", QStringLiteral("yes"), true, true},
        {"true", QStringLiteral("true"), true, true},
        {"1", QStringLiteral("1"), true, true},
        {"stored true", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The registration lives with the store: a fresh one has none.
        UserDefaults::resetStandardUserDefaults(scratch.path() + QStringLiteral("/Marvane.conf"));
        ud = &UserDefaults::standardUserDefaults();
        if (c.registered)
            MainCtrl::initialize();
        if (c.stored)
            ud->setObject(*c.stored, kAnimate);
        else
            ud->removeObjectForKey(kAnimate);
        shell->hideMarvane();
        waitForSlide();
        shell->showMarvane();
        EXPECT_EQ(window->isSliding(), c.slides);
        waitForSlide();
        EXPECT_TRUE(shell->isMarvaneVisible());
    }
}

TEST_F(ShellTest, AStoredCornerThatNamesNoCornerIsTheDefaultOneEverywhere)
{
    struct Case {
        const char *name;
        QVariant stored;
        int corner; // as read
    };
    const Case cases[] = {
        {"top left", 0, TopLeft},
        {"top right", 1, TopRight},
        {"bottom left", 2, BottomLeft},
        {"bottom right", 3, BottomRight},
        {"as text", QStringLiteral("3"), BottomRight},
        {"-1", -1, BottomLeft},
        {"4", 4, BottomLeft},
        {"99", 99, BottomLeft},
        {"abc", QStringLiteral("abc"), BottomLeft},
        {"a fraction", QStringLiteral("1.5"), BottomLeft},
    };
    MarvyCornerCtrl *image = MarvyCornerCtrl::sharedMarvyCornerCtrl();
    ASSERT_NE(image, nullptr);
    const QRectF screen(0, 0, 1280, 854);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shell->hideMarvane();
        ud->setObject(c.stored, kCorner);
        EXPECT_EQ(GUIController::storedCorner(), c.corner);
        EXPECT_EQ(image->position(), c.corner);

        // The image sits in that corner...
        image->updatePosition();
        const auto imageAt =
            MarvyCornerCtrl::cornerOrigin(c.corner, QSizeF(image->imageButton()->size()), screen);
        ASSERT_TRUE(imageAt);
        EXPECT_EQ(ScreenGeometry::fromQt(QRectF(image->marvyWindow()->geometry())).topLeft(),
                  *imageAt);
        // ...and a click on it brings the window there.
        image->imageButtonAct();
        EXPECT_TRUE(shell->isMarvaneVisible());
        const auto shownAt = GUIController::shownOrigin(c.corner, {500, 300}, screen);
        ASSERT_TRUE(shownAt);
        expectFrame(window->frame(), QRectF(*shownAt, QSizeF(500, 300)));
        EXPECT_TRUE(window->isVisible());
        shell->updateResizeCorners();
        ASSERT_NE(shell->cornerHandle(c.corner), nullptr);
        EXPECT_FALSE(shell->cornerHandle(c.corner)->isHidden());
        // Read, not repaired: the line stays as the user wrote it.
        EXPECT_EQ(ud->objectForKey(kCorner).toString(), c.stored.toString());
    }
}

TEST_F(ShellTest, ChangingTheCornerWhileShownSlidesIntoTheNewCorner)
{
    shell->hideMarvane();
    shell->showMarvane();
    ud->setInteger(TopRight, kCorner);
    shell->updateWindowPosition();
    waitForSlide();
    EXPECT_TRUE(shell->isMarvaneVisible());
    expectFrame(window->frame(), {780, 532, 500, 300});
    ASSERT_NE(shell->cornerHandle(TopRight), nullptr);
    EXPECT_FALSE(shell->cornerHandle(TopRight)->isHidden());
}

TEST_F(ShellTest, OnlyTheHandleOppositeTheCornerShows)
{
    struct Case {
        int corner;
        const char *handle;
    };
    const Case cases[] = {{TopLeft, "bottomRightCorner"},
                          {TopRight, "bottomLeftCorner"},
                          {BottomLeft, "topRightCorner"},
                          {BottomRight, "topLeftCorner"},
                          // No corner: the default one's handle.
                          {7, "topRightCorner"}};
    const QStringList names = {QStringLiteral("topLeftCorner"), QStringLiteral("topRightCorner"),
                               QStringLiteral("bottomLeftCorner"),
                               QStringLiteral("bottomRightCorner")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.corner);
        ud->setInteger(c.corner, kCorner);
        shell->updateResizeCorners();
        for (const QString &name : names) {
            auto *h = window->findChild<OrbResizableWindowView *>(name);
            ASSERT_NE(h, nullptr) << name.toStdString();
            EXPECT_EQ(h->isHidden(), name != QLatin1String(c.handle)) << name.toStdString();
        }
    }
}

TEST_F(ShellTest, LosingTheFocusHidesUnlessTheUserKeepsTheWindow)
{
    shell->hideMarvane();
    shell->showMarvane();
    nc->postNotificationName(NSApplicationDidResignActiveNotification);
    EXPECT_FALSE(shell->isMarvaneVisible());

    shell->showMarvane();
    ASSERT_NE(shell->dontHideCheckButton(), nullptr);
    shell->dontHideCheckButton()->setChecked(true);
    EXPECT_TRUE(ud->boolForKey(QStringLiteral("dontHide")));
    nc->postNotificationName(NSApplicationDidResignActiveNotification);
    EXPECT_TRUE(shell->isMarvaneVisible());
    EXPECT_TRUE(timersRun());

    // The notification that opens the window, from the preferences window.
    shell->dontHideCheckButton()->setChecked(false);
    nc->postNotificationName(NSApplicationDidResignActiveNotification);
    nc->postNotificationName(MV_OPEN_PROCESSES_WINDOW);
    EXPECT_TRUE(shell->isMarvaneVisible());
}

TEST_F(ShellTest, ScreenChangeReanchorsTheShownAndTheParkedWindow)
{
    shell->hideMarvane();
    shell->showMarvane();
    // A panel of 40 points appears at the bottom of a larger screen.
    setScreen(QRectF(0, 40, 1920, 1040));
    nc->postNotificationName(NSApplicationDidChangeScreenParametersNotification);
    expectFrame(window->frame(), {0, 40, 500, 300});
    shell->hideMarvane();
    expectFrame(shell->previousFrame(), {0, -260, 500, 300});
    setScreen(QRectF(0, 0, 1024, 768));
    ud->setInteger(BottomRight, kCorner);
    nc->postNotificationName(NSApplicationDidChangeScreenParametersNotification);
    expectFrame(shell->previousFrame(), {524, -300, 500, 300});
}

TEST_F(ShellTest, SlidersSetThePeriodsInWholeTicksAndTheTimersFollowWhenThePopUpCloses)
{
    shell->hideMarvane();
    shell->showMarvane();
    // Restoring the defaults with the default coefficients.
    shell->displaySlider()->setValue(20);
    shell->restoreDefaultTimerValues();
    EXPECT_EQ(shell->displayField()->text(), QStringLiteral("1.2"));
    EXPECT_EQ(shell->cpuField()->text(), QStringLiteral("0.2"));
    EXPECT_EQ(shell->memoryField()->text(), QStringLiteral("30"));
    EXPECT_EQ(shell->displaySlider()->value(), 6);
    EXPECT_EQ(shell->cpuSlider()->value(), 2);
    EXPECT_EQ(shell->memorySlider()->value(), 6);

    // Opening stops the timers; a slider moves a period by whole ticks.
    shell->windowMenuIsAboutToShow(shell->timerButton());
    EXPECT_TRUE(timersStopped());
    shell->displaySlider()->setValue(10);
    EXPECT_FLOAT_EQ(p_UpdatePeriod, 2.0f);
    EXPECT_EQ(shell->displayField()->text(), QStringLiteral("2"));
    EXPECT_FALSE(ud->hasStoredObjectForKey(key_DisplayValue)) << "saved only on closing";

    // Closing restarts them at the new period and keeps it.
    shell->windowMenuIsClosed(shell->timerButton());
    ASSERT_TRUE(timersRun());
    EXPECT_EQ(ctrl->updateTimer()->interval(), 2000);
    EXPECT_FLOAT_EQ(ud->floatForKey(key_DisplayValue), 2.0f);
    EXPECT_FALSE(ud->hasStoredObjectForKey(key_DisplayValue_Coef));

    // A period that is no whole number of ticks becomes one on opening.
    displaySliderCoefficient = 0.5f;
    p_UpdatePeriod = 1.2f;
    shell->windowMenuIsAboutToShow(shell->timerButton());
    EXPECT_FLOAT_EQ(p_UpdatePeriod, 1.0f);
    shell->windowMenuIsClosed(shell->timerButton());
    displaySliderCoefficient = 0.2f;
}

TEST_F(ShellTest, TimersRunOnlyWhileTheWindowIsShown)
{
    shell->hideMarvane();
    EXPECT_TRUE(timersStopped());
    // Closing the pop-up while hidden starts nothing.
    shell->windowMenuIsClosed(shell->timerButton());
    EXPECT_TRUE(timersStopped());
    shell->smallWindowAct();
    EXPECT_TRUE(timersRun());
    shell->smallWindowAct();
    EXPECT_TRUE(timersStopped());
}
