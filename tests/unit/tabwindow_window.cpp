// SPDX-License-Identifier: MIT
#include "interface/OrbTabToolbarWindow.h"
#include "interface/OrbTabToolbarWindowItem.h"
#include "support/QtTestApp.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ends the capture begun by CaptureStderr() and returns its text. It works once per capture, so a
// test with several checks has to keep the result.
QString captured()
{
    return QString::fromStdString(testing::internal::GetCapturedStderr());
}

// A plain filled square is enough to make an icon that is not null, in contrast to QIcon().
QIcon colourIcon(Qt::GlobalColor colour)
{
    QPixmap p(32, 32);
    p.fill(colour);
    return QIcon(p);
}

// Describes one page for PagesDelegate. The icon flag comes last and defaults to true, so most
// pages are written as label, width and height; false gives the page a null icon.
struct PageShape {
    QString label;
    int width;
    int height;
    bool icon = true;
};

// Gives the window pages of the given sizes and writes down its callbacks.
class PagesDelegate : public OrbTabToolbarWindowDelegate
{
public:
    // With answers set to false the delegate returns no description at all, which is not the same
    // as an empty list of pages.
    explicit PagesDelegate(std::vector<PageShape> shapes, bool answers = true)
        : shapes_(std::move(shapes)), answers_(answers)
    {
    }

    std::optional<QList<OrbTabToolbarWindowItem *>>
    tabToolbarDescriptionForWindow(OrbTabToolbarWindow *window) override
    {
        // The pages list grows with every call, so its indexes match the window's tabs only while
        // the description is asked for once. The first test checks that it is.
        ++descriptionCalls;
        if (!answers_)
            return std::nullopt;
        QList<OrbTabToolbarWindowItem *> items;
        for (const PageShape &s : shapes_) {
            auto *page = new QWidget;
            page->setObjectName(s.label);
            // The item takes the page's size when it is made, so the resize has to come before.
            page->resize(s.width, s.height);
            pages.append(page);
            items << OrbTabToolbarWindowItem::tabToolBarItemWithLabel(
                s.label, s.icon ? colourIcon(Qt::red) : QIcon(), page);
        }
        Q_UNUSED(window);
        return items;
    }
    void willDisplayTabWithLabel(const QString &label, OrbTabToolbarWindow *window) override
    {
        // The window has its new size before the page goes in.
        calls << label;
        sizeAtCall << window->geometry().size();
        pageInAtCall << (window->centralWidget() == pages.value(int(calls.size()) - 1));
    }

    int descriptionCalls = 0;
    // This list and the two below it grow together, one entry per callback, so their last entries
    // belong to the same switch.
    QStringList calls;
    QList<QSize> sizeAtCall;
    QList<bool> pageInAtCall;
    // In tab order, not in the order shown: pages.at(i) belongs to the window's tab i. The
    // pointers let tests compare the central widget with the page they expect.
    QList<QWidget *> pages;

private:
    std::vector<PageShape> shapes_;
    bool answers_;
};

// Fixture that turns the general UI effect off, so that a switch of pages is finished when the
// call returns. The animation test turns it on for itself.
class TabWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        // The setting belongs to the whole application, so the old value is kept and put back
        // after each test.
        savedEffects_ = QApplication::isEffectEnabled(Qt::UI_General);
        QApplication::setEffectEnabled(Qt::UI_General, false);
    }
    void TearDown() override { QApplication::setEffectEnabled(Qt::UI_General, savedEffects_); }

    // All widths and heights differ, so a window sized for the wrong page cannot pass.
    static std::vector<PageShape> threePages()
    {
        return {{QStringLiteral("General"), 400, 200},
                {QStringLiteral("Timers"), 450, 300},
                {QStringLiteral("Keys"), 380, 250}};
    }

    bool savedEffects_ = true;
};

TEST_F(TabWindow, FirstPageShownAndSelectedAfterLoading)
{
    PagesDelegate d(threePages());
    // The constructor already asks the delegate for its pages and shows the first one. The
    // delegate is declared before the window and so outlives it.
    OrbTabToolbarWindow w(QStringLiteral("Preferences: "), &d);

    EXPECT_EQ(d.descriptionCalls, 1);
    ASSERT_NE(w.tabToolBar(), nullptr);
    EXPECT_EQ(w.tabToolBar()->objectName(), QStringLiteral("OrbTabToolbar"));
    EXPECT_EQ(w.tabToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The identifiers are the labels themselves, in the order the delegate gave them.
    EXPECT_EQ(
        w.toolbarDefaultItemIdentifiers(),
        (QStringList{QStringLiteral("General"), QStringLiteral("Timers"), QStringLiteral("Keys")}));
    EXPECT_EQ(w.toolbarSelectableItemIdentifiers(), w.toolbarDefaultItemIdentifiers());
    EXPECT_EQ(w.centralWidget(), d.pages.at(0));
    EXPECT_EQ(w.nameTabSelected(), w.infoTabs().at(0));
    EXPECT_TRUE(w.infoTabs().at(0)->isChecked());
    EXPECT_FALSE(w.infoTabs().at(1)->isChecked());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Preferences: General"));
    EXPECT_EQ(d.calls, QStringList{QStringLiteral("General")});
    // A height of 0 would make the size check below pass even if the toolbar were left out of the
    // sum.
    EXPECT_GT(OrbTabToolbarWindow::toolbarHeightForWindow(&w), 0);
    EXPECT_EQ(w.geometry().size(),
              QSize(400, 200 + OrbTabToolbarWindow::toolbarHeightForWindow(&w)));
}

// The window follows the page: width and height of the page plus the
// toolbar, top edge in place, the delegate told once the size is right and
// before the page is in, the title prefix followed by the label.
TEST_F(TabWindow, SwitchingByToolbarAndKeyboardResizesToThePage)
{
    // The four ways to choose a page. Each must give the same result, so one set of checks serves
    // them all.
    enum class How { Trigger, ButtonClick, Shortcut, IndexCall };
    struct Case {
        const char *name;
        How how;
    };
    const Case cases[] = {{"toolbar action", How::Trigger},
                          {"click on the button", How::ButtonClick},
                          {"Ctrl+digit", How::Shortcut},
                          {"by index", How::IndexCall}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PagesDelegate d(threePages());
        OrbTabToolbarWindow w(QStringLiteral("Prefs "), &d);
        w.move(100, 150);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // Measured once the window is shown, and then used in every expected size: page 1 gives
        // 450 by 300 + bar.
        const int bar = OrbTabToolbarWindow::toolbarHeightForWindow(&w);
        const int top = w.geometry().top();

        // The window starts on page 0 and every step names a page other than the one shown, since
        // choosing the current page does nothing. Page 2 comes twice to show that a page survives
        // being replaced; QMainWindow by itself would delete the old central widget.
        for (int index : {1, 2, 0, 2}) {
            SCOPED_TRACE(index);
            OrbTabToolbarWindowItem *item = w.infoTabs().at(index);
            switch (c.how) {
            case How::Trigger:
                item->trigger();
                break;
            case How::ButtonClick:
                // The toolbar makes one button per action, and the click has to go to that button.
                QTest::mouseClick(w.tabToolBar()->widgetForAction(item), Qt::LeftButton);
                break;
            case How::Shortcut:
                // The digit counts from 1: index 2 gives Key_3, so Ctrl+3 chooses the third page.
                QTest::keyClick(&w, Qt::Key(Qt::Key_1 + index), Qt::ControlModifier);
                break;
            case How::IndexCall:
                w.enableTabAtIndex(index);
                break;
            }
            const PageShape page = threePages().at(size_t(index));
            EXPECT_EQ(w.centralWidget(), d.pages.at(index));
            EXPECT_TRUE(item->isChecked());
            EXPECT_EQ(w.geometry().size(), QSize(page.width, page.height + bar));
            // Growing or shrinking must happen at the bottom edge, even after several switches in
            // a row.
            EXPECT_EQ(w.geometry().top(), top);
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Prefs ") + page.label);
            ASSERT_FALSE(d.calls.isEmpty());
            EXPECT_EQ(d.calls.last(), page.label);
            // The size noted inside the callback equals the final one, so the delegate was told
            // after the resize.
            EXPECT_EQ(d.sizeAtCall.last(), w.geometry().size());
            EXPECT_FALSE(d.pageInAtCall.last());
            // The main window's layout gives the page exactly its size.
            QApplication::processEvents();
            EXPECT_EQ(d.pages.at(index)->size(), QSize(page.width, page.height));
        }
        // One call for the page shown at loading and one for each of the four switches.
        EXPECT_EQ(d.calls.size(), 5);
    }
}

TEST_F(TabWindow, ChoosingThePageOnShowDoesNothing)
{
    PagesDelegate d(threePages());
    OrbTabToolbarWindow w(QString(), &d);
    // Moves off the first page, so the test covers a page the user chose and not just the initial
    // one.
    w.infoTabs().at(1)->trigger();
    const QRect before = w.geometry();
    const QStringList callsBefore = d.calls;
    w.resize(500, 500); // a size the page does not have: it must stay
    w.infoTabs().at(1)->trigger();
    w.enableTabAtIndex(1);
    // Neither the action nor the index call may tell the delegate again or put the size back to
    // the page's.
    EXPECT_EQ(d.calls, callsBefore);
    EXPECT_EQ(w.geometry().size(), QSize(500, 500));
    // Makes sure the resize to 500 by 500 really changed something; otherwise the check above
    // would prove nothing.
    EXPECT_NE(before.size(), QSize(500, 500));
}

// Nothing is put between prefix and label, so any space or colon has to be part of the prefix.
TEST_F(TabWindow, TitleIsPrefixAndLabelOrTheLabelAlone)
{
    struct Case {
        const char *name;
        QString prefix;
        QString expected;
    };
    const Case cases[] = {{"prefix", QStringLiteral("Marvane"), QStringLiteral("MarvaneTimers")},
                          {"empty prefix", QString(), QStringLiteral("Timers")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PagesDelegate d(threePages());
        OrbTabToolbarWindow w(c.prefix, &d);
        EXPECT_EQ(w.titlePrefix(), c.prefix);
        w.enableTabAtIndex(1);
        EXPECT_EQ(w.windowTitle(), c.expected);
    }
}

TEST_F(TabWindow, MissingDescriptionIconOrIndexIsLogged)
{
    {
        SCOPED_TRACE("no description");
        PagesDelegate d({}, false);
        // Started before the window is made, because the message is written during construction.
        testing::internal::CaptureStderr();
        OrbTabToolbarWindow w(QStringLiteral("T"), &d);
        EXPECT_TRUE(captured().contains(
            QStringLiteral("OrbFramework->OrbTabToolbarWindow->awakeFromNib: No Info about tab "
                           "was provided (infoTabs==nil)")));
        // Without a description there is no toolbar and no selected tab, and the title is the
        // prefix alone.
        EXPECT_EQ(w.tabToolBar(), nullptr);
        EXPECT_EQ(w.nameTabSelected(), nullptr);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("T"));
    }
    {
        SCOPED_TRACE("no delegate");
        testing::internal::CaptureStderr();
        // A missing delegate is reported like one that gives no description.
        OrbTabToolbarWindow w(QStringLiteral("T"), nullptr);
        EXPECT_TRUE(captured().contains(QStringLiteral("(infoTabs==nil)")));
    }
    {
        SCOPED_TRACE("page without icon, index out of range, unknown identifier");
        // Page B has no icon. With two pages, index 7 is out of range and no tab has the
        // identifier "C".
        PagesDelegate d({{QStringLiteral("A"), 300, 200}, {QStringLiteral("B"), 300, 220, false}});
        OrbTabToolbarWindow w(QString(), &d);
        // The cache key identifies a pixmap's content, so an equal key later means that the
        // picture was not replaced.
        const qint64 iconKey = w.iconOfTab()->pixmap().cacheKey();
        testing::internal::CaptureStderr();
        w.enableTabAtIndex(1);
        w.enableTabAtIndex(7);
        EXPECT_EQ(w.toolbarItemForItemIdentifier(QStringLiteral("C")), nullptr);
        // The text is fetched once and kept, since all three messages come from the same capture.
        const QString err = captured();
        EXPECT_TRUE(
            err.contains(QStringLiteral("OrbTabToolbarWindow: enableTabWithLabel: Icon for tab:B "
                                        "is null")));
        EXPECT_TRUE(
            err.contains(QStringLiteral("OrbTabToolbarWindow:enableTabAtIndex:7 return nil")));
        EXPECT_TRUE(err.contains(
            QStringLiteral("OrbTabToolbarWindow->toolbar:itemForItemIdentifier: not tab for id "
                           "found")));
        EXPECT_EQ(w.iconOfTab()->pixmap().cacheKey(), iconKey);
        // The missing icon does not stop page B from being shown, and the bad index after it
        // leaves B in place.
        EXPECT_EQ(w.centralWidget(), d.pages.at(1));
    }
}

// With animations on, the in-between view shows the coming page's label
// while the window grows; it ends at the page's size and only then shows
// the page and tells the delegate.
TEST_F(TabWindow, AnimatedResizeEndsAtThePageSize)
{
    for (bool nothing : {false, true}) {
        SCOPED_TRACE(nothing ? "empty view between" : "icon and label between");
        PagesDelegate d(threePages());
        OrbTabToolbarWindow w(QString(), &d);
        // With true the view shown during the resize stays empty, so its label is not checked
        // below.
        w.setShowNothingInBetween(nothing);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Turned on only now, so that the first page was loaded without an animation and the
        // counts start from a settled window.
        QApplication::setEffectEnabled(Qt::UI_General, true);
        const int bar = OrbTabToolbarWindow::toolbarHeightForWindow(&w);
        const int top = w.geometry().top();

        w.infoTabs().at(1)->trigger();
        // The trigger returns while the resize is still running, so the state in between can be
        // looked at right away.
        EXPECT_TRUE(w.isResizing());
        EXPECT_EQ(w.centralWidget(), w.inBetweenView());
        if (!nothing) {
            EXPECT_EQ(w.labelOfTab()->text(), QStringLiteral("Timers"));
        }
        // Still just the call from loading: the delegate hears of the new page only at the end.
        EXPECT_EQ(d.calls.size(), 1);
        // Ten times the normal duration leaves room for a slow machine; the wait ends as soon as
        // the resize does.
        ASSERT_TRUE(spinUntil([&] { return !w.isResizing(); },
                              OrbTabToolbarWindow::kResizeMilliseconds * 10));
        EXPECT_EQ(w.geometry().size(), QSize(450, 300 + bar));
        EXPECT_EQ(w.geometry().top(), top);
        EXPECT_EQ(w.centralWidget(), d.pages.at(1));
        EXPECT_EQ(d.calls.last(), QStringLiteral("Timers"));
        EXPECT_EQ(d.sizeAtCall.last(), QSize(450, 300 + bar));

        // A switch in the middle of a resize ends at the later page.
        w.infoTabs().at(2)->trigger();
        // A third of the duration lets the resize towards "Keys" begin but not finish before the
        // next choice.
        spinEventLoop(OrbTabToolbarWindow::kResizeMilliseconds / 3);
        w.infoTabs().at(0)->trigger();
        ASSERT_TRUE(spinUntil([&] { return !w.isResizing(); },
                              OrbTabToolbarWindow::kResizeMilliseconds * 10));
        // Waits one more full duration, so that anything left over from the abandoned resize would
        // have time to show up.
        spinEventLoop(OrbTabToolbarWindow::kResizeMilliseconds);
        EXPECT_EQ(w.geometry().size(), QSize(400, 200 + bar));
        EXPECT_EQ(w.centralWidget(), d.pages.at(0));
        EXPECT_EQ(d.calls.last(), QStringLiteral("General"));
        // The page given up on the way must never be announced to the delegate.
        EXPECT_FALSE(d.calls.contains(QStringLiteral("Keys")));
        // The next round makes a new window, which should again load its first page without an
        // animation.
        QApplication::setEffectEnabled(Qt::UI_General, false);
    }
}

TEST_F(TabWindow, KeyboardReachesTheButtonsAndEscapeCloses)
{
    PagesDelegate d(threePages());
    OrbTabToolbarWindow w(QString(), &d);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (OrbTabToolbarWindowItem *item : w.infoTabs()) {
        QWidget *button = w.tabToolBar()->widgetForAction(item);
        ASSERT_NE(button, nullptr);
        // TabFocus is one bit of the policy, so a button that also takes focus by click passes
        // too.
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
    }
    // Tab walks from one button to the next.
    QWidget *first = w.tabToolBar()->widgetForAction(w.infoTabs().at(0));
    first->setFocus();
    // Sent to whichever widget has the focus, as a real key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.tabToolBar()->widgetForAction(w.infoTabs().at(1)));
    // Space on a focused button chooses its page.
    QWidget *third = w.tabToolBar()->widgetForAction(w.infoTabs().at(2));
    third->setFocus();
    // Page 2 was not shown before, so finding it in the window proves that the key pressed the
    // button.
    QTest::keyClick(third, Qt::Key_Space);
    EXPECT_EQ(w.centralWidget(), d.pages.at(2));

    // Goes to the window itself. The window is a local object, so closing may only hide it.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// An item copies its page's frame when it is made and does not follow the page afterwards.
TEST(TabWindowItem, ItemCarriesLabelIconAndPageFrame)
{
    ensureQtApplication();
    struct Case {
        const char *name;
        bool resized;
    };
    for (const Case &c : {Case{"resized page", true}, Case{"page sized by its layout", false}}) {
        SCOPED_TRACE(c.name);
        QWidget page;
        auto *label = new QLabel(QStringLiteral("some text"), &page);
        label->move(0, 0);
        page.setMinimumSize(120, 90);
        if (c.resized)
            page.resize(333, 222);
        OrbTabToolbarWindowItem item(QStringLiteral("Label"), colourIcon(Qt::blue), &page);
        EXPECT_EQ(item.itemIdentifier(), QStringLiteral("Label"));
        EXPECT_EQ(item.label(), QStringLiteral("Label"));
        EXPECT_FALSE(item.icon().isNull());
        EXPECT_EQ(item.tabView(), &page);
        // The recorded size depends on the page's history: 333 by 222 for the page resized above,
        // the size hint for one that was never resized.
        EXPECT_EQ(item.tabViewFrame().size(), c.resized ? QSize(333, 222) : page.sizeHint());
        // Resizing the page later does not change the recorded frame.
        const QRect recorded = item.tabViewFrame();
        // A size that differs from both recorded ones, so a frame read from the page again would
        // fail the check.
        page.resize(50, 50);
        EXPECT_EQ(item.tabViewFrame(), recorded);
    }
    // An item made without arguments has no page, an empty label and a null frame.
    OrbTabToolbarWindowItem empty;
    EXPECT_EQ(empty.tabView(), nullptr);
    EXPECT_TRUE(empty.label().isEmpty());
    EXPECT_TRUE(empty.tabViewFrame().isNull());
}

} // namespace
