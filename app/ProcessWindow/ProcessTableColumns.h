// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

class OrbImageCache;
class ProcessRow;
class QHeaderView;
class QTableView;
class SamplingWindow;

// Column identifiers of the process table.
extern const QString pid_Column_id;         // "pid"
extern const QString icon_Column_id;        // "icon"
extern const QString name_Column_id;        // "name"
extern const QString stopAndPlay_Column_id; // "playStopButton"
extern const QString cpu_Column_id;         // "cpu"
extern const QString memory_Column_id;      // "memory"
extern const QString status_Column_id;      // "status"

// How a column's text is set: the paragraph (alignment, first-line indent),
// the baseline offset and the font.
struct TextAttributes {
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal firstLineHeadIndent = 0.0;
    qreal baselineOffset = 0.0;
    bool hasFont = false;
    QFont font;
};

// A column's data cell: what kind of value it shows and how.
struct TableCell {
    enum Kind { ImageCell, TextCell };
    QString identifier;
    QString title;
    Kind kind = TextCell;
    bool editable = false;
    bool wraps = false;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    const TextAttributes *attributes = nullptr;
    int width = 0; // 0: takes the room that is left
};

// What the cells' values are taken from: figures already at hand, so
// nothing is read from a process while the table draws.
struct CellSources {
    OrbImageCache *icons; // the applications' icons, by path (may be null)
    const QIcon &cpuBurstImage;
    const QIcon &stopImage;
    const QSet<int> &stopped;
    const SamplingWindow &sampling;
    const QHash<QString, QPixmap> &memoryPictures; // by identifier, as text
    // Shown instead of the stop image on a row its automatic rule holds
    // frozen (none: rules are not shown).
    const QIcon *frozenByRuleImage = nullptr;
};

// The process table's columns and how each one's cells look: the data
// cell per column identifier and the text attributes they are set with.
// The model answers fonts and alignments from here, the delegate draws by
// it. The cells point into this object, so it stays where it is made.
class ProcessTableColumns
{
public:
    ProcessTableColumns();
    ProcessTableColumns(const ProcessTableColumns &) = delete;
    ProcessTableColumns &operator=(const ProcessTableColumns &) = delete;

    // The columns in `identifiers` order (the full set when empty), titled
    // and sized from the window description's lists; the memory column is
    // at least as wide as a picture of `memoryPictureSize`. The old status
    // column gets no cell.
    void build(const QStringList &identifiers, const QStringList &titles, const QStringList &widths,
               QSizeF memoryPictureSize);
    // Fixed widths where the description gives one, the rest stretches.
    void applyTo(QHeaderView *header) const;
    // The table's look for these columns: no row header, rows high enough
    // for a memory picture of `memoryPictureSize`, a header that is clicked
    // for sorting (which is ours, not the view's) and the columns' widths.
    void setUpTable(QTableView *table, QSizeF memoryPictureSize) const;
    // The header's one sort indicator, on `identifier`'s column (none when
    // no column has it).
    void showSortIndicator(QHeaderView *header, const QString &identifier,
                           Qt::SortOrder order) const;

    const QList<TableCell> &cells() const { return columns_; }
    int indexOf(const QString &identifier) const;
    const TableCell *cell(int column) const;
    const QFont &memoryFont() const { return memoryTextAtributes.font; }

    // The text of a processor cell: empty for exactly 0, else the mean x 100.
    static QString cpuCellText(double mean);
    // The value of `row`'s cell in `identifier`'s column: an icon or picture
    // for the image columns, text for the others; nothing for a row out of
    // range, "err" for a column that shows nothing.
    static QVariant value(const QString &identifier, const std::vector<ProcessRow> &rows, int row,
                          const CellSources &from);
    // What the stop-and-play cell of `r`, at `row`, shows; the burst
    // outranks the rule's mark, which outranks the stop.
    enum StopAndPlayMark { NoMark, Burst, FrozenByRule, Stopped };
    static StopAndPlayMark stopAndPlayMark(const ProcessRow &r, int row, const CellSources &from);
    // Everything value() makes a row's cells from, in any column: two rows
    // whose figures compare equal show the same cells, so a table needs to
    // build and compare the cells only of rows whose figures changed.
    struct RowFigures {
        int32_t pid = 0;
        QString name;
        qint64 icon = 0; // the icon's cache key
        StopAndPlayMark stopAndPlay = NoMark;
        double share = 0.0;
        qint64 memory = 0; // the memory picture's cache key, 0 none
        bool operator==(const RowFigures &) const = default;
    };
    static RowFigures figures(const std::vector<ProcessRow> &rows, int row,
                              const CellSources &from);
    static QFont systemFont(qreal points, bool bold);

private:
    TextAttributes pidTextAtributes, cpuTextAtributes, nameTextAtributes, memoryTextAtributes;
    QList<TableCell> columns_;
};
