// SPDX-License-Identifier: MIT
#include "interface/OrbCustomWindowBar.h"
#include "interface/OrbHidenableView.h"
#include "interface/OrbResizableWindowView.h"
#include "support/QtTestApp.h"

#include "foundation/Bundle.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// Collects what the views log: standard error goes to a scratch file while
// the object lives.
class StderrCapture
{
public:
    // The order matters. The file must be open before handle() gives a usable descriptor. Stderr
    // is flushed before the switch, so text buffered earlier still reaches the real standard error
    // and does not end up in the scratch file.
    StderrCapture()
    {
        file_.open();
        ::fflush(stderr);
        // A second descriptor on the original standard error. dup2() on the next line closes
        // STDERR_FILENO's old target, so without this copy there would be no way back.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    // Covers a test that leaves before calling text(). After text() the call does nothing.
    ~StderrCapture() { restore(); }
    // Reading ends the capture: whatever is written to standard error after this call goes to its
    // usual place and is not collected.
    QString text()
    {
        // Must come before the read, because it flushes what stdio still holds into the scratch
        // file.
        restore();
        // The redirected descriptor shares its file offset with file_, so the offset stands behind
        // the logged text and has to be rewound before reading.
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll());
    }

private:
    void restore()
    {
        // Makes a second call harmless, which is the normal course when text() is followed by the
        // destructor.
        if (saved_ < 0)
            return;
        ::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        // Marks the capture as ended. Otherwise the destructor would dup2() and close a descriptor
        // number that is already closed and may by then belong to another file.
        saved_ = -1;
    }
    // As a member it is destroyed after the destructor's body, so standard error has been pointed
    // back before the scratch file closes and disappears.
    QTemporaryFile file_;
    // Negative means that nothing is redirected.
    int saved_ = -1;
};

// Drops the directory and the last suffix, so ".../upLeftCorner.svg" gives "upLeftCorner". An
// empty path gives an empty name, which is how the tests recognise a view without a picture.
QString pictureName(const OrbResizableWindowView &view)
{
    return QFileInfo(view.imagePath()).completeBaseName();
}

// Builds by hand the bytes that initWithCoder() reads and encodeWithCoder() writes, so the format
// is checked against an independent copy. Each direction takes four bytes, and the name follows
// with its own length. QDataStream writes a null QString differently from an empty one, so
// comparing bytes also tells these two apart.
QByteArray archive(qint32 v, qint32 h, const QString &name)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << v << h << name;
    return bytes;
}

// The drag rule alone, on y-up frames: the window is 300 x 200 with its
// bottom-left corner at (100, 100), so its top edge lies at 300 and its
// right edge at 400.
TEST(ResizableWindowViewFrame, DraggedEdgeFollowsWithinLimitsAndOppositeEdgeStays)
{
    // Whole numbers keep the expected frames easy to follow. Dragging the left edge 150 to the
    // right would leave a width of 150. With a minimum of 200 the width stops there, and x becomes
    // 400 - 200 = 200, not 250.
    const QRectF start(100, 100, 300, 200);
    const QSizeF noMin(0, 0);
    const QSizeF noMax(10000, 10000);
    // One drag with its limits. The delta is given on both axes even where only one counts: the
    // bottom edge dragged by (40, -120) ignores the 40, and its height of 320 is cut to 250, which
    // puts y at 300 - 250 = 50.
    struct Case {
        const char *name;
        OrbVerticalDirection v;
        OrbHorizontalDirection h;
        QPointF delta; // y up: a drag downward is negative
        QSizeF min, max;
        QRectF expected;
    } cases[] = {
        {"bottom-right 30 right and 20 down grows both ways",
         kDown,
         kRight,
         {30, -20},
         noMin,
         noMax,
         {100, 80, 330, 220}},
        {"bottom-left dragged right beyond the minimum width",
         kDown,
         kLeft,
         {150, 0},
         {200, 100},
         noMax,
         {200, 100, 200, 200}},
        {"bottom-left dragged up beyond the minimum height",
         kDown,
         kLeft,
         {0, 150},
         {200, 120},
         noMax,
         {100, 180, 300, 120}},
        {"top-left dragged out beyond the maximum width",
         kUp,
         kLeft,
         {-80, 30},
         noMin,
         {350, 400},
         {50, 100, 350, 230}},
        {"top-right dragged up beyond the maximum height",
         kUp,
         kRight,
         {10, 150},
         noMin,
         {400, 260},
         {100, 100, 310, 260}},
        {"bottom edge dragged down beyond the maximum height",
         kDown,
         kNoH,
         {40, -120},
         noMin,
         {400, 250},
         {100, 50, 300, 250}},
        {"top edge dragged below the minimum height",
         kUp,
         kNoH,
         {0, -150},
         {10, 100},
         noMax,
         {100, 100, 300, 100}},
        {"right edge ignores the vertical move",
         kNoV,
         kRight,
         {-25, 60},
         noMin,
         noMax,
         {100, 100, 275, 200}},
        {"no direction resizes nothing", kNoV, kNoH, {40, 40}, noMin, noMax, start},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The function is static and works on plain rectangles, so this test needs neither a
        // widget nor the Qt application that the fixture below sets up.
        const QRectF got =
            OrbResizableWindowView::resizedFrame(start, c.delta, c.v, c.h, c.min, c.max);
        EXPECT_EQ(got, c.expected);
        // The edge opposite the dragged one never moves.
        if (c.v == kDown) {
            // With y pointing up, y() is the bottom edge and y() + height() the top one, the
            // reverse of how QRectF names them.
            EXPECT_EQ(got.y() + got.height(), 300);
        }
        if (c.v == kUp) {
            EXPECT_EQ(got.y(), 100);
        }
        if (c.h == kLeft) {
            EXPECT_EQ(got.x() + got.width(), 400);
        }
        if (c.h == kRight) {
            EXPECT_EQ(got.x(), 100);
        }
    }
}

// Base for the tests that create widgets: it provides the application object and the bundle in
// which the built-in pictures are looked up.
class ChromeViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt aborts when a QWidget is constructed without an application object, so this comes
        // first.
        ensureQtApplication();
        // The main bundle path outlives a single test. Setting it here each time undoes the change
        // made by the custom picture test, whose temporary directory is gone afterwards.
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
    }
};

// Directions as a .ui file sets them: normalised, and each pair gets its
// mask, picture and cursor.
TEST_F(ChromeViewsTest, DirectionsGiveMaskPictureAndCursor)
{
    // The inputs are plain ints, so values outside the enumerations can be passed too. The masks
    // in the table are sums of one part per axis: down 32, up 8, no vertical 40; right 1, left 4,
    // no horizontal 5. Bottom-left is therefore 32 + 4 = 36, and no direction at all 40 + 5 = 45.
    struct Case {
        const char *name;
        int v, h;
        OrbVerticalDirection wantV;
        OrbHorizontalDirection wantH;
        unsigned mask;
        const char *picture;
        // With neither direction set the view still has a picture, but the cursor is the plain
        // arrow, since there is nothing to resize.
        Qt::CursorShape cursor;
    } cases[] = {
        {"bottom-right", kDown, kRight, kDown, kRight, 33, "downRightCorner", Qt::SizeFDiagCursor},
        {"bottom-left", kDown, kLeft, kDown, kLeft, 36, "downLeftCorner", Qt::SizeBDiagCursor},
        {"top-right", kUp, kRight, kUp, kRight, 9, "upRightCorner", Qt::SizeBDiagCursor},
        {"top-left", kUp, kLeft, kUp, kLeft, 12, "upLeftCorner", Qt::SizeFDiagCursor},
        {"top edge", kUp, kNoH, kUp, kNoH, 13, "verticalSide", Qt::SizeVerCursor},
        {"horizontal 9 becomes no horizontal", kDown, 9, kDown, kNoH, 37, "verticalSide",
         Qt::SizeVerCursor},
        {"left edge", kNoV, kLeft, kNoV, kLeft, 44, "horizontalSide", Qt::SizeHorCursor},
        {"right edge", kNoV, kRight, kNoV, kRight, 41, "horizontalSide", Qt::SizeHorCursor},
        {"values of the wrong axis mean none", kLeft, kUp, kNoV, kNoH, 45, "downRightCorner",
         Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbResizableWindowView view;
        // setProperty() returns false for a name that is not a declared property, even though it
        // then stores a dynamic one. The assertion therefore catches a renamed or missing
        // property, which a .ui file would pass over quietly.
        ASSERT_TRUE(view.setProperty("directionV", c.v));
        ASSERT_TRUE(view.setProperty("directionH", c.h));
        EXPECT_EQ(view.directionV(), c.wantV);
        EXPECT_EQ(view.directionH(), c.wantH);
        // Reading back through the property system must give the normalised value: after setting 9
        // this is kNoH, not 9.
        EXPECT_EQ(view.property("directionH").toInt(), int(c.wantH));
        EXPECT_EQ(view.autoresizeMask(), c.mask);
        EXPECT_EQ(pictureName(view), QString::fromLatin1(c.picture));
        // Measured in device-independent units, so the check holds whatever the pixel ratio of the
        // screen.
        EXPECT_EQ(view.image().deviceIndependentSize(), QSizeF(12, 12));
        EXPECT_EQ(view.cursor().shape(), c.cursor);
    }
}

TEST_F(ChromeViewsTest, NewViewIsBottomLeftCorner)
{
    // Nothing is set before the checks, so they pin the constructor's defaults. They are the same
    // directions that an archive with two zeros yields.
    OrbResizableWindowView view;
    EXPECT_EQ(view.directionV(), kDown);
    EXPECT_EQ(view.directionH(), kLeft);
    EXPECT_EQ(view.autoresizeMask(), 36u);
    EXPECT_EQ(pictureName(view), QStringLiteral("downLeftCorner"));
    // A null name, as opposed to an empty one, means that no custom picture has been set.
    EXPECT_TRUE(view.customImageName().isNull());
}

// Pictures are drawn from vectors at the screen's resolution.
TEST_F(ChromeViewsTest, PicturesAreRenderedAtTheDevicePixelRatio)
{
    OrbResizableWindowView view;
    // The ratio is handed over explicitly, so both resolutions are tested whatever screen the test
    // runs on.
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap picture = OrbResizableWindowView::pictureFromFile(view.imagePath(), ratio);
        ASSERT_FALSE(picture.isNull());
        // At ratio 2.0 the pixmap has 24 x 24 pixels, while its device-independent size stays 12 x
        // 12.
        EXPECT_EQ(picture.size(), QSize(12, 12) * ratio);
        EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(12, 12));
        // Grip lines on a clear ground.
        const QImage image = picture.toImage();
        // Counts the pixels that are not fully transparent. At ratio 1.0 there are 144 pixels, so
        // between 1 and 71 may be marked. An empty rendering fails the lower bound and a filled
        // background the upper one.
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                marked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(marked, 0);
        EXPECT_LT(marked, image.width() * image.height() / 2);
    }
}

// The archive: directionV, directionH (qint32) and the custom name (QString);
// directions 0 and 0 stand for the bottom-left corner.
TEST_F(ChromeViewsTest, ArchiveRoundTripAndOldArchives)
{
    // The stored directions go in and the normalised ones are expected back. A zero vertical
    // direction selects the bottom-left corner whatever the horizontal one says, while a zero
    // horizontal next to a valid vertical only means no horizontal direction.
    struct Case {
        const char *name;
        qint32 v, h;
        QString customName;
        OrbVerticalDirection wantV;
        OrbHorizontalDirection wantH;
        unsigned mask;
        // Empty where the custom name matches no picture: the name is kept, but the view has no
        // image path.
        const char *picture;
    } cases[] = {
        {"top-right", kUp, kRight, QString(), kUp, kRight, 9, "upRightCorner"},
        {"bottom edge", kDown, kNoH, QString(), kDown, kNoH, 37, "verticalSide"},
        {"zero directions", 0, 0, QString(), kDown, kLeft, 36, "downLeftCorner"},
        {"zero vertical overrides the horizontal", 0, kRight, QString(), kDown, kLeft, 36,
         "downLeftCorner"},
        {"out-of-range horizontal", kUp, 0, QString(), kUp, kNoH, 13, "verticalSide"},
        {"custom picture name kept", kDown, kRight, QStringLiteral("noSuchPicture"), kDown, kRight,
         33, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = archive(c.v, c.h, c.customName);
        QDataStream in(&bytes, QIODevice::ReadOnly);
        OrbResizableWindowView view;
        ASSERT_TRUE(view.initWithCoder(in));
        EXPECT_EQ(view.directionV(), c.wantV);
        EXPECT_EQ(view.directionH(), c.wantH);
        EXPECT_EQ(view.customImageName(), c.customName);
        EXPECT_EQ(view.autoresizeMask(), c.mask);
        EXPECT_EQ(pictureName(view), QString::fromLatin1(c.picture));

        QByteArray again;
        QDataStream out(&again, QIODevice::WriteOnly);
        view.encodeWithCoder(out);
        // Writing the view out again must give the normalised directions, so two zeros come back
        // as kDown and kLeft. The byte comparison also catches a null name turned into an empty
        // one, which the QString comparison above treats as equal.
        EXPECT_EQ(again, archive(c.wantV, c.wantH, c.customName));
    }
}

TEST_F(ChromeViewsTest, ShortArchiveChangesNothing)
{
    OrbResizableWindowView view;
    // These directions differ both from a new view's defaults and from the archive's, so a reset
    // and a partly applied archive would each show up.
    view.setVerticalDirection(kUp);
    view.setHorizontalDirection(kRight);
    // Six bytes hold the whole vertical direction and half of the horizontal one. A reader that
    // applied values as they arrive would already have set kDown before it failed, so this checks
    // that the view is changed only after a complete read.
    QByteArray bytes = archive(kDown, kNoH, QStringLiteral("grip")).left(6);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    EXPECT_FALSE(view.initWithCoder(in));
    EXPECT_EQ(view.directionV(), kUp);
    EXPECT_EQ(view.directionH(), kRight);
    EXPECT_TRUE(view.customImageName().isNull());
}

// A custom picture comes from the application's bundle, SVG before PNG;
// a missing one is logged and leaves the view empty.
TEST_F(ChromeViewsTest, CustomPictureFromTheApplicationBundle)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QString resources = app.filePath(QStringLiteral("Contents/Resources"));
    ASSERT_TRUE(QDir().mkpath(resources));
    // The PNG measures 10 x 8 and the built-in SVG 12 x 12, so the size of the view's image shows
    // which of the two files was drawn.
    QImage png(10, 8, QImage::Format_ARGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(resources + QStringLiteral("/pngGrip.png")));
    ASSERT_TRUE(png.save(resources + QStringLiteral("/both.png")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MARVANE_BUNDLE_DIR) +
                                QStringLiteral("/Contents/Frameworks/OrbFramework/Resources/"
                                               "upLeftCorner.svg"),
                            resources + QStringLiteral("/both.svg")));
    // A file of zero bytes exists but cannot be decoded. It must be treated like a missing
    // picture.
    QFile empty(resources + QStringLiteral("/empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Has to precede the views below, which look up custom names in the main bundle. The case with
    // the empty name still expects the built-in picture although the main bundle is now the
    // temporary one.
    Bundle::setMainBundlePath(app.path());

    struct Case {
        const char *name;
        // The last case passes an empty but not null string. The view must store it as null, which
        // is checked separately below.
        QString customName;
        const char *file; // empty: nothing drawn
        QSizeF size;
        bool missingLogged;
    } cases[] = {
        {"png picture", QStringLiteral("pngGrip"), "pngGrip.png", {10, 8}, false},
        {"svg preferred over png", QStringLiteral("both"), "both.svg", {12, 12}, false},
        {"missing picture", QStringLiteral("nothere"), "", {0, 0}, true},
        {"unreadable picture", QStringLiteral("empty"), "", {0, 0}, true},
        {"empty name restores the built-in one",
         QString(""),
         "downRightCorner.svg",
         {12, 12},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbResizableWindowView view;
        view.setVerticalDirection(kDown);
        view.setHorizontalDirection(kRight);
        // Created after the directions are set, so the captured text comes from
        // setCustomImageName() alone.
        StderrCapture log;
        view.setCustomImageName(c.customName);
        const QString text = log.text();
        EXPECT_EQ(QFileInfo(view.imagePath()).fileName(), QString::fromLatin1(c.file));
        EXPECT_EQ(view.image().deviceIndependentSize(), c.size);
        // Clearing the name goes back to the built-in picture for the directions and logs nothing
        // about custom names.
        if (c.customName.isEmpty()) {
            EXPECT_TRUE(view.customImageName().isNull());
            EXPECT_FALSE(text.contains(QStringLiteral("customImageName")));
            continue;
        }
        // For a non-empty name these two lines are expected whether or not a picture is found.
        // Only the message that it doesn't exist depends on the outcome.
        EXPECT_TRUE(text.contains(QStringLiteral("---> customImageName name:") + c.customName));
        EXPECT_TRUE(text.contains(QStringLiteral("---> customImageName image:")));
        EXPECT_EQ(text.contains(QStringLiteral("OrbResizableWindowView: image Named ") +
                                c.customName + QStringLiteral(" doesn't exist")),
                  c.missingLogged);
    }
}

// The texts are compared from the closing bracket on, so what the log puts before it stays open.
// The newline at the end matters: without it "directionV: 2" would also match a longer number such
// as 20.
TEST_F(ChromeViewsTest, DebugLogsTheThreeSettings)
{
    OrbResizableWindowView view;
    view.setVerticalDirection(kUp);
    view.setHorizontalDirection(kRight);
    StderrCapture log;
    view.debug();
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("] directionV: 2\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("] directionH: 6\n")));
    // A name that was never set is printed as "(null)", not as an empty string.
    EXPECT_TRUE(text.contains(QStringLiteral("] customImageName: (null)\n")));
}

// Grips in the corners and on the sides of a 300 x 200 parent keep to the
// edges they resize while the parent grows, shown or not, hidden or not.
TEST_F(ChromeViewsTest, GripsStayAtTheirEdgesWhenTheParentIsResized)
{
    // Positions worked out from the parent's growth. The bottom-right grip moves by the full
    // difference, from 288 to 388 when the width grows by 100. A centred one moves by half of it,
    // from 144 to 194, and back to 174 when the width then shrinks by 40.
    struct Case {
        const char *name;
        OrbVerticalDirection v;
        OrbHorizontalDirection h;
        QPoint start;
        QPoint afterHiddenResize; // parent 400 x 260, not yet shown
        QPoint afterShownResize;  // parent 360 x 300, shown
        bool hidden;
    } cases[] = {
        {"bottom-right", kDown, kRight, {288, 188}, {388, 248}, {348, 288}, false},
        {"bottom-left", kDown, kLeft, {0, 188}, {0, 248}, {0, 288}, false},
        {"top-right", kUp, kRight, {288, 0}, {388, 0}, {348, 0}, false},
        {"top-left", kUp, kLeft, {0, 0}, {0, 0}, {0, 0}, false},
        {"bottom edge, centred", kDown, kNoH, {144, 188}, {194, 248}, {174, 288}, false},
        {"right edge, centred", kNoV, kRight, {288, 94}, {388, 124}, {348, 144}, false},
        {"hidden bottom-right", kDown, kRight, {288, 188}, {388, 248}, {348, 288}, true},
    };
    QWidget parent;
    parent.resize(300, 200);
    // Pointers in the order of the table, so that index i fits both. The views belong to the
    // parent widget, which deletes them.
    std::vector<OrbResizableWindowView *> views;
    for (const Case &c : cases) {
        auto *view = new OrbResizableWindowView(&parent);
        view->setVerticalDirection(c.v);
        view->setHorizontalDirection(c.h);
        // The place is given while the parent still measures 300 x 200, so the grips start flush
        // with their edges: 288 + 12 = 300.
        view->setGeometry(QRect(c.start, QSize(12, 12)));
        view->setHidden(c.hidden);
        views.push_back(view);
    }
    // Qt holds back the resize event of a widget that is not visible and delivers it before the
    // widget is shown. The positions are therefore checked only once the window is exposed.
    parent.resize(400, 260);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(views[i]->pos(), cases[i].afterHiddenResize);
        EXPECT_EQ(views[i]->myWindow(), &parent);
    }
    parent.resize(360, 300);
    // The result is not asserted: if the size is never reached, the position checks below fail and
    // name the case.
    spinUntil([&] { return parent.size() == QSize(360, 300); }, 2000);
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(views[i]->pos(), cases[i].afterShownResize);
        EXPECT_EQ(views[i]->size(), QSize(12, 12));
        // isHidden() reports the explicit setting, so moving a hidden grip must not have shown it
        // as a side effect.
        EXPECT_EQ(views[i]->isHidden(), cases[i].hidden);
    }
}

TEST_F(ChromeViewsTest, HideAndShowKeepThePlace)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *view = new OrbResizableWindowView(&parent);
    view->setGeometry(288, 188, 12, 12);
    auto *plain = new OrbHidenableView(&parent);
    plain->setGeometry(10, 20, 30, 40);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    // The casts give both views the same type, as a braced list in a range loop requires. The
    // calls then go through QWidget's own setHidden(), as they do from code that knows the views
    // only as widgets.
    for (QWidget *w : {static_cast<QWidget *>(view), static_cast<QWidget *>(plain)}) {
        const QRect place = w->geometry();
        EXPECT_FALSE(w->isHidden());
        w->setHidden(true);
        EXPECT_TRUE(w->isHidden());
        // isVisible() is also false while the parent is not shown, so this check and its
        // counterpart below say something only because the window was exposed first.
        EXPECT_FALSE(w->isVisible());
        w->setHidden(true); // already hidden: nothing changes
        EXPECT_TRUE(w->isHidden());
        EXPECT_EQ(w->geometry(), place);
        w->setHidden(false);
        EXPECT_FALSE(w->isHidden());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->geometry(), place);
    }
}

// A real window dragged by its grips and its bar. The offscreen platform
// has no window manager to hand the drag to, so the views move the frame
// themselves.
class ChromeDragTest : public ChromeViewsTest
{
protected:
    // The base class must run first, since it creates the application object that the widgets
    // need. A failed assertion in SetUp() keeps the test body from running, so the tests can rely
    // on an exposed window.
    void SetUp() override
    {
        ChromeViewsTest::SetUp();
        holder = std::make_unique<QWidget>();
        window = holder.get();
        // 300 x 200 lies between the limits of 200 x 150 and 400 x 300, so a drag can run into the
        // minimum and the maximum on both axes.
        window->setGeometry(100, 100, 300, 200);
        window->setMinimumSize(200, 150);
        window->setMaximumSize(400, 300);
        add("bottomRight", kDown, kRight, {288, 188});
        add("bottomLeft", kDown, kLeft, {0, 188});
        add("topRight", kUp, kRight, {288, 0});
        add("topLeft", kUp, kLeft, {0, 0});
        add("bottom", kDown, kNoH, {144, 188});
        bar = new OrbCustomWindowBar(window);
        bar->setObjectName(QStringLiteral("bar"));
        // The bar covers x from 20 to 280 and leaves the corner grips at 0 to 12 and 288 to 300
        // free, so a press on a grip is not taken by the bar.
        bar->setGeometry(20, 0, 260, 10);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Creates a grip as a child of the window, which owns it. The object name is the key by which
    // the tests find it again through findChild().
    void add(const char *name, OrbVerticalDirection v, OrbHorizontalDirection h, QPoint at)
    {
        auto *view = new OrbResizableWindowView(window);
        view->setObjectName(QString::fromLatin1(name));
        view->setVerticalDirection(v);
        view->setHorizontalDirection(h);
        view->setGeometry(QRect(at, QSize(12, 12)));
    }

    std::unique_ptr<QWidget> holder; // made once the Qt application exists
    // Not an owner: it points to the widget in holder, which also deletes the bar and the grips as
    // its children.
    QWidget *window = nullptr;
    OrbCustomWindowBar *bar = nullptr;
};

TEST_F(ChromeDragTest, DraggingGripsAndBarMovesTheFrame)
{
    // The drag is y-down, so a positive y lowers an edge. The top-right grip dragged by (200, 10)
    // asks for a width of 500, cut to 400, while the top edge moves from 100 to 110 and the height
    // shrinks to 190.
    struct Case {
        const char *name;
        const char *handle;
        QPoint drag; // Qt's y-down pixels
        QRect expected;
    } cases[] = {
        {"bottom-right 30 right and 20 down", "bottomRight", {30, 20}, {100, 100, 330, 220}},
        {"bottom-left right beyond the minimum width",
         "bottomLeft",
         {150, 0},
         {200, 100, 200, 200}},
        {"top-left up and out", "topLeft", {-50, -30}, {50, 70, 350, 230}},
        {"top-right beyond the maximum width", "topRight", {200, 10}, {100, 110, 400, 190}},
        {"bottom edge down beyond the maximum height", "bottom", {60, 250}, {100, 100, 300, 300}},
        {"bar moves without resizing", "bar", {40, -25}, {140, 75, 300, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the window moved or resized. Going back to the start also brings
        // the grips back to their places, because they follow the window's edges.
        window->setGeometry(100, 100, 300, 200);
        ASSERT_TRUE(
            spinUntil([&] { return window->geometry() == QRect(100, 100, 300, 200); }, 2000));
        auto *handle = window->findChild<QWidget *>(QString::fromLatin1(c.handle));
        ASSERT_NE(handle, nullptr);
        // Lies inside the 12 x 12 grips and also inside the bar, which is only 10 high.
        const QPoint grab(5, 5);
        QTest::mousePress(handle, Qt::LeftButton, {}, grab);
        QTest::mouseMove(handle, grab + c.drag);
        // The point is relative to the handle, which travels with the window. Once the frame has
        // moved, the same local point lies elsewhere on the screen, yet the expected geometry
        // counts the drag only once.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + c.drag);
        EXPECT_TRUE(spinUntil([&] { return window->geometry() == c.expected; }, 2000))
            << "geometry " << window->geometry().x() << "," << window->geometry().y() << " "
            << window->geometry().width() << "x" << window->geometry().height();
    }
    // The grips followed the resized window's corners.
    window->setGeometry(100, 100, 300, 200);
    auto *grip = window->findChild<QWidget *>(QStringLiteral("bottomRight"));
    // From (5, 5) to (35, 25) is the same drag of 30 right and 20 down as in the first case.
    QTest::mousePress(grip, Qt::LeftButton, {}, {5, 5});
    QTest::mouseMove(grip, {35, 25});
    QTest::mouseRelease(grip, Qt::LeftButton, {}, {35, 25});
    ASSERT_TRUE(spinUntil([&] { return window->size() == QSize(330, 220); }, 2000));
    // The grip keeps touching both edges: 330 - 12 = 318 and 220 - 12 = 208.
    EXPECT_EQ(grip->pos(), QPoint(318, 208));
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("topLeft"))->pos(), QPoint(0, 0));
}

TEST_F(ChromeDragTest, BarTakesItsPictureAndNeverHoldsTheWindowWide)
{
    EXPECT_EQ(bar->myWindow(), window);
    ASSERT_FALSE(bar->pixmap().isNull());
    EXPECT_EQ(bar->pixmap().deviceIndependentSize(), QSizeF(16, 10));
    EXPECT_EQ(bar->frameShape(), QFrame::NoFrame);
    // With a zero hint a layout may shrink the bar below its 16 x 10 picture, so the picture never
    // sets a lower limit for the window.
    EXPECT_EQ(bar->minimumSizeHint(), QSize(0, 0));
}

} // namespace
