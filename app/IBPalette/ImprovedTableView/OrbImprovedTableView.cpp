// SPDX-License-Identifier: MIT
#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

OrbImprovedTableView::OrbImprovedTableView(QWidget *parent) : QTableView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // A row is the unit of the list: selecting means selecting rows.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab and Shift+Tab move the focus to the window's other controls. With
    // Qt's tab navigation between cells they would come to keyPressEvent,
    // which keeps every key, and the keyboard could never leave the list.
    setTabKeyNavigation(false);
}

bool OrbImprovedTableView::isRowSelected(int row) const
{
    const QItemSelectionModel *sel = selectionModel();
    return sel && model() && sel->isSelected(model()->index(row, 0, rootIndex()));
}

void OrbImprovedTableView::setDelegate(QObject *delegate)
{
    delegate_ = delegate;
}

QObject *OrbImprovedTableView::delegate() const
{
    return delegate_;
}

void OrbImprovedTableView::setDataSource(QObject *dataSource)
{
    dataSource_ = dataSource;
    viewport()->update();
}

QObject *OrbImprovedTableView::dataSource() const
{
    return dataSource_;
}

int OrbImprovedTableView::numberOfRows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int OrbImprovedTableView::selectedRow() const
{
    const QItemSelectionModel *sel = selectionModel();
    if (!sel)
        return -1;
    const QModelIndex current = sel->currentIndex();
    if (current.isValid() && isRowSelected(current.row()))
        return current.row();
    int last = -1;
    for (const QModelIndex &index : sel->selectedIndexes())
        last = qMax(last, index.row());
    return last;
}

void OrbImprovedTableView::selectRow(int row, bool byExtendingSelection)
{
    QItemSelectionModel *sel = selectionModel();
    if (!sel || !model() || row < 0 || row >= numberOfRows())
        return;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    const auto flags =
        (byExtendingSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
        QItemSelectionModel::Rows;
    sel->setCurrentIndex(index, flags);
    scrollTo(index);
}

void OrbImprovedTableView::keyPressEvent(QKeyEvent *event)
{
    const int sel = selectedRow();
    const int n = numberOfRows();
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        // No paging: both jump to the first row.
        if (n > 0)
            selectRow(0, false);
        break;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        if (n > 0)
            selectRow(n - 1, false);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (sel > 0)
            selectRow(sel - 1, false);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        // With no selection (-1) this selects the first row; an empty table
        // has n - 1 == -1 == sel and stays as it is.
        if (sel != n - 1)
            selectRow(sel + 1, false);
        break;
    default:
        break;
    }
    event->accept();
    // Every key, the navigation keys included, goes to the delegate after
    // the selection has moved: that is how Return opens the selected row.
    if (delegate_) {
        const int index =
            delegate_->metaObject()->indexOfMethod("keyDown(QKeyEvent*,OrbImprovedTableView*)");
        if (index >= 0)
            QMetaObject::invokeMethod(delegate_, "keyDown", Qt::DirectConnection,
                                      Q_ARG(QKeyEvent *, event),
                                      Q_ARG(OrbImprovedTableView *, this));
    }
}

float OrbImprovedTableView::stripeHeight() const
{
    return float(verticalHeader()->defaultSectionSize());
}

QColor OrbImprovedTableView::defaultStripeColorForRow(int row)
{
    if (row % 2 == 0)
        return QColor::fromRgbF(0.929f, 0.953f, 0.996f, 1.0f);
    return QColor(Qt::white);
}

QList<OrbImprovedTableView::Stripe>
OrbImprovedTableView::stripesInClipRect(const QRectF &clip, const QRectF &visibleRect,
                                        float rowHeight, float intercellSpacingHeight)
{
    QList<Stripe> stripes;
    const float h = rowHeight + intercellSpacingHeight;
    if (!(h > 0.0f) || clip.isEmpty())
        return stripes;
    QRectF r(visibleRect.x(), std::trunc(clip.top() / h) * h, visibleRect.width(), h);
    while (r.top() < clip.bottom()) {
        const QRectF f = r.intersected(clip);
        const int row = int(std::trunc((double(r.top()) + double(h) / 2.0) / double(h)));
        stripes.append({f, row});
        r.translate(0, h);
    }
    return stripes;
}

QColor OrbImprovedTableView::stripeColorForRow(int row) const
{
    if (dataSource_) {
        const int index = dataSource_->metaObject()->indexOfMethod(
            "tableViewStripeColorForRow(OrbImprovedTableView*,int)");
        if (index >= 0) {
            QColor color;
            QMetaObject::invokeMethod(
                dataSource_, "tableViewStripeColorForRow", Qt::DirectConnection,
                Q_RETURN_ARG(QColor, color),
                Q_ARG(OrbImprovedTableView *, const_cast<OrbImprovedTableView *>(this)),
                Q_ARG(int, row));
            return color.isValid() ? color : QColor(Qt::white);
        }
    }
    return defaultStripeColorForRow(row);
}

void OrbImprovedTableView::highlightSelectionInClipRect(const QRect &viewportClip)
{
    // Rows are laid out in content coordinates; the viewport shows them
    // shifted by the scroll offsets.
    const QPoint offset(horizontalOffset(), verticalOffset());
    const QRectF clip = QRectF(viewportClip).translated(offset);
    const QRectF visible = QRectF(viewport()->rect()).translated(offset);
    QPainter painter(viewport());
    for (const Stripe &stripe : stripesInClipRect(clip, visible, stripeHeight(), 0.0f))
        painter.fillRect(stripe.rect.translated(-offset), stripeColorForRow(stripe.row));
}

void OrbImprovedTableView::paintEvent(QPaintEvent *event)
{
    // Stripes first, over the whole clip and below the last row too; the
    // cells and their selection highlight are then drawn over them.
    highlightSelectionInClipRect(event->rect());
    QTableView::paintEvent(event);
}

void OrbImprovedTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    // The context menu that follows acts on the selection: make it the row
    // that was clicked, unless that row is already part of it.
    const int row = rowAt(event->position().toPoint().y());
    if (row != -1 && !isRowSelected(row))
        selectRow(row, false);
    event->accept();
}
