// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <vector>

class MemoryBarView;
class MemoryPictureRenderer;
class ProcessRow;
class QLabel;
class QWidget;
struct MenuMeterMemStatsResult;

// The memory column's pictures and the machine's memory figures below the
// list, from the rows and the memory statistics.
class MemoryFigures
{
public:
    // One picture per row whose size could be read, under the decimal text
    // of its identifier; each row's size is read once here.
    static QHash<QString, QPixmap> picturesForRows(std::vector<ProcessRow> &rows,
                                                   const MemoryPictureRenderer &renderer,
                                                   qreal devicePixelRatio, const QFont &font);
    // The pictures' pixel ratio: the table's, else the application's, else 1.
    static qreal pixelRatio(const QWidget *table);
    // The paging figure: 100 - (2p / (2p - q)) x 100, and 0 where 2p == q.
    static int64_t pagingFigure(int64_t pageins, int64_t pageouts);
    // The paging figure, installed and used memory in the fields (any may
    // be missing) and the shares on the bar.
    static void show(const MenuMeterMemStatsResult &stats, QLabel *efficencyField,
                     QLabel *totalMemoryField, QLabel *usedMemoryField,
                     MemoryBarView *totalMemoryBarImage);
};
