// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessTableColumns.h"

#include "OrbCode/OrbImageCache.h"
#include "ProcessWindow/ProcessRow.h"
#include "ProcessWindow/RuleRowLook.h"
#include "ProcessWindow/SamplingWindow.h"
#include "foundation/Bundle.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>

#include <algorithm>
#include <cmath>

// Describes the process table's columns and turns process rows into cell values. build() makes the
// cells, so it has to run before setUpTable, applyTo, indexOf or cell can answer for a column; a
// cell's position in the list is its header section. value() makes one cell's content and
// figures() gathers what that content depends on, both from the figures in CellSources and both
// through stopAndPlayMark, so a mark and its comparison cannot drift apart.
const QString pid_Column_id = QStringLiteral("pid");
const QString icon_Column_id = QStringLiteral("icon");
const QString name_Column_id = QStringLiteral("name");
const QString stopAndPlay_Column_id = QStringLiteral("playStopButton");
const QString cpu_Column_id = QStringLiteral("cpu");
const QString memory_Column_id = QStringLiteral("memory");
const QString status_Column_id = QStringLiteral("status");

QFont ProcessTableColumns::systemFont(qreal points, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The attributes are filled once, before build() hands their addresses to the cells. Only the
// memory attributes carry a font of their own, which memoryFont() gives out.
ProcessTableColumns::ProcessTableColumns()
{
    pidTextAtributes.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    pidTextAtributes.baselineOffset = -10.0;
    cpuTextAtributes.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    cpuTextAtributes.firstLineHeadIndent = 2.0;
    cpuTextAtributes.baselineOffset = -10.0;
    nameTextAtributes.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    nameTextAtributes.firstLineHeadIndent = 2.0;
    nameTextAtributes.baselineOffset = -8.0;
    memoryTextAtributes.hasFont = true;
    memoryTextAtributes.font = systemFont(11, true);
}

void ProcessTableColumns::build(const QStringList &identifiers, const QStringList &titles,
                                const QStringList &widths, QSizeF memoryPictureSize)
{
    // The three lists are matched by position in the full identifier list. With pid, status, cpu
    // the cpu cell lands at position 1 but still takes title and width number 2.
    QStringList ids = identifiers;
    if (ids.isEmpty())
        ids = {icon_Column_id,        pid_Column_id, name_Column_id,
               stopAndPlay_Column_id, cpu_Column_id, memory_Column_id};
    // Pointers that cell() gave out before this point are no longer valid.
    columns_.clear();
    for (int i = 0; i < ids.size(); ++i) {
        TableCell cell;
        cell.identifier = ids.at(i);
        // The description still carries the old status column; it has no
        // cell of its own any more.
        if (cell.identifier == status_Column_id)
            continue;
        cell.title = i < titles.size() ? NSLocalizedString(titles.at(i)) : QString();
        // A title whose translation comes back empty is shown untranslated. value() answers an
        // empty string past the end of the list, so at() is reached only with a valid position.
        if (cell.title.isEmpty() && !titles.value(i).isEmpty())
            cell.title = titles.at(i);
        // A missing width, or one that is no number, becomes 0, which makes the column stretch.
        cell.width = i < widths.size() ? widths.at(i).toInt() : 0;
        if (cell.identifier == icon_Column_id || cell.identifier == stopAndPlay_Column_id ||
            cell.identifier == memory_Column_id) {
            cell.kind = TableCell::ImageCell;
            cell.alignment = Qt::AlignCenter;
            if (cell.identifier == memory_Column_id)
                cell.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (cell.identifier == pid_Column_id) {
            cell.font = systemFont(9, false);
            cell.alignment = Qt::AlignCenter;
            cell.attributes = &pidTextAtributes;
        } else if (cell.identifier == name_Column_id) {
            cell.font = systemFont(13, true);
            cell.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            cell.attributes = &nameTextAtributes;
        } else if (cell.identifier == cpu_Column_id) {
            cell.font = systemFont(11, false);
            cell.alignment = Qt::AlignCenter;
            cell.attributes = &cpuTextAtributes;
        } else {
            cell.font = systemFont(11, false);
        }
        // Only a fixed width is raised; 0 has to stay 0 to keep stretching. A picture 50.2 wide
        // needs 51 + 8 = 59, so a width of 40 becomes 59 and one of 80 stays.
        if (cell.identifier == memory_Column_id && cell.width > 0)
            cell.width = std::max(cell.width, int(std::ceil(memoryPictureSize.width())) + 8);
        columns_.append(cell);
    }
}

// The header needs its sections already, so the table's model is set before this runs.
void ProcessTableColumns::applyTo(QHeaderView *header) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        const TableCell &c = columns_.at(i);
        if (c.width > 0) {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, c.width);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
}

void ProcessTableColumns::setUpTable(QTableView *table, QSizeF memoryPictureSize) const
{
    constexpr int kRowHeight = 30;
    // With the view's own sorting on, a header click would call the model's sort() instead of
    // leaving the order to us.
    table->setSortingEnabled(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A picture 30.5 high gives rows of 31 + 4 = 35; one 20 high would need 24, so the 30 stands.
    table->verticalHeader()->setDefaultSectionSize(
        std::max(kRowHeight, int(std::ceil(memoryPictureSize.height())) + 4));
    table->setIconSize(QSize(24, 24));
    table->setTextElideMode(Qt::ElideRight);

    QHeaderView *header = table->horizontalHeader();
    header->setSectionsClickable(true);
    // Has to follow setSortingEnabled(false), which hides the indicator.
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(20);
    applyTo(header);
}

void ProcessTableColumns::showSortIndicator(QHeaderView *header, const QString &identifier,
                                            Qt::SortOrder order) const
{
    const int section = indexOf(identifier);
    // Section -1 takes the mark off the column that had it, and it stays off when the identifier
    // has no cell.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    if (section >= 0)
        header->setSortIndicator(section, order);
}

int ProcessTableColumns::indexOf(const QString &identifier) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).identifier == identifier)
            return i;
    return -1;
}

// Null for a column out of range, the -1 of an invalid index included. The pointer holds until the
// next build().
const TableCell *ProcessTableColumns::cell(int column) const
{
    if (column < 0 || column >= columns_.size())
        return nullptr;
    return &columns_.at(column);
}

QString ProcessTableColumns::cpuCellText(double mean)
{
    if (mean == 0.0)
        return QString();
    // A mean of 0.123456 is 12.3456 and reads "12.35"; 12.5 takes the whole-number branch and
    // reads "1250"; 0.0000005 is rounded as 5e-05 and then written as "0.00005".
    const double percent = mean * 100.0;
    // Four significant digits, never an exponent and no fixed decimals.
    if (std::fabs(percent) >= 1000.0)
        return QString::number(percent, 'f', 0);
    // 'g' alone switches to an exponent below 0.0001 ("5e-05"), which a
    // short-lived wake-up of an idle process reaches: round to four digits
    // first, then write that value out in full.
    const double rounded = QString::number(percent, 'g', 4).toDouble();
    return QString::number(rounded, 'f', QLocale::FloatingPointShortest);
}

ProcessTableColumns::StopAndPlayMark
ProcessTableColumns::stopAndPlayMark(const ProcessRow &r, int row, const CellSources &from)
{
    // The burst is matched by position and the other marks by identifier, so the sampling window
    // must be in the same order as the rows.
    if (row == from.sampling.cpuBurstAppAtIndex())
        return Burst;
    // Without a rule image the rule is not even asked, and such a row can still show the plain
    // stop mark.
    if (from.frozenByRuleImage && RuleRowLook::isFrozenByRule(r.processIdentifier()))
        return FrozenByRule;
    if (from.stopped.contains(r.processIdentifier()))
        return Stopped;
    return NoMark;
}

QVariant ProcessTableColumns::value(const QString &identifier, const std::vector<ProcessRow> &rows,
                                    int row, const CellSources &from)
{
    if (row < 0 || size_t(row) >= rows.size())
        return {};
    const ProcessRow &r = rows[size_t(row)];
    if (identifier == icon_Column_id)
        return from.icons ? from.icons->iconForFile(r.applicationPath()) : QIcon();
    if (identifier == pid_Column_id)
        return r.processIdentifier() == -1 ? QStringLiteral("Classic")
                                           : QString::number(r.processIdentifier());
    if (identifier == name_Column_id)
        return r.applicationName();
    if (identifier == stopAndPlay_Column_id) {
        switch (stopAndPlayMark(r, row, from)) {
        case Burst:
            return from.cpuBurstImage;
        case FrozenByRule:
            // The pointer is set here, since stopAndPlayMark gives this mark only when it is.
            return *from.frozenByRuleImage;
        case Stopped:
            return from.stopImage;
        case NoMark:
            break;
        }
        return {};
    }
    if (identifier == cpu_Column_id)
        return cpuCellText(from.sampling.mean(row));
    if (identifier == memory_Column_id) {
        // Pictures are keyed by the listed identifier, not the effective one, so a Classic
        // application is looked up as "-1".
        auto it = from.memoryPictures.constFind(QString::number(r.processIdentifier()));
        return it == from.memoryPictures.constEnd() ? QVariant() : QVariant(*it);
    }
    return QStringLiteral("err");
}

// Has to cover every source value() draws on: one left out here could change without its cell
// being redrawn. Icons and pictures are represented by their cache keys, which are cheap to
// compare.
ProcessTableColumns::RowFigures ProcessTableColumns::figures(const std::vector<ProcessRow> &rows,
                                                             int row, const CellSources &from)
{
    RowFigures f;
    if (row < 0 || size_t(row) >= rows.size())
        return f;
    const ProcessRow &r = rows[size_t(row)];
    f.pid = r.processIdentifier();
    f.name = r.applicationName();
    f.icon = from.icons ? from.icons->iconForFile(r.applicationPath()).cacheKey() : 0;
    f.stopAndPlay = stopAndPlayMark(r, row, from);
    f.share = from.sampling.mean(row);
    auto it = from.memoryPictures.constFind(QString::number(f.pid));
    f.memory = it == from.memoryPictures.constEnd() ? 0 : it->cacheKey();
    return f;
}
