// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTableView>

class QKeyEvent;

// The process list's table. Differences from a plain table view:
// - it always takes keyboard focus;
// - it moves the selection with Home/End/PageUp/PageDown and the arrows
//   itself, then hands every key press to its delegate's hook
//       Q_INVOKABLE void keyDown(QKeyEvent *event, OrbImprovedTableView *forTableView);
//   Qt's own key handling is not used; only Tab and Shift+Tab never get
//   here, they move the focus out of the table;
// - it paints row stripes across the whole visible width, under the
//   selection and down to the bottom of the view; the data source may choose
//   each stripe's colour with
//       Q_INVOKABLE QColor tableViewStripeColorForRow(OrbImprovedTableView *tableView, int row);
//   (an invalid QColor means none: white);
// - a right click selects the row under the mouse unless it is already
//   selected, so the context menu acts on the row that was clicked.
// Delegate and data source are informal: hooks are looked up by name and
// skipped when missing. Neither is owned.
class OrbImprovedTableView : public QTableView
{
    Q_OBJECT
public:
    explicit OrbImprovedTableView(QWidget *parent = nullptr);

    void setDelegate(QObject *delegate);
    QObject *delegate() const;
    void setDataSource(QObject *dataSource);
    QObject *dataSource() const;

    // The last selected row (the current row when it is selected, else the
    // highest selected one), -1 when none.
    int selectedRow() const;
    int numberOfRows() const;
    bool isRowSelected(int row) const;
    // Selects `row` alone or adds it to the selection, and makes it current.
    void selectRow(int row, bool byExtendingSelection);
    using QTableView::selectRow;

    // Height of one stripe: the rows' height plus the vertical spacing
    // between rows (none in Qt, whose grid line lies inside the row).
    float stripeHeight() const;

    static QColor defaultStripeColorForRow(int row);

    struct Stripe {
        QRectF rect; // already clipped
        int row;
    };
    // The stripes that cover `clip`, in the table's content coordinates
    // (y grows downward, row 0 at the top): one per row position from the
    // one containing the clip's top to the one reaching its bottom, each as
    // wide as the visible rectangle and clipped to `clip`.
    static QList<Stripe> stripesInClipRect(const QRectF &clip, const QRectF &visibleRect,
                                           float rowHeight, float intercellSpacingHeight);

    // The colour of the stripe of `row`: the data source's answer when it has
    // the hook (white when it answers none), else the default colours.
    QColor stripeColorForRow(int row) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void highlightSelectionInClipRect(const QRect &viewportClip);

    QPointer<QObject> delegate_;
    QPointer<QObject> dataSource_;
};
