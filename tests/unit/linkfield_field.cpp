// SPDX-License-Identifier: MIT
#include "interface/OrbLinkTextField.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/UrlCatcher.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Drives a clickable link label with synthetic mouse, keyboard and menu input and checks what it
// opens, copies, logs and draws. URLs go through QDesktopServices, whose handlers are pointed at a
// UrlCatcher for these schemes, so opening one adds to catcher.opened and starts no program. The
// handlers and the clipboard belong to the whole process: SetUp installs the handlers and empties
// the clipboard, and TearDown takes the handlers away. Tests that loop over cases empty the
// catcher or the clipboard again for each row.
const char *const kSchemes[] = {"http",        "https",      "mailto", "file",
                                "marvane-app", "javascript", "data"};

class LinkFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        // Schemes the field must refuse are registered as well. A refused URL that got through
        // would then show up in the catcher instead of going to the desktop.
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        QGuiApplication::clipboard()->clear();
    }
    // QDesktopServices would keep calling into the catcher, which is destroyed along with the
    // fixture, so the handlers have to go before that. TearDown runs while the members still
    // exist.
    void TearDown() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // Sends the event straight to the field, so the test needs neither a visible window nor a real
    // pointer. sendEvent() returns only after the field has handled it, so its look can be checked
    // at once.
    static void enter(OrbLinkTextField &f)
    {
        QEnterEvent e(QPointF(2, 2), f.mapToGlobal(QPointF(2, 2)), f.mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(&f, &e);
    }
    static void leave(OrbLinkTextField &f)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&f, &e);
    }
    // A move is not caused by a button, hence NoButton as its cause; the LeftButton in the set of
    // held buttons is what makes it a drag. The position may lie outside the field.
    static void dragTo(OrbLinkTextField &f, QPoint pos)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(pos), f.mapToGlobal(QPointF(pos)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &e);
    }

    UrlCatcher catcher;
};

TEST_F(LinkFieldTest, OpensOnlyWebAndMailLinks)
{
    struct Case {
        const char *name;
        QString url, text;
        QString opened; // empty: nothing may reach any handler
    };
    // Having the right scheme is not enough, since "http:" without a host is refused. Text is not
    // completed either: "brindlemoor.example" gets no scheme added and opens nothing.
    const Case cases[] = {
        {"http URL", "http://brindlemoor.example/marvane", "Home",
         "http://brindlemoor.example/marvane"},
        {"https URL", "https://brindlemoor.example/", "Home", "https://brindlemoor.example/"},
        {"mailto URL", "mailto:feedback@brindlemoor.example", "Mail us",
         "mailto:feedback@brindlemoor.example"},
        {"no URL, the text is a link", "", "https://brindlemoor.example/help",
         "https://brindlemoor.example/help"},
        {"refused URL, the text is a link", "file:///etc/passwd", "https://brindlemoor.example/",
         "https://brindlemoor.example/"},
        {"file URL", "file:///etc/passwd", "Settings", ""},
        {"custom scheme", "marvane-app://run?cmd=rm", "Run", ""},
        {"javascript", "javascript:alert(1)", "Click", ""},
        {"data", "data:text/html,<b>hi</b>", "Click", ""},
        {"file path as text", "", "file:///home/user/.bashrc", ""},
        {"nothing at all", "", "", ""},
        {"text without a scheme", "", "brindlemoor.example", ""},
        {"http without a host", "http:", "Home", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The catcher is shared by all rows, so an earlier row's URL would spoil the counts below.
        catcher.opened.clear();
        OrbLinkTextField field;
        field.setText(c.text);
        field.setURL(QUrl(c.url));
        // Capturing starts just before the call, so the log holds only what goToURL() prints.
        CapturedOutput out;
        field.goToURL();
        const QByteArray log = out.err();
        // Each row ends in one of two ways: nothing opened and exactly one log message, or one URL
        // opened and an empty log.
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(catcher.opened.isEmpty())
                << catcher.opened.value(0).toString().toStdString();
            EXPECT_EQ(log.count("OrbLinkTextField->goToURL: unable to open URL (URL is '"), 1)
                << log.toStdString();
            // The message gives the field's URL in encoded form, or "(null)" when there is none,
            // so the expected text is encoded in the same way. It names the URL even when the text
            // was tried as well.
            const QByteArray named =
                c.url.isEmpty() ? QByteArray("(null)") : QUrl(c.url).toEncoded();
            EXPECT_TRUE(log.contains("(URL is '" + named + "')")) << log.toStdString();
        } else {
            // first() needs a list that is not empty, so a wrong count ends the test here.
            ASSERT_EQ(catcher.opened.size(), 1);
            EXPECT_EQ(catcher.opened.first(), QUrl(c.opened));
            EXPECT_TRUE(log.isEmpty()) << log.toStdString();
        }
    }
}

// A click counts on release, and only if the pointer is inside the field at that moment. A
// connected clicked signal replaces the opening of the URL: the signal is emitted with the field
// as its argument and the catcher stays empty.
TEST_F(LinkFieldTest, ClickOpensOrSendsTheAction)
{
    struct Case {
        const char *name;
        bool connected;
        bool dragOut, dragBack;
        int emitted;
        int opened;
    };
    const Case cases[] = {
        {"click without action opens the URL", false, false, false, 0, 1},
        {"click with an action sends it and opens nothing", true, false, false, 1, 0},
        {"dragged out and released: nothing", false, true, false, 0, 0},
        {"dragged out with an action: nothing", true, true, false, 0, 0},
        {"dragged out and back in: a click", false, true, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        catcher.opened.clear();
        OrbLinkTextField field;
        field.setText(QStringLiteral("Home page"));
        field.setURL(QUrl(QStringLiteral("https://brindlemoor.example/")));
        // The size makes the drag positions meaningful: (5, 5) and (6, 6) lie inside 120 by 24,
        // and x = 300 lies outside.
        field.resize(120, 24);
        int sent = 0;
        OrbLinkTextField *sender = nullptr;
        // The signal is connected only in some rows, because the connection itself decides between
        // sending the action and opening the URL.
        if (c.connected)
            QObject::connect(&field, &OrbLinkTextField::clicked, [&](OrbLinkTextField *f) {
                ++sent;
                sender = f;
            });

        enter(field);
        EXPECT_EQ(field.currentLook(), OrbLinkTextField::Look::MouseOver);
        QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(field.currentLook(), OrbLinkTextField::Look::MouseDown);
        QPoint releaseAt(5, 5);
        if (c.dragOut) {
            dragTo(field, QPoint(300, 5));
            // While the button is held, the look follows the pointer: Normal outside, and
            // MouseDown again once it comes back in.
            EXPECT_EQ(field.currentLook(), OrbLinkTextField::Look::Normal);
            releaseAt = QPoint(300, 5);
        }
        if (c.dragBack) {
            dragTo(field, QPoint(6, 6));
            EXPECT_EQ(field.currentLook(), OrbLinkTextField::Look::MouseDown);
            releaseAt = QPoint(6, 6);
        }
        // The release happens where the last drag ended, since that position decides whether it is
        // a click.
        QTest::mouseRelease(&field, Qt::LeftButton, {}, releaseAt);
        // The look goes back to Normal on release, not to MouseOver, even when the pointer is
        // still inside. The leave event below then has nothing left to change.
        EXPECT_EQ(field.currentLook(), OrbLinkTextField::Look::Normal);
        EXPECT_EQ(sent, c.emitted);
        if (c.emitted) {
            EXPECT_EQ(sender, &field);
        }
        EXPECT_EQ(catcher.opened.size(), c.opened);
        leave(field);
        EXPECT_EQ(field.currentLook(), OrbLinkTextField::Look::Normal);
    }
}

TEST_F(LinkFieldTest, KeyboardReachesAndOpensTheLink)
{
    OrbLinkTextField field;
    field.setText(QStringLiteral("Home page"));
    field.setURL(QUrl(QStringLiteral("https://brindlemoor.example/")));
    // The policy is a set of flags, so this asks only that Tab can reach the field and leaves
    // other ways of getting focus open.
    EXPECT_TRUE(field.focusPolicy() & Qt::TabFocus);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        catcher.opened.clear();
        QTest::keyClick(&field, key);
        // keyClick() sends a press and a release; together they must open the link once, not
        // twice.
        EXPECT_EQ(catcher.opened.size(), 1) << "key " << key;
    }
    catcher.opened.clear();
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(catcher.opened.isEmpty());
}

// A URL is copied when it is longer than 5 characters, otherwise the text is. The scheme plays no
// part, so a link that goToURL() refuses can still be copied. With a short URL and no text,
// nothing is put on the clipboard.
TEST_F(LinkFieldTest, CopiesTheLinkOrTheText)
{
    struct Case {
        const char *name;
        QString url, text, copied; // copied empty: the clipboard stays empty
    };
    const Case cases[] = {
        {"a URL is copied as such", "https://brindlemoor.example/a", "Home",
         "https://brindlemoor.example/a"},
        {"a refused scheme is still just text to copy", "file:///tmp/x", "Home", "file:///tmp/x"},
        {"no URL: the text", "", "brindlemoor.example", "brindlemoor.example"},
        {"a URL of 5 characters: the text", "a:b/c", "Home page", "Home page"},
        {"a URL of 6 characters: the URL", "a:b/cd", "Home page", "a:b/cd"},
        {"short URL and no text: nothing", "a:b", "", ""},
        {"nothing at all", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Without this, a row that copies nothing would find the text of the row before it.
        clipboard->clear();
        OrbLinkTextField field;
        field.setText(c.text);
        field.setURL(QUrl(c.url));
        field.copyURL();
        EXPECT_EQ(clipboard->text(), c.copied);
    }
}

TEST_F(LinkFieldTest, MenuCopiesAndOpens)
{
    OrbLinkTextField field;
    field.setText(QStringLiteral("Home page"));
    field.setURL(QUrl(QStringLiteral("https://brindlemoor.example/menu")));
    ASSERT_NE(field.contextualMenu(), nullptr);
    const QList<QAction *> items = field.contextualMenu()->actions();
    // The items are used by index below, copy first and open second, so a menu of another length
    // has to end the test.
    ASSERT_EQ(items.size(), 2);
    for (QAction *item : items) {
        EXPECT_FALSE(item->text().isEmpty());
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    EXPECT_NE(items[0]->text(), QStringLiteral("copyURL")) << "a bare key, not a title";

    // trigger() runs the action before it returns. The catcher is checked between the two triggers
    // to show that copying opens nothing.
    items[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("https://brindlemoor.example/menu"));
    EXPECT_TRUE(catcher.opened.isEmpty());
    items[1]->trigger();
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl(QStringLiteral("https://brindlemoor.example/menu")));
}

// The settings map onto three looks. The underline setting counts only for Normal, while MouseOver
// and MouseDown share the other one. Each of these two has its own colour, and an invalid colour
// falls back to the palette's text colour.
TEST_F(LinkFieldTest, LooksFollowTheSettings)
{
    using Look = OrbLinkTextField::Look;
    OrbLinkTextField field;
    // Read before any colour is set, as the value that Normal and the fallbacks are compared with.
    const QColor text = field.palette().color(QPalette::WindowText);
    // The defaults.
    EXPECT_TRUE(field.underline());
    EXPECT_TRUE(field.underlineWhenMouseIsOver());
    EXPECT_TRUE(field.usePointHandCursor());
    EXPECT_EQ(field.mouseOverColor(), QColor(Qt::red));
    EXPECT_TRUE(field.URL().isEmpty());

    struct Case {
        const char *name;
        bool underline, underlineOver;
        QColor over, down;
        QColor expectOver, expectDown; // invalid: the text colour
    };
    const Case cases[] = {
        {"underlined everywhere", true, true, Qt::red, Qt::darkYellow, Qt::red, Qt::darkYellow},
        {"underlined only under the pointer", false, true, Qt::blue, Qt::green, Qt::blue,
         Qt::green},
        {"underlined only at rest", true, false, Qt::blue, Qt::green, Qt::blue, Qt::green},
        {"no colours of their own", false, false, QColor(), QColor(), QColor(), QColor()},
    };
    // One field serves all rows; since each row sets all four settings, nothing carries over from
    // the row before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field.setUnderline(c.underline);
        field.setUnderlineWhenMouseIsOver(c.underlineOver);
        field.setMouseOverColor(c.over);
        field.setMouseDownColor(c.down);
        EXPECT_EQ(field.underlineForLook(Look::Normal), c.underline);
        EXPECT_EQ(field.underlineForLook(Look::MouseOver), c.underlineOver);
        EXPECT_EQ(field.underlineForLook(Look::MouseDown), c.underlineOver);
        EXPECT_EQ(field.colorForLook(Look::Normal), text);
        EXPECT_EQ(field.colorForLook(Look::MouseOver),
                  c.expectOver.isValid() ? c.expectOver : text);
        EXPECT_EQ(field.colorForLook(Look::MouseDown),
                  c.expectDown.isValid() ? c.expectDown : text);
    }
    // The settings are plain properties, as a .ui file sets them.
    EXPECT_TRUE(field.setProperty("URL", QUrl(QStringLiteral("https://brindlemoor.example/"))));
    // setProperty() returns true only for a property the class declares, so a misspelt or dropped
    // declaration fails here instead of quietly creating a dynamic property.
    EXPECT_TRUE(field.setProperty("mouseOverColor", QColor(Qt::magenta)));
    EXPECT_EQ(field.URL(), QUrl(QStringLiteral("https://brindlemoor.example/")));
    EXPECT_EQ(field.mouseOverColor(), QColor(Qt::magenta));
}

// What the field draws under the pointer: the mouse-over colour, and the text
// as characters (markup is not read).
TEST_F(LinkFieldTest, DrawsPlainTextInTheLookColour)
{
    OrbLinkTextField field;
    field.setMouseOverColor(QColor(255, 0, 0));
    field.setText(QStringLiteral("<b>Bold</b>"));
    // The field takes the size its text asks for, so the whole text is drawn when the image is
    // taken.
    field.resize(field.sizeHint());
    EXPECT_EQ(field.text(), QStringLiteral("<b>Bold</b>"));
    EXPECT_EQ(field.textFormat(), Qt::PlainText);
    // If the tags were read as markup, they would take no room and this width would be that of the
    // word alone.
    const int markupWidth = field.sizeHint().width();
    field.setText(QStringLiteral("Bold"));
    EXPECT_GT(markupWidth, field.sizeHint().width()) << "the tags take room: they are shown";

    field.setText(QStringLiteral("<b>Bold</b>"));
    field.resize(field.sizeHint());
    // grab() renders the field without showing it. Only pixels of exactly the given colour count;
    // smoothed letter edges have mixed colours, so the tests ask for more than none and not for a
    // set number.
    const auto count = [&](QColor color) {
        const QImage img = field.grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor(img.pixel(x, y)) == color;
        return n;
    };
    EXPECT_EQ(count(QColor(255, 0, 0)), 0) << "at rest the text colour";
    enter(field);
    EXPECT_GT(count(QColor(255, 0, 0)), 0) << "under the pointer the mouse-over colour";
    leave(field);
    EXPECT_EQ(count(QColor(255, 0, 0)), 0);
}

TEST_F(LinkFieldTest, PointingHandOnlyWhenAsked)
{
    QWidget window;
    window.setCursor(Qt::CrossCursor); // what the field shows when it sets none
    struct Case {
        const char *name;
        bool pointHand;
        Qt::CursorShape shape;
    };
    for (const Case &c : {Case{"pointing hand", true, Qt::PointingHandCursor},
                          Case{"the window's cursor", false, Qt::CrossCursor}}) {
        SCOPED_TRACE(c.name);
        // As a child without a cursor of its own, the field takes the window's, which makes "none
        // set" visible as a cross.
        OrbLinkTextField field(&window);
        field.setUsePointHandCursor(c.pointHand);
        EXPECT_EQ(field.cursor().shape(), c.shape);
        // Entering and leaving must not touch the cursor; it depends on the setting alone.
        enter(field);
        EXPECT_EQ(field.cursor().shape(), c.shape);
        leave(field);
        EXPECT_EQ(field.cursor().shape(), c.shape);
        // Switched over after construction, as a .ui file does.
        field.setUsePointHandCursor(!c.pointHand);
        // Switching the setting off has to remove the field's cursor, not put an arrow there, or
        // the window's cross would not come through again.
        EXPECT_EQ(field.cursor().shape(), c.pointHand ? Qt::CrossCursor : Qt::PointingHandCursor);
    }
}

// The description is compared down to its tabs and line ends, so a change of layout fails here.
// Booleans print as 1 or 0.
TEST_F(LinkFieldTest, DescriptionNamesTheSettings)
{
    OrbLinkTextField field;
    field.setText(QStringLiteral("Home"));
    field.setURL(QUrl(QStringLiteral("https://brindlemoor.example/")));
    // Only this underline is switched off while the one for the pointer keeps its default, so the
    // two lines below must read 0 and 1 and cannot be mixed up.
    field.setUnderline(false);
    const QString d = field.description();
    // The check ends at the colon, so whatever the base class says about itself after it is left
    // open.
    EXPECT_TRUE(d.startsWith(QStringLiteral("OrbLinkTextField\n{\n\t\tSUPER\t\t\t\t:")));
    EXPECT_TRUE(d.contains(QStringLiteral("\t\ttitle\t\t\t\t:Home\n")));
    EXPECT_TRUE(d.contains(QStringLiteral("\t\tURL\t\t\t\t\t:https://brindlemoor.example/\n")));
    EXPECT_TRUE(d.contains(QStringLiteral("\t\tusePointHandCursor\t\t:1\n")));
    EXPECT_TRUE(d.contains(QStringLiteral("\t\tWhenMouseIsNOTOver\t\t:0\n")));
    EXPECT_TRUE(d.endsWith(QStringLiteral("\t\tWhenMouseIsOver\t\t:1\n}\n")));
}

} // namespace
