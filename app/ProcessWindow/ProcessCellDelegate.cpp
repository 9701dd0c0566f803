// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessCellDelegate.h"

#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/ProcessWindowCtrl.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace {
constexpr qreal kProcessIndent = 16.0;

// A process line's text is set a size smaller than its application's, so
// the two levels tell apart at a glance.
QFont processFont(const TableCell &cell)
{
    if (cell.kind == TableCell::ImageCell)
        return ProcessTableColumns::systemFont(10, false);
    QFont f = cell.font;
    if (cell.identifier == name_Column_id) {
        f.setBold(false);
        f.setPointSizeF(std::max(8.0, f.pointSizeF() - 2.0));
    }
    return f;
}
} // namespace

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

    QRect r = option.rect;
    const bool processLine = index.data(ProcessTableModel::ProcessLineRole).toBool();
    const int disclosure = index.data(ProcessTableModel::DisclosureRole).toInt();
    if (disclosure != ProcessTableModel::NoDisclosure) {
        QStyleOption branch;
        branch.rect = disclosureRect(r);
        branch.palette = option.palette;
        branch.state = QStyle::State_Children | QStyle::State_Item | QStyle::State_Enabled;
        if (disclosure == ProcessTableModel::Opened)
            branch.state |= QStyle::State_Open;
        if (selected)
            branch.state |= QStyle::State_Selected;
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, widget);
        r.setLeft(branch.rect.right() + 1);
    }
    // A process's memory is a figure of its own, not a bar beside the rows'.
    if (cell->kind == TableCell::ImageCell &&
        !(processLine && cell->identifier == memory_Column_id)) {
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
    painter->setFont(processLine ? processFont(*cell) : cell->font);
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    qreal indent = cell->attributes ? cell->attributes->firstLineHeadIndent : 0.0;
    if (processLine && cell->identifier == name_Column_id)
        indent += kProcessIndent;
    const QRectF textRect = QRectF(r).adjusted(4 + indent, 0, -4, 0);
    // Elided plain text: names come from outside and are never markup.
    const QString shown =
        QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, int(textRect.width()));
    painter->drawText(textRect, int(cell->alignment) | Qt::TextSingleLine, shown);
    painter->restore();
}

QRect ProcessCellDelegate::disclosureRect(const QRect &cell)
{
    constexpr int kSide = 12;
    return QRect(cell.left() + 1, cell.top() + (cell.height() - kSide) / 2, kSide, kSide);
}

bool ProcessCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton ||
        index.data(ProcessTableModel::DisclosureRole).toInt() == ProcessTableModel::NoDisclosure)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A little wider than drawn: the arrow is small and the pointer is not.
    const QRect target =
        disclosureRect(option.rect).adjusted(-1, -option.rect.height(), 3, option.rect.height());
    if (!target.contains(mouse->position().toPoint()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The press opens or closes the row; its release and a second click of
    // a double click are the same gesture and neither select nor bring the
    // application forward.
    if (type == QEvent::MouseButtonPress)
        if (auto *table = qobject_cast<ProcessTableModel *>(model))
            table->toggle(index.row());
    return true;
}

QSize ProcessCellDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const TableCell *cell = controller_->cellForColumn(index.column());
    if (!cell)
        return {};
    return QSize(cell->width > 0 ? cell->width : 160, 30);
}
