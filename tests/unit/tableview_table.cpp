// SPDX-License-Identifier: MIT
#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"
#include "support/QtTestApp.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records what the table hands over, and the selection at that moment.
class KeyDelegate : public QObject
{
    Q_OBJECT
public:
    // One key press as the delegate saw it. selectedRow is read inside the call, so it shows
    // whether the table had moved the selection before it told the delegate.
    struct Call {
        int key;
        int selectedRow;
        OrbImprovedTableView *table;
    };
    QList<Call> calls;

    // KeyDelegate derives from nothing but QObject, so the table can reach this method only
    // through the meta-object. That is why it is Q_INVOKABLE and why its name and parameter types
    // must stay as they are.
    Q_INVOKABLE void keyDown(QKeyEvent *event, OrbImprovedTableView *forTableView)
    {
        // The key code is copied out because the event does not outlive its delivery.
        calls.append({event->key(), forTableView->selectedRow(), forTableView});
    }
};

// Answers red for row 1 and no colour for every other row.
class StripeSource : public QObject
{
    Q_OBJECT
public:
    // Rows in the order the table asked for them, with repeats, since each repaint may ask again.
    QList<int> asked;
    Q_INVOKABLE QColor tableViewStripeColorForRow(OrbImprovedTableView *, int row)
    {
        asked.append(row);
        // A default QColor is invalid, which stands for "no colour"; the painting test expects
        // such rows to come out white.
        return row == 1 ? QColor(Qt::red) : QColor();
    }
};

// Fixture with one table on a two-column model and a delegate that records keys. The members are
// built in the order they are declared: the application object first, then the model, then the
// table that shows it. The model therefore also outlives the table. Tests call fill() to get rows
// and press() to send keys.
class TableViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        table.setModel(&model);
        table.verticalHeader()->hide();
        table.verticalHeader()->setMinimumSectionSize(1);
        // The minimum is the smallest height the header allows and by default follows the font, so
        // it is lowered first. With 18 per row, row n starts at 18 * n and has its middle at 18 *
        // n + 9, which the painting and clicking tests rely on.
        table.verticalHeader()->setDefaultSectionSize(18);
        table.setDelegate(&delegate);
        // High enough to leave empty space under the data: row 8 would have its middle at y 153.
        table.resize(300, 200);
    }
    // Replaces the content but keeps the model object, so the table stays attached to it. The
    // model owns the items. Clearing resets the model, which also drops any selection.
    void fill(int rows)
    {
        model.clear();
        for (int r = 0; r < rows; ++r)
            model.appendRow({new QStandardItem(QString::number(r)), new QStandardItem("x")});
    }
    // The key event goes straight to the table, so it needs neither focus nor a visible window.
    void press(Qt::Key key) { QTest::keyClick(&table, key); }

    // The widgets below need the application object first.
    struct App {
        // Member constructors run before SetUp(), so the call there would come too late for the
        // table.
        App() { ensureQtApplication(); }
    } app;
    QStandardItemModel model;
    OrbImprovedTableView table;
    KeyDelegate delegate;
};

// The second argument of selectRow decides between adding to the selection (true) and replacing it
// (false).
TEST_F(TableViewTest, AlwaysTakesFocusAndSelectsRows)
{
    EXPECT_EQ(table.focusPolicy(), Qt::StrongFocus);
    fill(5);
    EXPECT_EQ(table.numberOfRows(), 5);
    // -1 means that no row is selected.
    EXPECT_EQ(table.selectedRow(), -1);
    table.selectRow(1, false);
    table.selectRow(3, true);
    EXPECT_TRUE(table.isRowSelected(1));
    EXPECT_TRUE(table.isRowSelected(3));
    EXPECT_EQ(table.selectedRow(), 3); // the last one selected
    table.selectRow(2, false);
    EXPECT_FALSE(table.isRowSelected(1));
    EXPECT_EQ(table.selectedRow(), 2);
}

TEST_F(TableViewTest, NavigationKeysMoveTheSelection)
{
    fill(5);
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // Start row, key, expected row; a start of -1 means nothing selected. From there Down and
    // Right enter at row 0 and End at row 4, while Up and Left stay at -1. Keys that do not
    // navigate leave row 2 alone.
    const Case cases[] = {
        {2, Qt::Key_Up, 1},     {2, Qt::Key_Left, 1},     {2, Qt::Key_Down, 3},
        {2, Qt::Key_Right, 3},  {2, Qt::Key_Home, 0},     {2, Qt::Key_End, 4},
        {2, Qt::Key_PageUp, 0}, {1, Qt::Key_PageDown, 4}, // the ends, not a page
        {0, Qt::Key_Up, 0},     {0, Qt::Key_Left, 0},     {4, Qt::Key_Down, 4},
        {4, Qt::Key_Right, 4},  {-1, Qt::Key_Down, 0},    {-1, Qt::Key_Right, 0},
        {-1, Qt::Key_Up, -1},   {-1, Qt::Key_Left, -1},   {-1, Qt::Key_End, 4},
        {2, Qt::Key_A, 2},      {2, Qt::Key_Return, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << c.key);
        table.clearSelection();
        // Clearing the selection leaves the current index where the last case put it. A start from
        // nothing must clear that too, or the move would begin at the old row.
        if (c.from >= 0)
            table.selectRow(c.from, false);
        else
            table.selectionModel()->clearCurrentIndex();
        press(c.key);
        EXPECT_EQ(table.selectedRow(), c.to);
        // Moves replace the selection.
        int selected = 0;
        // Each selected row adds 1, so a move that extended the selection instead of replacing it
        // would give 2.
        for (int r = 0; r < 5; ++r)
            selected += table.isRowSelected(r);
        EXPECT_EQ(selected, c.to >= 0 ? 1 : 0);
    }
}

// From row 2 the keys lead to 3, 2 and 0, and then Return and Enter leave the row at 0.
TEST_F(TableViewTest, EveryKeyReachesTheDelegateAfterTheMove)
{
    fill(5);
    table.selectRow(2, false);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_Return, Qt::Key_Enter})
        press(key);
    // Has to be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(delegate.calls.size(), 5);
    EXPECT_EQ(delegate.calls[0].key, Qt::Key_Down);
    EXPECT_EQ(delegate.calls[0].selectedRow, 3); // already moved
    EXPECT_EQ(delegate.calls[1].selectedRow, 2);
    EXPECT_EQ(delegate.calls[2].selectedRow, 0);
    EXPECT_EQ(delegate.calls[3].key, Qt::Key_Return);
    EXPECT_EQ(delegate.calls[4].key, Qt::Key_Enter);
    EXPECT_EQ(delegate.calls[0].table, &table);

    // A delegate without the hook, or none, is simply skipped.
    QObject plain;
    // The selection stands at row 0 after Home, so the two Down presses below end at 1 and 2.
    table.setDelegate(&plain);
    press(Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), 1);
    table.setDelegate(nullptr);
    press(Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), 2);
}

// The table keeps every key press for itself except the ones that move the
// focus: a keyboard user must be able to leave the list for the buttons.
TEST_F(TableViewTest, TabLeavesTheTable)
{
    fill(5);
    QWidget window;
    QPushButton before(QStringLiteral("before"), &window);
    // Owned by the window. The two buttons are locals declared after the window, so they are
    // destroyed first and take themselves out of it.
    auto *list = new OrbImprovedTableView(&window);
    list->setModel(&model);
    QPushButton after(QStringLiteral("after"), &window);
    QWidget::setTabOrder(&before, list);
    QWidget::setTabOrder(list, &after);
    window.show();
    window.activateWindow();
    // A widget has keyboard focus only while its window is active, so the checks below mean
    // nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget *next;
    };
    // Qt delivers Shift+Tab as its own key, Key_Backtab, with the Shift modifier set.
    const Case cases[] = {{"Tab", Qt::Key_Tab, {}, &after},
                          {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, &before}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the focus on a button, so each one starts by bringing it back to
        // the list.
        list->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(spinUntil([&] { return list->hasFocus(); }, 2000));
        // A middle row, so that a move in either direction would be noticed.
        list->selectRow(2, false);
        QTest::keyClick(list, c.key, c.modifiers);
        EXPECT_TRUE(c.next->hasFocus());
        EXPECT_EQ(list->selectedRow(), 2) << "the selection stays where it was";
    }
}

TEST_F(TableViewTest, EmptyTableChangesNothingButStillReportsKeys)
{
    // Clears the model and adds nothing, leaving it without rows or columns.
    fill(0);
    const Qt::Key keys[] = {Qt::Key_Home, Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown,
                            Qt::Key_Up,   Qt::Key_Down, Qt::Key_Left,   Qt::Key_Right};
    for (Qt::Key key : keys)
        press(key);
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(delegate.calls.size(), int(std::size(keys)));
}

TEST(TableViewStripes, StripesCoverTheClipFromTheRowContainingItsTop)
{
    // Rows 16 high with 2 between them: stripes 18 high. A clip from y 40
    // starts at 36 with row 2.
    const auto stripes = OrbImprovedTableView::stripesInClipRect(QRectF(0, 40, 300, 50),
                                                                 QRectF(10, 0, 280, 400), 16, 2);
    // The clip ends at 40 + 50 = 90, exactly where row 4 ends, so row 5 gets no stripe. Row 2
    // starts at 36 but is cut to the clip's top, 40.
    ASSERT_EQ(stripes.size(), 3);
    const int rows[] = {2, 3, 4};
    const qreal tops[] = {40, 54, 72}, bottoms[] = {54, 72, 90};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stripes[i].row, rows[i]);
        EXPECT_EQ(stripes[i].rect.top(), tops[i]);
        EXPECT_EQ(stripes[i].rect.bottom(), bottoms[i]);
        // The whole visible width, cut to the clip.
        EXPECT_EQ(stripes[i].rect.left(), 10);
        EXPECT_EQ(stripes[i].rect.right(), 290);
    }
    // Even rows are light blue, odd rows white.
    EXPECT_EQ(OrbImprovedTableView::defaultStripeColorForRow(2),
              QColor::fromRgbF(0.929f, 0.953f, 0.996f));
    EXPECT_EQ(OrbImprovedTableView::defaultStripeColorForRow(3), QColor(Qt::white));

    // A clip of height 0 gives no stripes at all.
    EXPECT_TRUE(
        OrbImprovedTableView::stripesInClipRect(QRectF(0, 0, 10, 0), QRectF(0, 0, 10, 10), 16, 2)
            .isEmpty());
}

TEST_F(TableViewTest, PaintsStripesBelowTheRowsAndUnderTheSelection)
{
    fill(2);
    table.show();
    // Going through rgb() rounds the colour to 8 bits per channel, the precision of the pixels it
    // is compared with.
    const QColor lightBlue(OrbImprovedTableView::defaultStripeColorForRow(0).rgb());
    const int x = 150;
    // Each call renders the viewport again, so changes to the selection or the data source show
    // without waiting for a repaint.
    auto at = [&](int row) {
        return table.viewport()->grab().toImage().pixelColor(x, row * 18 + 9);
    };
    EXPECT_EQ(at(0), lightBlue);
    EXPECT_EQ(at(1), QColor(Qt::white));
    // Past the last row the stripes go on.
    EXPECT_EQ(at(4), lightBlue);
    EXPECT_EQ(at(5), QColor(Qt::white));

    table.selectRow(0, false);
    EXPECT_NE(at(0), lightBlue); // the highlight is drawn over the stripe
    EXPECT_EQ(at(2), lightBlue);

    StripeSource source;
    // With a source set, a row without an answer is white and not the default stripe: row 4 was
    // light blue above and is white below.
    table.setDataSource(&source);
    EXPECT_EQ(at(1), QColor(Qt::red));
    EXPECT_EQ(at(3), QColor(Qt::white)); // answered none
    EXPECT_EQ(at(4), QColor(Qt::white));
    // Rows beyond the data are asked for too.
    EXPECT_TRUE(source.asked.contains(6));
}

TEST_F(TableViewTest, RightClickSelectsTheClickedRowUnlessAlreadySelected)
{
    fill(5);
    // Under this policy the table emits the signal, counted here, in place of opening a menu
    // itself.
    table.setContextMenuPolicy(Qt::CustomContextMenu);
    int menus = 0;
    QObject::connect(&table, &QWidget::customContextMenuRequested, [&] { ++menus; });
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Through the window, as the windowing system delivers it, so that the
    // press is followed by the context menu event.
    auto rightClick = [&](int row) {
        // The table is the top-level window, so a viewport point has to be mapped to the table's
        // coordinates. Row 3 is clicked at viewport y 3 * 18 + 9 = 63.
        const QPoint inWindow = table.viewport()->mapTo(&table, QPoint(50, row * 18 + 9));
        QTest::mouseClick(table.windowHandle(), Qt::RightButton, {}, inWindow);
    };

    table.selectRow(0, false);
    rightClick(3);
    EXPECT_TRUE(table.isRowSelected(3));
    EXPECT_FALSE(table.isRowSelected(0));

    // Rows 1, 2 and 4 are selected, and a click on row 2, which is one of them, must keep all
    // three.
    table.selectRow(1, false);
    table.selectRow(2, true);
    table.selectRow(4, true);
    rightClick(2);
    for (int r : {1, 2, 4})
        EXPECT_TRUE(table.isRowSelected(r)) << r;

    // Below the last row: the selection stays as it is.
    rightClick(8);
    for (int r : {1, 2, 4})
        EXPECT_TRUE(table.isRowSelected(r)) << r;

    // Lets events still in the queue arrive. One menu request is expected per click, the one below
    // the last row included.
    spinEventLoop(20);
    EXPECT_EQ(menus, 3);
}

} // namespace

#include "tableview_table.moc"
