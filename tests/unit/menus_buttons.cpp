// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"
#include "interface/OrbMenuButton.h"
#include "interface/OrbMenuWindow.h"
#include "interface/OrbMenuWindowButton.h"
#include "interface/WindowColor.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/RecordingMenuDelegate.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// --- placement, in y-up points --------------------------------------------

TEST(OrbMenuWindowButtonPlacementTest, PanelIsCentredUnderTheButtonAndKeptOnItsScreen)
{
    // The first screen at the origin; a second one to its right whose bottom
    // edge lies 56 points higher; a third that overlaps the first.
    const QRectF first(0, 0, 1920, 1080);
    const QRectF second(1920, 56, 1280, 1024);
    // Lies inside the first screen, so the click (1220, 1010) is on both; the last one's limit
    // then gives x = 1280 - 8 - 200 = 1072 in place of the centred 1120.
    const QRectF mirror(0, 0, 1280, 1024);
    struct Case {
        const char *name;
        QRectF button; // y-up: y is the button's bottom edge
        QSizeF panel;
        QList<QRectF> screens;
        QRectF expected;
        // A negative x means the row gives no click of its own, so a row can't ask for an explicit
        // click left of the origin.
        QPointF click = {-1, -1}; // default: the button's centre
    };
    // Each expected x starts from the button's centre less half the panel, 500 + 20 - 100 = 420,
    // and y from the button's bottom less the panel's height, 1000 - 300 = 700. The limits then
    // move it: 1920 - 8 - 200 = 1712 on the right of the first screen, 1920 + 1280 - 8 - 200 =
    // 2992 and 56 + 8 = 64 on the second. The button at 1795 centres the panel at 1715, ending 5
    // before the edge, so it goes back to 1712.
    const Case cases[] = {
        {"40-wide button, 200-wide panel: 80 to the left, top at the button's bottom",
         {500, 1000, 40, 20},
         {200, 300},
         {first, second},
         {420, 700, 200, 300}},
        {"near the first screen's right edge: ends 8 before it",
         {1890, 1000, 40, 20},
         {200, 300},
         {first, second},
         {1712, 700, 200, 300}},
        {"ending within 8 of the right edge is pushed to 8 too",
         {1795, 1000, 40, 20},
         {200, 300},
         {first, second},
         {1712, 700, 200, 300}},
        {"exactly 8 before the right edge stays",
         {1792, 1000, 40, 20},
         {200, 300},
         {first, second},
         {1712, 700, 200, 300}},
        {"past the left edge: 8 from it",
         {10, 1000, 40, 20},
         {200, 300},
         {first},
         {8, 700, 200, 300}},
        {"below the bottom edge: 8 above it",
         {500, 100, 40, 20},
         {200, 300},
         {first},
         {420, 8, 200, 300}},
        {"taller than the room above: the top is not limited",
         {500, 1000, 40, 20},
         {200, 1200},
         {first},
         {420, 8, 200, 1200}},
        {"second screen: limits in its own coordinates",
         {3150, 100, 40, 20},
         {200, 300},
         {first, second},
         {2992, 64, 200, 300}},
        {"second screen, room enough: only centred",
         {2500, 900, 40, 20},
         {200, 300},
         {first, second},
         {2420, 600, 200, 300}},
        {"click on no screen: the first one's limits",
         {3150, 100, 40, 20},
         {200, 300},
         {first, second},
         {1712, 8, 200, 300},
         {5000, 5000}},
        {"click held by two screens: the last one's limits",
         {1200, 1000, 40, 20},
         {200, 300},
         {first, mirror},
         {1072, 700, 200, 300}},
        {"click on the seam belongs to the screen right of it",
         {1900, 500, 40, 20},
         {200, 300},
         {first, second},
         {1928, 200, 200, 300},
         {1920, 510}},
        {"no screens: not limited", {-100, 100, 40, 20}, {200, 300}, {}, {-180, -200, 200, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF click = c.click.x() < 0 ? c.button.center() : c.click;
        // The anchor depends on the button and panel alone; the click is passed separately because
        // it selects the screen whose limits apply, which need not be the one under the button.
        const QPointF anchor = OrbMenuWindowButton::menuAnchor(c.button, c.panel);
        EXPECT_EQ(OrbMenuWindowButton::menuFrame(click, anchor, c.panel, c.screens), c.expected);
    }
}

// --- the panel and its button on the (offscreen) screen -----------------------

// Answers only the first of the two.
class ShowOnlyDelegate : public QObject
{
    Q_OBJECT
public:
    int shows = 0;
public slots:
    // Has to be a slot, with this exact name and parameter, to be in the meta-object: the button
    // holds its delegate as a plain QObject and can't call it through a C++ type.
    void windowMenuIsAboutToShow(QObject *) { ++shows; }
};

// Gives a stamp `ms` milliseconds in the past, so that tests can age the last close without
// sleeping. Whole seconds come off tv_sec and the rest off tv_usec: 1500 ms before a tv_usec of
// 200000 gives -300000, which becomes 700000 with one more second taken.
timeval stampAgo(int ms)
{
    timeval stamp{};
    OrbSaveTimeStampIn(&stamp);
    long usec = stamp.tv_usec - long(ms % 1000) * 1000;
    stamp.tv_sec -= ms / 1000;
    // One borrow is enough: at most 999000 microseconds were subtracted from a value that was not
    // negative.
    if (usec < 0) {
        usec += 1000000;
        stamp.tv_sec -= 1;
    }
    stamp.tv_usec = static_cast<suseconds_t>(usec);
    return stamp;
}

// Gives each test a shown host window with a 40 by 20 button in it, a separate 200 by 120 panel
// and a delegate that records its calls. The members are public because the closing lambdas in a
// case table reach them through a reference to this base class, which protected access would not
// allow.
class MenuWindowButtonTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ensureQtApplication();
        host = std::make_unique<QWidget>();
        host->setGeometry(100, 100, 400, 300);
        // The host owns the button as its Qt parent; the panel has no parent and belongs to the
        // fixture.
        button = new OrbMenuWindowButton(host.get());
        button->setGeometry(150, 40, 40, 20);
        panel = std::make_unique<OrbMenuWindow>();
        auto *layout = new QVBoxLayout(panel.get());
        layout->addWidget(new QLabel(QStringLiteral("content")));
        panel->resize(200, 120);
        delegate.panel = panel.get();
        button->setMenuWindow(panel.get());
        button->setDelegate(&delegate);
        host->show();
        // Positions on the screen and clicks sent through the window handle need a window that is
        // really up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // Past the reopen delay the button counts from its creation.
        button->setTimeStamp(stampAgo(1000));
    }
    void TearDown() override
    {
        // Hidden first, while the button and the delegate still exist to hear of a panel that a
        // test left open; resetting the host then deletes the button.
        panel->hide();
        host.reset();
    }

    // (20, 10) is the middle of the button, in its own coordinates. The press alone is enough to
    // open or close the panel.
    void press() { QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10)); }
    void pressAndRelease() { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 10)); }
    // Measures from the button's own stamp. SetUp puts that a second back, so a small result means
    // that something has stamped it since.
    int msSinceClose() const
    {
        const timeval stamp = button->timeStamp();
        return OrbGetTimeDiffFromTimeStamp(&stamp);
    }

    std::unique_ptr<QWidget> host;
    std::unique_ptr<OrbMenuWindow> panel;
    OrbMenuWindowButton *button = nullptr;
    RecordingMenuDelegate delegate;
};

TEST_F(MenuWindowButtonTest, AClickOpensThePanelUnderTheButtonAndTheNextClosesIt)
{
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    pressAndRelease();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(button->isDown()) << "the release must not let the button up";
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("show")});
    EXPECT_EQ(delegate.lastButton, button);
    // Centred on the 40-wide button, its top edge at the button's bottom.
    const QRect buttonGlobal(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Half the button's width leads to its centre and 100 is half the panel's. QRect::bottom() is
    // the last row inside the rectangle, so a button 20 high at y 140 has bottom 159 and the panel
    // starts at 160.
    EXPECT_EQ(panel->geometry(),
              QRect(buttonGlobal.x() + 20 - 100, buttonGlobal.bottom() + 1, 200, 120));

    pressAndRelease();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("show"), QStringLiteral("closed")}));
    EXPECT_LT(msSinceClose(), 100);
    // Lets queued events run, so that a reopening that comes late would show in the next check.
    spinEventLoop(20);
    EXPECT_FALSE(panel->isVisible()) << "the closing click reopened the panel";
    // Both clicks are spent on the panel; code connected to clicked() hears nothing from this
    // button.
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(MenuWindowButtonTest, AClickSoonAfterACloseIsIgnored)
{
    struct Case {
        const char *name;
        int closedMsAgo;
        bool opens;
    };
    // The rows place the delay somewhere between 40 and 150 ms without fixing its exact length.
    const Case cases[] = {
        {"just closed", 0, false},
        {"closed 40 ms ago", 40, false},
        {"closed 150 ms ago", 150, true},
        {"closed 3 s ago", 3000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        button->setTimeStamp(stampAgo(c.closedMsAgo));
        press();
        EXPECT_EQ(panel->isVisible(), c.opens);
        EXPECT_EQ(button->isDown(), c.opens);
        EXPECT_EQ(delegate.calls.size(), c.opens ? 1 : 0);
        // For rows that opened the panel this is a close of its own, which stamps the button and
        // calls the delegate; the next round therefore clears the calls and sets its own stamp.
        panel->hide();
    }
}

TEST_F(MenuWindowButtonTest, EveryWayOfClosingStampsLetsTheButtonUpAndTellsTheDelegate)
{
    struct Case {
        const char *name;
        std::function<void(MenuWindowButtonTest &)> close;
    };
    const Case cases[] = {
        // Through the window system, as a real click arrives.
        {"click outside, on the button",
         [](MenuWindowButtonTest &t) {
             // The event goes to the window handle, not to the widget, so that Qt's pop-up
             // handling sees it first. The button's geometry is already in the host's coordinates.
             QTest::mouseClick(t.host->windowHandle(), Qt::LeftButton, {},
                               t.button->geometry().center());
         }},
        {"click outside, elsewhere",
         [](MenuWindowButtonTest &t) {
             // In the host's coordinates the button covers x 150 to 189 and the panel x 70 to 269,
             // y 60 to 179, so this point is inside the host but clear of both.
             QTest::mouseClick(t.host->windowHandle(), Qt::LeftButton, {}, QPoint(350, 250));
         }},
        {"Escape", [](MenuWindowButtonTest &t) { QTest::keyClick(t.panel.get(), Qt::Key_Escape); }},
        {"close()", [](MenuWindowButtonTest &t) { t.panel->close(); }},
        {"hide()", [](MenuWindowButtonTest &t) { t.panel->hide(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        // The round before ended with a fresh close, which would make the button ignore this
        // press.
        button->setTimeStamp(stampAgo(1000));
        press();
        ASSERT_TRUE(panel->isVisible());
        // The clicks outside close the panel only if Qt holds it as the active pop-up.
        ASSERT_EQ(QApplication::activePopupWidget(), panel.get());
        c.close(*this);
        spinEventLoop(30);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(button->isDown());
        EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("show"), QStringLiteral("closed")}));
        EXPECT_LT(msSinceClose(), 500) << "the close was not stamped";
        // Under X11 Qt hands the press that closed the pop-up on to the
        // widget under the pointer; on the button it must not reopen it.
        press();
        EXPECT_FALSE(panel->isVisible()) << "a press right after the close reopened the panel";
        // Still two: the ignored press added neither a second "show" nor a second "closed".
        EXPECT_EQ(delegate.calls.size(), 2);
    }
}

TEST_F(MenuWindowButtonTest, ADelegateIsToldOnlyWhatItAnswers)
{
    ShowOnlyDelegate showOnly;
    QObject silent;
    struct Case {
        const char *name;
        QObject *delegate;
    };
    // The null row is last, so the button keeps no pointer to the two local delegates when they
    // are destroyed.
    const Case cases[] = {
        {"answers only the first", &showOnly},
        {"answers neither", &silent},
        {"none", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        button->setDelegate(c.delegate);
        button->setTimeStamp(stampAgo(1000));
        // Qt writes a warning naming QMetaObject when a method that does not exist is invoked, so
        // an unchecked call would be seen here.
        CapturedOutput out;
        press();
        EXPECT_TRUE(panel->isVisible());
        press();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(button->isDown());
        EXPECT_FALSE(out.err().contains("QMetaObject")) << "a skipped call must not warn";
    }
    // One show over three openings: only the first row had this delegate set.
    EXPECT_EQ(showOnly.shows, 1);
}

TEST_F(MenuWindowButtonTest, ShowMenuFromCodeOpensUnderTheButton)
{
    button->showMenu();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(button->isDown());
    const QPoint buttonGlobal = button->mapToGlobal(QPoint(0, 0));
    // Same place as after a click: 20 is half the button's width in x and its full height in y.
    EXPECT_EQ(panel->pos(), QPoint(buttonGlobal.x() + 20 - 100, buttonGlobal.y() + 20));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("show")});
}

// --- the menu button ----------------------------------------------------------

TEST(OrbMenuButtonTest, LeftAndRightPressPopUpTheSameMenuBelowTheButton)
{
    ensureQtApplication();
    QWidget host;
    host.setGeometry(100, 100, 300, 200);
    auto *button = new OrbMenuButton(&host);
    button->setGeometry(20, 30, 60, 24);
    QMenu menu;
    menu.addAction(QStringLiteral("Preferences..."));
    button->setMenu(&menu);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicked(button, &QAbstractButton::clicked);

    for (Qt::MouseButton which : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(which == Qt::LeftButton ? "left" : "right");
        QWidget *shown = nullptr;
        QPoint shownAt;
        bool downWhileOpen = false;
        // Queued before the press, because the press does not return while the menu is open. The
        // timer fires inside the menu's own event loop, notes the state there and closes the menu;
        // without that close the test would hang.
        QTimer::singleShot(0, [&] {
            shown = QApplication::activePopupWidget();
            if (shown)
                shownAt = shown->pos();
            downWhileOpen = button->isDown();
            menu.close();
        });
        // Returns once the menu has closed.
        QTest::mousePress(button, which, {}, QPoint(5, 5));
        QTest::mouseRelease(button, which, {}, QPoint(5, 5));
        EXPECT_EQ(shown, &menu);
        // The menu's top-left corner on the button's bottom-left pixel.
        EXPECT_EQ(shownAt, host.mapToGlobal(QPoint(20, 30 + 24 - 1)));
        EXPECT_TRUE(downWhileOpen);
        EXPECT_FALSE(button->isDown());
        EXPECT_FALSE(menu.isVisible());
    }
    EXPECT_EQ(clicked.count(), 0);
}

TEST(WindowColorTest, AlphaIsAlwaysOneHalf)
{
    struct Case {
        const char *name;
        QColor in;
    };
    const Case cases[] = {
        {"opaque", QColor(10, 200, 30)},
        {"transparent", QColor(10, 200, 30, 0)},
        {"nearly opaque", QColor(10, 200, 30, 254)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance below is tight enough to tell one half from the 8-bit value 128, which is
        // 0.50196.
        const QColor out = WindowColor(c.in);
        // Qt keeps 16 bits of alpha: one half is 32768 of 65535.
        EXPECT_NEAR(out.alphaF(), 0.5, 1e-4);
        // rgb() reports every colour as opaque, so this compares red, green and blue alone, even
        // for the transparent input.
        EXPECT_EQ(out.rgb(), c.in.rgb());
    }
}

} // namespace

#include "menus_buttons.moc"
