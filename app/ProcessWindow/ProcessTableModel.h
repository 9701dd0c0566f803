// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <vector>

class ProcessWindowCtrl;
class QTableView;

// The table's data source: a thin adapter that asks the process window
// controller's own data-source methods. It answers from the controller's
// cached values only; no process figure is read while the table draws.
//
// The row count is the one seen at the last reload, so the view never sees
// rows come and go between a rebuild of the list and the reload that follows.
class ProcessTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    ProcessTableModel(ProcessWindowCtrl *controller, QTableView *tableView,
                      QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &, const QVariant &, int) override { return false; }

    // Cell values changed, rows and columns did not (selection kept).
    void reloadValues();
    // Rows or columns changed: a full reset.
    void reloadStructure();
    // The same rows in another order: `reorder` puts them there, and
    // newRowOf[i] is where row i went. Views keep their selection, current
    // row, scroll position and a click in progress, all of which a reset
    // would drop.
    void reorderRows(const std::vector<int> &newRowOf, const std::function<void()> &reorder);

private:
    ProcessWindowCtrl *controller_;
    QTableView *tableView_;
    int rows_ = 0;
    int columns_ = 0;
};
