// SPDX-License-Identifier: MIT
#include "OrbCode/OrbNamedImage.h"
#include "ProcessWindow/MemoryBarView.h"
#include "ProcessWindow/OrbStaticProgressBar.h"
#include "support/QtTestApp.h"

#include "foundation/Bundle.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MemPiece = MemoryBarView::Piece;
using BarPiece = OrbStaticProgressBar::Piece;

// Widths are worked out from float percentages but held as qreal, so both sides are narrowed to
// float and compared with the small tolerance of EXPECT_FLOAT_EQ. The y position is not compared
// here.
void expectRect(const QRectF &actual, qreal x, qreal width, qreal height)
{
    EXPECT_FLOAT_EQ(float(actual.x()), float(x));
    EXPECT_FLOAT_EQ(float(actual.width()), float(width));
    EXPECT_FLOAT_EQ(float(actual.height()), float(height));
}

// Widgets and pixmaps need a running Qt application, and the artwork is looked up in the main
// bundle, so both are set up first. The MemoryBarPlan tests do without this fixture because
// drawingPlan is static and only computes rectangles.
class BarsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
    }
};

// ---- MemoryBarView ---------------------------------------------------------

TEST(MemoryBarPlan, TrackThenUsedThenSecondShareOverIt)
{
    // The shares are percentages of the width: 50 % of 200 is 100 and 25 % is 50. List order is
    // painting order, and the red bar also starts at 0, so it covers the left part of the blue one
    // instead of following it.
    const auto plan = MemoryBarView::drawingPlan(50, 25, 200, 10);
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan[0].image, MemPiece::Background);
    expectRect(plan[0].rect, 0, 200, 10);
    EXPECT_EQ(plan[1].image, MemPiece::UsedMemoryBar);
    expectRect(plan[1].rect, 0, 100, 10);
    EXPECT_EQ(plan[2].image, MemPiece::SwapMemoryBar);
    expectRect(plan[2].rect, 0, 50, 10);
    for (const MemPiece &p : plan)
        EXPECT_EQ(p.rect.y(), 0);
}

TEST(MemoryBarPlan, SecondShareThresholdAndExtremes)
{
    // The view is 200 wide, so each percent is 2 units long: 30 gives 60, 1.01 gives 2.02, and 150
    // gives 300 because the plan itself does not limit the width.
    struct Case {
        float used, swapped;
        bool redDrawn;
        float usedWidth, redWidth;
    };
    const Case cases[] = {
        {30, 1.0f, false, 60, 0},                 // exactly 1 %: no red bar
        {30, 1.01f, true, 60, 1.01f / 100 * 200}, // just above: 1.01 % long
        {0, 0, false, 0, 0},                      // blue still drawn, zero wide
        {150, 0, false, 300, 0},                  // wider than the view: clipped there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "used " << c.used << " swapped " << c.swapped);
        const auto plan = MemoryBarView::drawingPlan(c.used, c.swapped, 200, 16);
        // This must stop the row when the size is wrong, because the checks below index into the
        // plan.
        ASSERT_EQ(plan.size(), c.redDrawn ? 3 : 2);
        EXPECT_EQ(plan[1].image, MemPiece::UsedMemoryBar);
        expectRect(plan[1].rect, 0, c.usedWidth, 16);
        if (c.redDrawn)
            expectRect(plan[2].rect, 0, c.redWidth, 16);
    }
}

TEST_F(BarsTest, MemoryBarSettersOnlyStore)
{
    MemoryBarView view;
    EXPECT_EQ(view.usedMemory(), 0);
    EXPECT_EQ(view.swappedMemory(), 0);
    // The view is shown and its events are run first, so the setters are tried on a visible
    // widget.
    view.resize(200, 10);
    view.show();
    spinEventLoop(20);
    view.setUsedMemory(42.5f);
    view.setSwappedMemory(3);
    EXPECT_EQ(view.usedMemory(), 42.5f);
    EXPECT_EQ(view.swappedMemory(), 3.0f);
}

// A paint counter for any widget, and a quiet neighbour whose repaint
// tells when every repaint asked for before it has been done: the window
// paints all its dirty widgets in one pass.
class PaintCounter : public QObject
{
public:
    // The counter watches the widget without owning it. Declared after the widgets, it is
    // destroyed before them.
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

TEST_F(BarsTest, MemoryBarRepaintsWhenWhatItDrawsChanges)
{
    // Each row moves from one pair of figures to another. The last row changes the stored second
    // share from 0.5 to 1.0, but neither is above the 1 % limit, so the picture stays the same and
    // no repaint is due.
    struct Case {
        const char *name;
        float usedBefore, swappedBefore, usedAfter, swappedAfter;
        bool repaints;
    };
    const Case cases[] = {
        {"used share falls", 9, 0, 2, 0, true},
        {"used share rises", 2, 0, 60, 0, true},
        {"second share appears", 30, 0.5f, 30, 3, true},
        {"second share grows", 30, 3, 30, 4, true},
        {"second share goes", 30, 3, 30, 0, true},
        {"same figures", 30, 3, 30, 3, false},
        {"second share stays at or below 1 %", 30, 0.5f, 30, 1.0f, false},
    };
    QWidget window;
    window.resize(300, 40);
    MemoryBarView bar(&window);
    bar.setGeometry(0, 0, 200, 10);
    QWidget neighbour(&window);
    // The neighbour lies below the bar without touching it, so updating it does not make the bar
    // dirty as well.
    neighbour.setGeometry(0, 20, 20, 10);
    PaintCounter barPaints(&bar), neighbourPaints(&neighbour);
    window.show();
    // Both widgets must have had their first paint, or the paint caused by showing the window
    // could be counted in the first row.
    ASSERT_TRUE(
        spinUntil([&] { return barPaints.paints > 0 && neighbourPaints.paints > 0; }, 2000));
    // Rows that expect no repaint of the bar have nothing to wait for. Waiting for the neighbour's
    // next paint instead gives every row a definite end, and false after two seconds if no paint
    // comes.
    auto settle = [&] {
        const int before = neighbourPaints.paints;
        neighbour.update();
        return spinUntil([&] { return neighbourPaints.paints > before; }, 2000);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar.setUsedMemory(c.usedBefore);
        bar.setSwappedMemory(c.swappedBefore);
        // Setting the starting figures may itself ask for a repaint. It has to be finished before
        // the count is taken, or it would be mistaken for the change under test.
        ASSERT_TRUE(settle());
        const int before = barPaints.paints;
        bar.setUsedMemory(c.usedAfter);
        bar.setSwappedMemory(c.swappedAfter);
        ASSERT_TRUE(settle());
        // Only whether the bar repainted is compared, not how often, since two setter calls may be
        // merged into one paint.
        EXPECT_EQ(barPaints.paints > before, c.repaints);
        EXPECT_EQ(bar.usedMemory(), c.usedAfter);
        EXPECT_EQ(bar.swappedMemory(), c.swappedAfter);
    }
}

// What the view paints: blue from the left over the track, red over blue.
TEST_F(BarsTest, MemoryBarPaintsThePlanAndReusesItsPixmaps)
{
    MemoryBarView view;
    for (auto which : {MemPiece::Background, MemPiece::UsedMemoryBar, MemPiece::SwapMemoryBar})
        ASSERT_TRUE(view.image(which)->isValid()) << "artwork missing from the bundle";
    view.resize(200, 10);
    view.setUsedMemory(50);
    view.setSwappedMemory(25);
    // The samples follow from the shares of a 200 wide view: red covers 0 to 50 and blue 0 to 100,
    // so x = 25 hits red over blue, 75 blue alone and 150 the bare track.
    const QImage first = view.grab().toImage();
    const QColor red = first.pixelColor(25, 5), blue = first.pixelColor(75, 5),
                 track = first.pixelColor(150, 5);
    // Colours are compared with each other rather than with fixed values, so the artwork can
    // change shade without breaking the test.
    EXPECT_GT(red.red(), red.blue());
    EXPECT_GT(blue.blue(), blue.red());
    EXPECT_GT(track.lightness(), blue.lightness());

    // The counts are taken after the first grab, which has already rendered each picture at this
    // size. The loop casts 0 to 2 to the image type, so it relies on the three pieces having those
    // values.
    int renders[3];
    for (int i = 0; i < 3; ++i)
        renders[i] = view.image(MemPiece::Image(i))->renderCount();
    view.grab(); // same size and values: nothing new is rendered
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view.image(MemPiece::Image(i))->renderCount(), renders[i]);
}

// ---- OrbStaticProgressBar --------------------------------------------------

TEST_F(BarsTest, BarLengthIsTheValuesShareOfTheRange)
{
    OrbStaticProgressBar bar;
    EXPECT_FLOAT_EQ(bar.barlengthWithValue(30, 100), 30);
    bar.setMinValue(0);
    bar.setMaxValue(50);
    // The value is divided by the range and multiplied by the width: 25 / 50 * 200 = 100.
    EXPECT_FLOAT_EQ(bar.barlengthWithValue(25, 200), 100);
    // The minimum is not taken off the value.
    bar.setMinValue(10);
    // The range is now 50 - 10 = 40, so 20 / 40 * 80 = 40. Taking the minimum off the value first
    // would give 20.
    EXPECT_FLOAT_EQ(bar.barlengthWithValue(20, 80), 40);
    // An empty or reversed range gives no bar rather than an infinite one.
    bar.setMinValue(50);
    EXPECT_FLOAT_EQ(bar.barlengthWithValue(20, 80), 0);
    bar.setMinValue(60);
    EXPECT_FLOAT_EQ(bar.barlengthWithValue(20, 80), 0);
}

// The longer bar is drawn first so that the shorter one stays visible on top of it. Red is left
// out when it is 2 units long or less, while blue stays in the plan even at length 0.
TEST_F(BarsTest, ShorterBarIsDrawnLastAndTinyRedIsLeftOut)
{
    struct Case {
        double value, other;
        QList<BarPiece::Image> order;
    };
    using I = BarPiece;
    const Case cases[] = {
        {30, 60, {I::ClearBar, I::RedBar, I::BlueBar}},
        {60, 30, {I::ClearBar, I::BlueBar, I::RedBar}},
        {40, 40, {I::ClearBar, I::RedBar, I::BlueBar}}, // equal: blue on top
        {50, 2, {I::ClearBar, I::BlueBar}},             // red exactly 2 long
        {50, 2.5, {I::ClearBar, I::BlueBar, I::RedBar}},
        {0, 2, {I::ClearBar, I::BlueBar}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " other " << c.other);
        OrbStaticProgressBar bar;
        bar.setDoubleValue(c.value);
        bar.setOtherDoubleValue(c.other);
        // With the width at 100 and the bar's initial range, a value of 30 gives a length of 30,
        // so the expected widths are simply the values.
        const auto plan = bar.drawingPlan(100);
        QList<BarPiece::Image> order;
        for (const BarPiece &p : plan) {
            order.append(p.image);
            EXPECT_EQ(p.rect.y(), 0);
            EXPECT_EQ(p.rect.height(), OrbStaticProgressBar::barHeight);
            const double expected = p.image == I::ClearBar  ? 100
                                    : p.image == I::BlueBar ? c.value
                                                            : c.other;
            EXPECT_FLOAT_EQ(float(p.rect.width()), float(expected));
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(BarsTest, BlueAndRedBarsAreDrawnAtTheirLength)
{
    OrbStaticProgressBar bar;
    // Draws one bar through a pointer to the member function onto a transparent image. A pixel
    // with alpha 0 afterwards was therefore not touched by the drawing.
    const auto drawn = [&bar](void (OrbStaticProgressBar::*draw)(QPainter &, double),
                              double length) {
        QImage target(100, 20, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        (bar.*draw)(painter, length);
        // The painter has to let go of the image before the image is returned.
        painter.end();
        return target;
    };
    // No pictures yet: nothing, and no fault.
    EXPECT_EQ(drawn(&OrbStaticProgressBar::drawBlueBar, 30).pixelColor(5, 5).alpha(), 0);
    // This call is what loads the pictures; until then the draw functions leave the image
    // untouched.
    bar.awakeFromNib();
    const QImage blue = drawn(&OrbStaticProgressBar::drawBlueBar, 30);
    EXPECT_GT(blue.pixelColor(20, 5).alpha(), 0);
    EXPECT_EQ(blue.pixelColor(40, 5).alpha(), 0);
    EXPECT_EQ(blue.pixelColor(20, 15).alpha(), 0) << "10 high";
    // Blue has no lower limit, so a bar of length 1 still shows, unlike the red one below.
    EXPECT_GT(drawn(&OrbStaticProgressBar::drawBlueBar, 1).pixelColor(0, 5).alpha(), 0);
    // Red: 2 points or less is left out altogether.
    EXPECT_EQ(drawn(&OrbStaticProgressBar::drawRedBar, 2).pixelColor(0, 5).alpha(), 0);
    EXPECT_GT(drawn(&OrbStaticProgressBar::drawRedBar, 2.5).pixelColor(0, 5).alpha(), 0);
}

TEST_F(BarsTest, ValuesAndImagesOfTheStaticBar)
{
    OrbStaticProgressBar bar;
    EXPECT_EQ(bar.doubleValue(), 0);
    EXPECT_EQ(bar.otherDoubleValue(), 0);
    bar.setDoubleValue(12.5);
    bar.setOtherDoubleValue(7);
    EXPECT_EQ(bar.doubleValue(), 12.5);
    EXPECT_EQ(bar.otherDoubleValue(), 7);

    // Made in code, the bar has no pictures and paints nothing.
    bar.resize(100, 20);
    EXPECT_FALSE(bar.hasImages());
    QImage blank(100, 20, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // The empty flags leave out the widget's background and children, which render would otherwise
    // draw by default. Only the bar's own painting can then make a pixel opaque.
    bar.render(&blank, QPoint(), QRegion(), {});
    EXPECT_EQ(blank.pixelColor(5, 5).alpha(), 0);

    bar.awakeFromNib();
    ASSERT_TRUE(bar.hasImages());
    OrbNamedImage *clear = bar.image(BarPiece::ClearBar);
    bar.awakeFromNib(); // loads only once
    // The same pointer shows that a repeated call does not replace the images, so pointers handed
    // out earlier stay usable.
    EXPECT_EQ(bar.image(BarPiece::ClearBar), clear);
    QImage painted(100, 20, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    bar.render(&painted, QPoint(), QRegion(), {});
    EXPECT_GT(painted.pixelColor(5, 5).alpha(), 0);  // blue over the track
    EXPECT_EQ(painted.pixelColor(5, 15).alpha(), 0); // the bar is 10 high
}

TEST_F(BarsTest, OtherValueAloneDoesNotRepaint)
{
    // Counting paint events tells whether a repaint was asked for.
    struct CountingBar : OrbStaticProgressBar {
        int paints = 0;
        // Counts the event and then hands it to the base class, so the bar still paints normally.
        void paintEvent(QPaintEvent *e) override
        {
            ++paints;
            OrbStaticProgressBar::paintEvent(e);
        }
    } bar;
    bar.awakeFromNib();
    bar.resize(100, 20);
    bar.show();
    ASSERT_TRUE(spinUntil([&] { return bar.paints > 0; }, 2000));
    // Lets any further paints caused by showing the window arrive before the count is taken.
    spinEventLoop(50);
    const int before = bar.paints;
    // The other value is only stored and becomes visible with the next repaint, such as the one
    // setDoubleValue asks for below.
    bar.setOtherDoubleValue(50);
    spinEventLoop(100);
    EXPECT_EQ(bar.paints, before);
    bar.setDoubleValue(20);
    EXPECT_TRUE(spinUntil([&] { return bar.paints > before; }, 2000));
}

// ---- Artwork ---------------------------------------------------------------

TEST_F(BarsTest, ArtworkRendersAtOneAndTwoTimes)
{
    const char *const names[] = {
        "clearSmallBar",        "blueSmallBar", "redSmallBar", "progressAquaBar",
        "memoryCellBackground", "cpuBurst",     "stop"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        OrbNamedImage image{QString::fromLatin1(name)};
        ASSERT_TRUE(image.isValid());
        for (qreal ratio : {1.0, 2.0}) {
            // The width of 37.5 is chosen to test rounding: at ratio 1 it needs 38 pixels, rounded
            // up so that no part is cut off, and at ratio 2 exactly 75.
            const QPixmap pm = image.pixmap(QSizeF(37.5, 16), ratio);
            ASSERT_FALSE(pm.isNull());
            EXPECT_EQ(pm.width(), int(std::ceil(37.5 * ratio)));
            EXPECT_EQ(pm.height(), int(16 * ratio));
            EXPECT_EQ(pm.devicePixelRatio(), ratio);
            // Something is drawn in the middle of every picture.
            EXPECT_GT(pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2).alpha(), 0);
        }
    }
    EXPECT_EQ(OrbNamedImage(QStringLiteral("cpuBurst")).naturalSize(), QSizeF(16, 16));
    EXPECT_EQ(OrbNamedImage(QStringLiteral("memoryCellBackground")).naturalSize(), QSizeF(110, 28));
    // An unknown name is not a failure: it gives an invalid image, and a null icon, which callers
    // can test for.
    EXPECT_FALSE(OrbNamedImage(QStringLiteral("no-such-picture")).isValid());
    EXPECT_TRUE(OrbNamedImage::iconNamed(QStringLiteral("no-such-picture")).isNull());
}

TEST_F(BarsTest, RenderingIsKeptPerSizeAndRatio)
{
    OrbNamedImage image(QStringLiteral("blueSmallBar"));
    image.pixmap(QSizeF(50, 10), 1.0);
    image.pixmap(QSizeF(50, 10), 1.0);
    // The second identical request is answered from the kept pixmap. A change of ratio or of size
    // alone, as below, needs a new rendering.
    EXPECT_EQ(image.renderCount(), 1);
    image.pixmap(QSizeF(50, 10), 2.0);
    EXPECT_EQ(image.renderCount(), 2);
    image.pixmap(QSizeF(60, 10), 2.0);
    EXPECT_EQ(image.renderCount(), 3);
    // A size without area gives a null pixmap.
    EXPECT_TRUE(image.pixmap(QSizeF(0, 10), 1.0).isNull());

    // An absurdly long bar is cut to the device instead of asking for a
    // pixmap millions of pixels wide.
    QImage target(100, 10, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    image.drawInRect(painter, QRectF(0, 0, 1e9, 10));
    // Infinity is tried too, since a width computed by division can end up there and has no valid
    // pixel count.
    image.drawInRect(painter, QRectF(0, 0, qInf(), 10));
    painter.end();
    EXPECT_GT(target.pixelColor(50, 5).alpha(), 0);
}

} // namespace
