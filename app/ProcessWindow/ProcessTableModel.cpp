// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessTableModel.h"

#include "ProcessWindow/ProcessWindowCtrl.h"
#include "ProcessWindow/RuleRowLook.h"

ProcessTableModel::ProcessTableModel(ProcessWindowCtrl *controller, QTableView *tableView,
                                     QObject *parent)
    : QAbstractTableModel(parent), controller_(controller), tableView_(tableView)
{
    rows_ = controller_->numberOfRowsInTableView(tableView_);
    columns_ = int(controller_->tableColumns().size());
}

int ProcessTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int ProcessTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant ProcessTableModel::data(const QModelIndex &index, int role) const
{
    const TableCell *cell = controller_->cellForColumn(index.column());
    if (!cell || index.row() >= controller_->numberOfRowsInTableView(tableView_))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole: {
        const bool wantsImage = role == Qt::DecorationRole;
        if (wantsImage != (cell->kind == TableCell::ImageCell))
            return {};
        return controller_->tableViewObjectValueForTableColumnRow(tableView_, cell->identifier,
                                                                  index.row());
    }
    case Qt::FontRole:
        return cell->kind == TableCell::TextCell ? QVariant(cell->font) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant(int(cell->alignment));
    case Qt::ToolTipRole: {
        const ProcessRow &row = controller_->visibleProcessArray().at(size_t(index.row()));
        // What the row's rule is doing, or why it did not act, on every cell.
        const QString rule = RuleRowLook::toolTip(RuleRowLook::statusFor(row.processIdentifier()));
        if (cell->identifier == name_Column_id)
            return rule.isEmpty() ? row.applicationPath()
                                  : row.applicationPath() + QLatin1Char('\n') + rule;
        return rule.isEmpty() ? QVariant() : QVariant(rule);
    }
    default:
        return {};
    }
}

QVariant ProcessTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const TableCell *cell = controller_->cellForColumn(section);
    if (!cell)
        return {};
    if (role == Qt::DisplayRole)
        return cell->title;
    if (role == Qt::TextAlignmentRole)
        return QVariant(int(cell->alignment));
    return {};
}

Qt::ItemFlags ProcessTableModel::flags(const QModelIndex &index) const
{
    // No cell is ever edited.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ProcessTableModel::reloadValues()
{
    const int rows = controller_->numberOfRowsInTableView(tableView_);
    const int columns = int(controller_->tableColumns().size());
    if (rows != rows_ || columns != columns_) {
        reloadStructure();
        return;
    }
    if (rows_ > 0 && columns_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

void ProcessTableModel::reloadStructure()
{
    beginResetModel();
    rows_ = controller_->numberOfRowsInTableView(tableView_);
    columns_ = int(controller_->tableColumns().size());
    endResetModel();
}

void ProcessTableModel::reorderRows(const std::vector<int> &newRowOf,
                                    const std::function<void()> &reorder)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    reorder();
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &old : from) {
        const size_t row = size_t(old.row());
        to.append(row < newRowOf.size() ? index(newRowOf[row], old.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
