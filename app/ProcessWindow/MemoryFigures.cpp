// SPDX-License-Identifier: MIT
#include "ProcessWindow/MemoryFigures.h"

#include "Lib/MenuMeterMemStats.h"
#include "ProcessWindow/MemoryBarView.h"
#include "ProcessWindow/MemoryPictureRenderer.h"
#include "ProcessWindow/ProcessRow.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <algorithm>

QHash<QString, QPixmap> MemoryFigures::picturesForRows(std::vector<ProcessRow> &rows,
                                                       const MemoryPictureRenderer &renderer,
                                                       qreal devicePixelRatio, const QFont &font)
{
    QHash<QString, QPixmap> pictures;
    uint64_t largest = 0;
    for (ProcessRow &row : rows)
        largest = std::max(largest, row.sampleResidentMemorySize());
    const uint64_t largestMB = largest >> 20;
    for (const ProcessRow &row : rows) {
        // An unreadable size gets no picture rather than a bogus one.
        if (!row.residentSizeKnown())
            continue;
        pictures.insert(
            QString::number(row.processIdentifier()),
            renderer.picture(row.residentSizeSnapshot() >> 20, largestMB, devicePixelRatio, font));
    }
    return pictures;
}

qreal MemoryFigures::pixelRatio(const QWidget *table)
{
    return table ? table->devicePixelRatioF() : qApp ? qApp->devicePixelRatio() : 1.0;
}

int64_t MemoryFigures::pagingFigure(int64_t pageins, int64_t pageouts)
{
    // 64-bit, so twice the page-ins cannot overflow; no page traffic at the
    // point where the divisor vanishes means no paging figure: 0.
    const int64_t pageIns = 2 * pageins;
    const int64_t pageOuts = pageouts;
    const int64_t divisor = pageIns - pageOuts;
    if (divisor == 0)
        return 0;
    return 100 - (pageIns / divisor) * 100;
}

void MemoryFigures::show(const MenuMeterMemStatsResult &stats, QLabel *efficencyField,
                         QLabel *totalMemoryField, QLabel *usedMemoryField,
                         MemoryBarView *totalMemoryBarImage)
{
    const int64_t figure = pagingFigure(stats.pageins, stats.pageouts);
    const int64_t total = int64_t(stats.total);
    const int64_t used = int64_t(stats.used);
    if (efficencyField)
        efficencyField->setText(QStringLiteral("%1%").arg(figure));
    if (totalMemoryField)
        totalMemoryField->setText(QStringLiteral("%1MB").arg(total));
    if (usedMemoryField)
        usedMemoryField->setText(QStringLiteral("%1MB").arg(used));
    if (totalMemoryBarImage) {
        // No installed memory reads as no share, not as a division by zero.
        totalMemoryBarImage->setUsedMemory(total > 0 ? float(used * 100 / total) : 0.0f);
        totalMemoryBarImage->setSwappedMemory(float(figure));
    }
}
