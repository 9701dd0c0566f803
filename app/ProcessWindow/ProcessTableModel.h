// SPDX-License-Identifier: MIT
#pragma once

#include "ProcessWindow/ProcessFigures.h"
#include "ProcessWindow/ProcessTableColumns.h"
#include "ProcessWindow/SelectionMemory.h"

#include <QAbstractTableModel>
#include <QSet>

#include <functional>
#include <unordered_map>
#include <vector>

class ProcessWindowCtrl;
class QTableView;

// The table's data source: a thin adapter that asks the process window
// controller's own data-source methods. It answers from the controller's
// cached values only; no process figure is read while the table draws.
//
// A row may be opened: the lines of its processes (the family a stop
// freezes) then follow it, each with its own pid, name, state, share and
// memory, sorted inside their row by the table's sort. The controller's rows
// keep their numbers; lines() maps them to the view's lines. Families are
// read for opened rows only, when values or structure are reloaded.
//
// The row count is the one seen at the last reload, so the view never sees
// rows come and go between a rebuild of the list and the reload that follows.
class ProcessTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        // Of an application's line: 0 none, 1 closed, 2 opened.
        DisclosureRole = Qt::UserRole + 1,
        // True for a line of one process of an opened row.
        ProcessLineRole,
    };
    enum Disclosure { NoDisclosure = 0, Closed = 1, Opened = 2 };

    using FamilySource = std::function<std::vector<ProcessFigures>(int32_t pid)>;

    ProcessTableModel(ProcessWindowCtrl *controller, QTableView *tableView,
                      QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &, const QVariant &, int) override { return false; }

    // Cell values changed, rows and columns did not (selection kept). The
    // families of opened rows are read again; their lines come and go, or
    // move, one by one, so selected lines stay selected. Only the cells
    // whose text or picture differs from what the view was last told are
    // announced as changed, so an unchanged cell is not drawn again.
    // valuesReloaded follows every time, changed cells or not.
    void reloadValues();
    // Rows or columns changed: a full reset. Opened rows stay open.
    void reloadStructure();
    // The same rows in another order: `reorder` puts them there, and
    // newRowOf[i] is where row i went. Views keep their selection, current
    // row, scroll position and a click in progress, all of which a reset
    // would drop. The lines of processes go with their rows.
    void reorderRows(const std::vector<int> &newRowOf, const std::function<void()> &reorder);

    // Opens a closed row's line or closes an opened one; false for any
    // other line.
    bool toggle(int line);
    bool isOpened(int row) const;
    int applicationRowCount() const { return rows_; }
    // The controller's row of a view line (-1 for a process line), and back.
    int rowOfLine(int line) const;
    int lineOfRow(int row) const;
    RowLines lines() const;

    // The processes of those of `lines` that are process lines.
    std::vector<ProcessLine> processLines(const QModelIndexList &lines) const;

    // Where families come from (the machine's, by default).
    void setFamilySource(FamilySource source) { familySource_ = std::move(source); }

signals:
    void valuesReloaded();

private:
    struct Line {
        int row;         // the controller's row
        int member = -1; // index into the row's family, -1: the row itself
        int32_t pid = 0; // the member's pid
    };
    int32_t keyOf(int row) const;
    std::vector<Line> linesFor(int rows) const;
    void readFamilies();
    void sortFamily(std::vector<ProcessFigures> &family) const;
    void applyLines(std::vector<Line> target);
    const ProcessFigures *memberAt(int line) const;
    QVariant memberData(const ProcessFigures &m, const QString &column, int role) const;
    // What a cell shows, in a form that compares equal when it looks the same.
    struct Shown {
        QVariant text;
        QVariant picture;
        QVariant disclosure;
        bool operator==(const Shown &) const = default;
    };
    Shown shownAt(int line, int column) const;
    // What a line's cells are made from: a line whose figures are those of
    // the last reload shows what it showed then.
    struct LineFigures {
        ProcessTableColumns::RowFigures row; // of an application's line
        int32_t pid = 0;                     // the rest of a process's line
        QString name;
        char state = 0;
        double share = 0.0;
        uint64_t memory = 0;
        bool memoryKnown = false;
        int disclosure = NoDisclosure;
        bool operator==(const LineFigures &) const = default;
    };
    LineFigures figuresAt(int line, const CellSources &from) const;
    void forgetShown()
    {
        shown_.clear();
        figures_.clear();
    }
    void announceChangedCells();

    ProcessWindowCtrl *controller_;
    QTableView *tableView_;
    int rows_ = 0;
    int columns_ = 0;
    bool familiesShown_ = true;
    std::vector<Line> lines_;
    QSet<int32_t> opened_; // by the rows' process identifiers
    std::unordered_map<int32_t, std::vector<ProcessFigures>> families_;
    FamilySource familySource_;
    // Per line, per column: what the view was last told (empty: nothing
    // known, everything is announced at the next reload).
    std::vector<Shown> shown_;
    // Per line: the figures its cells in shown_ were made from, and the
    // columns they are in.
    std::vector<LineFigures> figures_;
    QStringList shownColumns_;
};
