// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessCellDelegate.h"

#include "ProcessWindow/ProcessWindowCtrl.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

ProcessCellDelegate::ProcessCellDelegate(ProcessWindowCtrl *controller, QObject *parent)
    : QStyledItemDelegate(parent), controller_(controller)
{
}

void ProcessCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const TableCell *cell = controller_->cellForColumn(index.column());
    if (!cell)
        return;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const bool selected = option.state & QStyle::State_Selected;

    // Selection only: the stripes under it are the table's.
    if (selected) {
        QStyleOptionViewItem panel = option;
        panel.features &= ~QStyleOptionViewItem::Alternate;
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
    }

    const QRect r = option.rect;
    if (cell->kind == TableCell::ImageCell) {
        const QVariant v = index.data(Qt::DecorationRole);
        if (v.canConvert<QPixmap>() && v.typeId() == QMetaType::QPixmap) {
            const QPixmap pm = v.value<QPixmap>();
            const QSizeF s = pm.deviceIndependentSize();
            const QPointF at(r.left() + 2, r.top() + (r.height() - s.height()) / 2.0);
            painter->drawPixmap(at, pm);
        } else if (v.typeId() == QMetaType::QIcon) {
            const QIcon icon = v.value<QIcon>();
            const int side = qMin(r.height() - 6, cell->width > 0 ? cell->width - 6 : 24);
            if (side > 0 && !icon.isNull()) {
                const QRect target(r.left() + (r.width() - side) / 2,
                                   r.top() + (r.height() - side) / 2, side, side);
                icon.paint(painter, target, Qt::AlignCenter,
                           selected ? QIcon::Selected : QIcon::Normal);
            }
        }
        return;
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    painter->save();
    painter->setFont(cell->font);
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal indent = cell->attributes ? cell->attributes->firstLineHeadIndent : 0.0;
    const QRectF textRect = QRectF(r).adjusted(4 + indent, 0, -4, 0);
    // Elided plain text: names come from outside and are never markup.
    const QString shown =
        QFontMetrics(cell->font).elidedText(text, Qt::ElideRight, int(textRect.width()));
    painter->drawText(textRect, int(cell->alignment) | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize ProcessCellDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const TableCell *cell = controller_->cellForColumn(index.column());
    if (!cell)
        return {};
    return QSize(cell->width > 0 ? cell->width : 160, 30);
}
