// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessTableModel.h"

#include "OrbCode/OrbNamedImage.h"
#include "ProcessWindow/DictionarySortable.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "ProcessWindow/RuleRowLook.h"
#include "core/Engine.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <utility>

// Presents the application rows, and below each opened one the processes of its family, as one
// flat list of lines, which is what the view counts as rows. Opened rows and their families are
// kept by process identifier, while lines_ refers to rows by position and is rebuilt from them.
// reloadValues is the regular refresh: it reads the opened families again, fits the lines with
// small steps that keep the selection, and announces the cells that changed. A changed row or
// column count leads to a full reset instead, and reorderRows and toggle handle sorting and
// disclosure.
ProcessTableModel::ProcessTableModel(ProcessWindowCtrl *controller, QTableView *tableView,
                                     QObject *parent)
    : QAbstractTableModel(parent), controller_(controller), tableView_(tableView)
{
    familySource_ = &familyFiguresOf;
    rows_ = controller_->numberOfRowsInTableView(tableView_);
    columns_ = int(controller_->tableColumns().size());
    lines_ = linesFor(rows_);
}

int ProcessTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

int ProcessTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

// The key is the effective identifier rather than the position, so a row stays opened when sorting
// moves it. 0 means there is no such row.
int32_t ProcessTableModel::keyOf(int row) const
{
    const auto &rows = controller_->visibleProcessArray();
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)].effectiveProcessIdentifier()
                                                 : 0;
}

// An application's line has member -1 and pid 0; a process line has its place in the family and
// its pid. Two rows, the first opened with processes 300 and 301, give (0,-1,0), (0,0,300),
// (0,1,301), (1,-1,0). Families must be sorted before this runs, because the places are taken from
// their current order.
std::vector<ProcessTableModel::Line> ProcessTableModel::linesFor(int rows) const
{
    std::vector<Line> out;
    out.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        out.push_back({row, -1, 0});
        const int32_t key = keyOf(row);
        if (!opened_.contains(key))
            continue;
        auto it = families_.find(key);
        if (it == families_.end())
            continue;
        for (size_t m = 0; m < it->second.size(); ++m)
            out.push_back({row, int(m), it->second[m].pid});
    }
    return out;
}

void ProcessTableModel::sortFamily(std::vector<ProcessFigures> &family) const
{
    const QString column = controller_->columnSelectedIdentifier();
    const bool ascending = columnSortDirection == kAscendingSort;
    // The rows' own order: names A to Z, pids, shares and sizes from the
    // largest down, all reversed when descending; pids break ties.
    auto before = [&](const ProcessFigures &a, const ProcessFigures &b) {
        int c = 0;
        if (column == cpu_Column_id)
            c = a.cpuShare > b.cpuShare ? -1 : a.cpuShare < b.cpuShare ? 1 : 0;
        else if (column == memory_Column_id)
            c = a.memory > b.memory ? -1 : a.memory < b.memory ? 1 : 0;
        else if (column == pid_Column_id)
            c = a.pid > b.pid ? -1 : a.pid < b.pid ? 1 : 0;
        else
            c = a.name.compare(b.name, Qt::CaseInsensitive);
        // std::sort does not keep equal elements in order, so without this tie-break processes
        // with equal figures could swap places from one refresh to the next. Shares 0.5 (pid 9),
        // 0.2 (pid 4) and 0.5 (pid 7) sort as 7, 9, 4 ascending and 4, 9, 7 descending.
        if (c == 0)
            c = a.pid < b.pid ? -1 : a.pid > b.pid ? 1 : 0;
        return ascending ? c < 0 : c > 0;
    };
    std::sort(family.begin(), family.end(), before);
}

// Goes by rows_, so that has to be current. Afterwards lines_ may still count places in the old
// families, so the caller has to rebuild or fit the lines next.
void ProcessTableModel::readFamilies()
{
    familiesShown_ = Engine::freezeChildProcesses();
    QSet<int32_t> listed;
    if (familiesShown_)
        for (int row = 0; row < rows_; ++row)
            listed.insert(keyOf(row));
    // Rows that went away, or every row when families are not shown, close.
    for (auto it = opened_.begin(); it != opened_.end();)
        it = listed.contains(*it) ? std::next(it) : opened_.erase(it);
    // Closing comes first, so no family is read for an application that has left the list.
    families_.clear();
    for (int32_t key : std::as_const(opened_)) {
        std::vector<ProcessFigures> family = familySource_(key);
        sortFamily(family);
        families_.emplace(key, std::move(family));
    }
}

// Fits lines_ to the target in three steps: remove, insert, then move. Row numbers must mean the
// same applications in both lists, and application lines are expected in both, since only process
// lines are removed. With processes 300, 301 shown and 302, 301 wanted, 300 leaves, 302 comes in
// after 301, and the layout change then swaps the two.
void ProcessTableModel::applyLines(std::vector<Line> target)
{
    // A process line is known by its row and pid. Its place in the family is left out, because
    // sorting changes it.
    auto sameLine = [](const Line &a, const Line &b) {
        return a.row == b.row && (a.member < 0) == (b.member < 0) &&
               (a.member < 0 || a.pid == b.pid);
    };
    auto find = [&](const std::vector<Line> &in, const Line &l) {
        return std::find_if(in.begin(), in.end(), [&](const Line &o) { return sameLine(o, l); });
    };
    // Gone processes leave one by one, from the bottom.
    for (size_t i = lines_.size(); i-- > 0;) {
        if (lines_[i].member >= 0 && find(target, lines_[i]) == target.end()) {
            forgetShown();
            beginRemoveRows({}, int(i), int(i));
            lines_.erase(lines_.begin() + std::ptrdiff_t(i));
            endRemoveRows();
        }
    }
    // New ones come in at the end of their row's lines.
    for (const Line &t : target) {
        if (find(lines_, t) != lines_.end())
            continue;
        size_t at = 0;
        // Lines are grouped by ascending row, so this stops at the first line of the next row, or
        // at the end.
        while (at < lines_.size() && lines_[at].row <= t.row)
            ++at;
        forgetShown();
        beginInsertRows({}, int(at), int(at));
        lines_.insert(lines_.begin() + std::ptrdiff_t(at), t);
        endInsertRows();
    }
    // Then the lines move to their places, keeping selection and current line.
    bool moved = false;
    // Both lists hold the same lines by now, so target can be indexed by positions of lines_.
    for (size_t i = 0; i < lines_.size() && !moved; ++i)
        moved = !sameLine(lines_[i], target[i]);
    if (!moved) {
        // The target is taken over even when nothing moved: after a family's first process left,
        // the next one's line still holds place 1 while the target says 0, and memberAt goes by
        // that place.
        lines_ = std::move(target);
        return;
    }
    forgetShown();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The old lines are kept because the persistent indexes still count in them; each is looked up
    // there and then found again in the new list.
    const std::vector<Line> old = std::exchange(lines_, std::move(target));
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        const size_t line = size_t(index.row());
        const auto it = line < old.size() ? find(lines_, old[line]) : lines_.end();
        to.append(it == lines_.end() ? QModelIndex()
                                     : this->index(int(it - lines_.begin()), index.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Null for an application's line, and for a place the family no longer has. The pointer goes into
// families_, so it holds only until that family is read or sorted again.
const ProcessFigures *ProcessTableModel::memberAt(int line) const
{
    if (line < 0 || size_t(line) >= lines_.size() || lines_[size_t(line)].member < 0)
        return nullptr;
    const Line &l = lines_[size_t(line)];
    auto it = families_.find(keyOf(l.row));
    if (it == families_.end() || size_t(l.member) >= it->second.size())
        return nullptr;
    return &it->second[size_t(l.member)];
}

QVariant ProcessTableModel::memberData(const ProcessFigures &m, const QString &column,
                                       int role) const
{
    if (role == Qt::DecorationRole) {
        // Both stopped states count: 'T' for a stop by signal, 't' for a stop by a tracer.
        if (column == stopAndPlay_Column_id && (m.state == 'T' || m.state == 't')) {
            static const QIcon stop = OrbNamedImage::iconNamed(QStringLiteral("stop"));
            return stop;
        }
        return {};
    }
    if (column == pid_Column_id)
        return QString::number(m.pid);
    if (column == name_Column_id)
        return m.name;
    if (column == cpu_Column_id)
        return ProcessTableColumns::cpuCellText(m.cpuShare);
    if (column == memory_Column_id && m.memoryKnown) {
        // One decimal below 10 MB, whole numbers from there: 12.5 MB reads "13 MB". An unknown
        // size falls through to an empty cell instead of reading as 0.
        const double mb = double(m.memory) / (1024.0 * 1024.0);
        return QStringLiteral("%1 MB").arg(mb < 10.0 ? QString::number(mb, 'f', 1)
                                                     : QString::number(qint64(mb + 0.5)));
    }
    return {};
}

QVariant ProcessTableModel::data(const QModelIndex &index, int role) const
{
    const TableCell *cell = controller_->cellForColumn(index.column());
    if (!cell || index.row() < 0 || size_t(index.row()) >= lines_.size())
        return {};
    const Line &line = lines_[size_t(index.row())];
    // lines_ was built from an earlier row count. Without this test a request between a shrunken
    // list and the next reload would reach at() below with a row that is gone, and that throws.
    if (line.row >= controller_->numberOfRowsInTableView(tableView_))
        return {};
    if (role == ProcessLineRole)
        return line.member >= 0;
    // Process lines answer from their own figures. Unlike application lines they are not held to
    // the column's kind, which lets the memory column show text here.
    if (line.member >= 0) {
        const ProcessFigures *m = memberAt(index.row());
        if (!m)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::DecorationRole:
            return memberData(*m, cell->identifier, role);
        case Qt::FontRole:
            return cell->kind == TableCell::TextCell ? QVariant(cell->font) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant(int(cell->alignment));
        default:
            return {};
        }
    }
    switch (role) {
    case DisclosureRole:
        // Goes by the switch as it was last read, so the disclosures match the lines on show until
        // the next reload or toggle.
        if (index.column() != 0 || !familiesShown_)
            return int(NoDisclosure);
        return int(opened_.contains(keyOf(line.row)) ? Opened : Closed);
    case Qt::DisplayRole:
    case Qt::DecorationRole: {
        const bool wantsImage = role == Qt::DecorationRole;
        // Each column answers just one of the two roles: image columns the decoration, text
        // columns the display text.
        if (wantsImage != (cell->kind == TableCell::ImageCell))
            return {};
        return controller_->tableViewObjectValueForTableColumnRow(tableView_, cell->identifier,
                                                                  line.row);
    }
    case Qt::FontRole:
        return cell->kind == TableCell::TextCell ? QVariant(cell->font) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant(int(cell->alignment));
    case Qt::ToolTipRole: {
        const ProcessRow &row = controller_->visibleProcessArray().at(size_t(line.row));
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
    // Same counts do not mean the same applications; those that were exchanged are handled by
    // readFamilies, which closes the rows no longer listed.
    if (rows != rows_ || columns != columns_) {
        reloadStructure();
        return;
    }
    // Closed rows cost nothing here: no family is read for them.
    if (!opened_.isEmpty() || familiesShown_ != Engine::freezeChildProcesses() ||
        lines_.size() != size_t(rows_)) {
        readFamilies();
        applyLines(linesFor(rows_));
    }
    announceChangedCells();
    emit valuesReloaded();
}

namespace {
// Pictures compare by their cache keys: two handles on the same picture
// look the same, which QVariant's own comparison cannot tell.
QVariant comparable(QVariant v)
{
    switch (v.metaType().id()) {
    case QMetaType::QIcon:
        return QVariant::fromValue(v.value<QIcon>().cacheKey());
    case QMetaType::QPixmap:
        return QVariant::fromValue(v.value<QPixmap>().cacheKey());
    case QMetaType::QImage:
        return QVariant::fromValue(v.value<QImage>().cacheKey());
    default:
        return v;
    }
}
} // namespace

// What a cell shows, in a form that can be compared with what it showed before.
ProcessTableModel::Shown ProcessTableModel::shownAt(int line, int column) const
{
    const QModelIndex i = index(line, column);
    return {comparable(data(i, Qt::DisplayRole)), comparable(data(i, Qt::DecorationRole)),
            data(i, DisclosureRole)};
}

// The cheap comparison that decides whether a line's cells are made at all. An application's line
// also carries its disclosure, which the columns' figures know nothing of.
ProcessTableModel::LineFigures ProcessTableModel::figuresAt(int line, const CellSources &from) const
{
    LineFigures f;
    const Line &l = lines_[size_t(line)];
    if (l.member < 0) {
        f.row = ProcessTableColumns::figures(controller_->visibleProcessArray(), l.row, from);
        f.disclosure = data(index(line, 0), DisclosureRole).toInt();
    } else if (const ProcessFigures *m = memberAt(line)) {
        f.pid = m->pid;
        f.name = m->name;
        f.state = m->state;
        f.share = m->cpuShare;
        f.memory = m->memory;
        f.memoryKnown = m->memoryKnown;
    } else {
        f.pid = -1; // no process: never the figures of one
    }
    return f;
}

void ProcessTableModel::announceChangedCells()
{
    const size_t cells = lines_.size() * size_t(std::max(columns_, 0));
    if (cells == 0) {
        forgetShown();
        return;
    }
    // The identifiers are compared as well as the counts, since the same number of columns can
    // come in another order.
    QStringList columns;
    for (const TableCell &cell : controller_->tableColumns())
        columns << cell.identifier;
    const CellSources from = controller_->cellSources();
    if (shown_.size() != cells || figures_.size() != lines_.size() || columns != shownColumns_) {
        shown_.resize(cells);
        figures_.resize(lines_.size());
        shownColumns_ = columns;
        for (int l = 0; l < int(lines_.size()); ++l) {
            figures_[size_t(l)] = figuresAt(l, from);
            for (int c = 0; c < columns_; ++c)
                shown_[size_t(l) * size_t(columns_) + size_t(c)] = shownAt(l, c);
        }
        emit dataChanged(index(0, 0), index(int(lines_.size()) - 1, columns_ - 1));
        return;
    }
    // One cell at a time: a view redraws a single cell's rectangle, but a
    // range of several cells as its whole viewport. Only the lines whose
    // figures changed have their cells made and compared.
    for (int l = 0; l < int(lines_.size()); ++l) {
        LineFigures figures = figuresAt(l, from);
        if (figures == figures_[size_t(l)])
            continue;
        figures_[size_t(l)] = std::move(figures);
        for (int c = 0; c < columns_; ++c) {
            Shown now = shownAt(l, c);
            Shown &was = shown_[size_t(l) * size_t(columns_) + size_t(c)];
            // Changed figures can still look the same: shares of 0.123456 and 0.123457 both read
            // "12.35", and nothing is redrawn.
            if (now == was)
                continue;
            was = std::move(now);
            const QModelIndex i = index(l, c);
            emit dataChanged(i, i, {Qt::DisplayRole, Qt::DecorationRole});
        }
    }
}

// The reset makes views drop their selection and indexes, but rows still listed stay opened. The
// order inside matters: readFamilies needs the new rows_, and linesFor needs the new families.
void ProcessTableModel::reloadStructure()
{
    forgetShown();
    beginResetModel();
    rows_ = controller_->numberOfRowsInTableView(tableView_);
    columns_ = int(controller_->tableColumns().size());
    readFamilies();
    lines_ = linesFor(rows_);
    endResetModel();
}

void ProcessTableModel::reorderRows(const std::vector<int> &newRowOf,
                                    const std::function<void()> &reorder)
{
    forgetShown();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    reorder();
    const std::vector<Line> old = std::exchange(lines_, {});
    for (auto &[key, family] : families_)
        sortFamily(family);
    lines_ = linesFor(rows_);
    // Each line's new place: its row's new first line, plus its place
    // among its row's processes (found by pid, since the sort may move it).
    std::vector<int> firstLine(size_t(rows_), -1);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].member < 0 && size_t(lines_[i].row) < firstLine.size())
            firstLine[size_t(lines_[i].row)] = int(i);
    auto newLineOf = [&](const Line &l) -> int {
        if (size_t(l.row) >= newRowOf.size())
            return -1;
        const int row = newRowOf[size_t(l.row)];
        if (row < 0 || size_t(row) >= firstLine.size() || firstLine[size_t(row)] < 0)
            return -1;
        int at = firstLine[size_t(row)];
        if (l.member < 0)
            return at;
        // Stops at the next application's line, so a pid is looked for only among its own row's
        // processes.
        for (++at; size_t(at) < lines_.size() && lines_[size_t(at)].member >= 0; ++at)
            if (lines_[size_t(at)].pid == l.pid)
                return at;
        return -1;
    };
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        const size_t line = size_t(index.row());
        const int place = line < old.size() ? newLineOf(old[line]) : -1;
        // An index whose line has no new place becomes invalid, and views let go of it.
        to.append(place >= 0 ? this->index(place, index.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool ProcessTableModel::toggle(int line)
{
    if (line < 0 || size_t(line) >= lines_.size() || lines_[size_t(line)].member >= 0)
        return false;
    // The switch is read afresh, as it may have changed since the last reload; while it is off,
    // nothing opens.
    familiesShown_ = Engine::freezeChildProcesses();
    if (!familiesShown_)
        return false;
    forgetShown();
    const int row = lines_[size_t(line)].row;
    const int32_t key = keyOf(row);
    if (opened_.contains(key)) {
        int last = line;
        while (size_t(last + 1) < lines_.size() && lines_[size_t(last + 1)].member >= 0)
            ++last;
        opened_.remove(key);
        if (last > line) {
            beginRemoveRows({}, line + 1, last);
            lines_.erase(lines_.begin() + line + 1, lines_.begin() + last + 1);
            endRemoveRows();
        }
        // Dropped only after the removal is announced, so that memberAt can still answer for those
        // lines while it is under way.
        families_.erase(key);
    } else {
        std::vector<ProcessFigures> family = familySource_(key);
        sortFamily(family);
        opened_.insert(key);
        // Counted before the move, which leaves the vector's content unspecified. The family is
        // stored before the lines come in, because the view may ask for their cells as soon as
        // they do.
        const size_t count = family.size();
        families_[key] = std::move(family);
        // An empty family inserts nothing, as an empty range may not be announced, yet the row
        // still counts as opened.
        if (count > 0) {
            beginInsertRows({}, line + 1, line + int(count));
            std::vector<Line> added;
            for (size_t m = 0; m < count; ++m)
                added.push_back({row, int(m), families_[key][m].pid});
            lines_.insert(lines_.begin() + line + 1, added.begin(), added.end());
            endInsertRows();
        }
    }
    const QModelIndex first = index(line, 0);
    emit dataChanged(first, first, {DisclosureRole});
    return true;
}

bool ProcessTableModel::isOpened(int row) const
{
    return opened_.contains(keyOf(row));
}

int ProcessTableModel::rowOfLine(int line) const
{
    if (line < 0 || size_t(line) >= lines_.size() || lines_[size_t(line)].member >= 0)
        return -1;
    return lines_[size_t(line)].row;
}

int ProcessTableModel::lineOfRow(int row) const
{
    // With nothing opened, lines and rows have the same numbers, which spares the search.
    if (opened_.isEmpty())
        return row < rows_ ? row : -1;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].member < 0 && lines_[i].row == row)
            return int(i);
    return -1;
}

// Both functions hold this model's address and must not be called after it is gone.
RowLines ProcessTableModel::lines() const
{
    return {[this](int line) { return rowOfLine(line); },
            [this](int row) { return lineOfRow(row); }};
}

// Application lines and invalid indexes are passed over. Each index gives one entry, so several
// cells of one line would repeat its process. The figures are copied and stay valid after the next
// refresh.
std::vector<ProcessLine> ProcessTableModel::processLines(const QModelIndexList &lines) const
{
    std::vector<ProcessLine> out;
    for (const QModelIndex &index : lines)
        if (const ProcessFigures *m = memberAt(index.row()))
            out.push_back({keyOf(lines_[size_t(index.row())].row), *m});
    return out;
}
