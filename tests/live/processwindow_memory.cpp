// SPDX-License-Identifier: MIT
// The memory column's pictures and the machine's memory figures.
#include "ProcessWindow/MemoryBarView.h"
#include "support/ProcessWindowFixture.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <cstdint>
#include <unistd.h>

namespace {

TEST(ProcessWindowMemory, BarLengthsAgainstTheLargestApplication)
{
    const struct {
        uint64_t size, largest;
        uint32_t length;
    } cases[] = {
        {300, 300, 100},           {150, 300, 50}, {0, 500, 1}, {1, 500, 1}, {0, 0, 1}, {7, 0, 1},
        {1u << 20, 1u << 20, 100}, // sizes above 4 GiB do not wrap
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessWindowCtrl::memoryBarLength(c.size, c.largest), c.length)
            << c.size << "/" << c.largest;
}

TEST(ProcessWindowMemory, PagingFigure)
{
    const struct {
        int64_t pageins, pageouts, figure;
    } cases[] = {
        {100000, 10000, 0}, // out below in: 0
        {0, 0, 0},          // no paging at all
        {500, 1000, 0},     // exactly twice: the divisor vanishes, 0
        {1000, 1000, -100}, // from q = p on the figure is -100 or lower
        {1000, 3000, 300},  // above 2p it is 100 or higher
        {INT32_MAX, 0, 0},  // 2 x pageins fits in 64 bits
        {INT32_MAX, int64_t(INT32_MAX) * 2 - 1, 100 - int64_t(INT32_MAX) * 2 * 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessWindowCtrl::pagingFigure(c.pageins, c.pageouts), c.figure)
            << c.pageins << "/" << c.pageouts;
}

TEST_F(ProcessWindowFixture, PicturesAreCrispAndKeyedByIdentifier)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    fake.addApplication(int(getpid()), QStringLiteral("/usr/bin/self"), QStringLiteral("Self"));
    make();
    const auto &cache = ctrl->memoryCellsCache();
    ASSERT_TRUE(cache.contains(QString::number(a)));
    ASSERT_TRUE(cache.contains(QString::number(getpid())));
    EXPECT_TRUE(cell(rowOf(int(a)), memory_Column_id).isValid());

    // A picture at twice the pixel density has twice the device pixels and
    // the same size in points.
    const QPixmap one = ctrl->memoryPicture(300, 300, 1.0);
    const QPixmap two = ctrl->memoryPicture(300, 300, 2.0);
    EXPECT_EQ(two.deviceIndependentSize(), one.deviceIndependentSize());
    EXPECT_EQ(two.width(), one.width() * 2);

    // The bar covers its length from the left, y = 8..24 counted from the
    // bottom: the full bar's right end differs from the half bar's.
    const QImage full = ctrl->memoryPicture(300, 300, 1.0).toImage();
    const QImage half = ctrl->memoryPicture(150, 300, 1.0).toImage();
    const int y = full.height() - 8 - 3; // inside the bar, below the text's top
    EXPECT_NE(full.pixel(95, y), half.pixel(95, y));
    EXPECT_EQ(full.pixel(2, y), half.pixel(2, y));
}

TEST_F(ProcessWindowFixture, MemoryTicksAMomentAfterAReadingDoNotReadAgain)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    make();
    const int row = rowOf(int(a));
    ASSERT_GE(row, 0);
    // A size no reading gives, as if the rows still held an older figure.
    constexpr uint64_t kMarked = 12345;
    auto marked = [&] {
        return ctrl->visibleProcessArray().at(size_t(row)).residentSizeSnapshot() == kMarked;
    };
    ctrl->mutableVisibleProcessArray().at(size_t(row)).setResidentSizeSnapshot(kMarked);
    // The list was just read (make): a follow-up right after it repeats it.
    ctrl->updateMemoryUsageByTimer();
    EXPECT_TRUE(marked()) << "read again a moment after the last reading";
    // Later ticks read as always.
    EXPECT_TRUE(waitFor(
        [&] {
            ctrl->updateMemoryUsageByTimer();
            return !marked();
        },
        5000, 50));
}

TEST_F(ProcessWindowFixture, AMemoryTickThatFindsTheSameSizesRedrawsNoMemoryCell)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    sleeper(QStringLiteral("B"));
    make();
    const int column = ctrl->columnIndexForIdentifier(memory_Column_id);
    ASSERT_GE(column, 0);
    const int row = rowOf(int(a));
    ASSERT_GE(row, 0);
    ctrl->updateGUI();
    // Marks the snapshot only (not the picture), to see the reading happen.
    constexpr uint64_t kMarked = 12345;
    ctrl->mutableVisibleProcessArray().at(size_t(row)).setResidentSizeSnapshot(kMarked);
    ASSERT_TRUE(waitFor(
        [&] {
            ctrl->updateMemoryUsageByTimer();
            return ctrl->visibleProcessArray().at(size_t(row)).residentSizeSnapshot() != kMarked;
        },
        5000, 50));
    QSignalSpy changed(ctrl->tableModel(), &QAbstractItemModel::dataChanged);
    ctrl->updateGUI();
    int memoryCells = 0;
    for (const QList<QVariant> &signal : changed)
        memoryCells += signal.at(0).toModelIndex().column() == column ? 1 : 0;
    // Idle sleepers keep their size to the megabyte between two readings.
    EXPECT_EQ(memoryCells, 0) << "a picture of the same size is the same picture";
}

TEST_F(ProcessWindowFixture, MachineFiguresAreShownInMegabytes)
{
    make();
    ctrl->updateTotalMemory();
    const QString total = ctrl->totalMemoryField()->text();
    const QString used = ctrl->usedMemoryField()->text();
    ASSERT_TRUE(total.endsWith("MB")) << total.toStdString();
    ASSERT_TRUE(used.endsWith("MB"));
    const long long totalMB = total.chopped(2).toLongLong();
    const long long usedMB = used.chopped(2).toLongLong();
    const long long pages = sysconf(_SC_PHYS_PAGES);
    const long long pageSize = sysconf(_SC_PAGESIZE);
    EXPECT_NEAR(double(totalMB), double(pages * pageSize >> 20), 64.0);
    EXPECT_GT(usedMB, 0);
    EXPECT_LE(usedMB, totalMB);
    EXPECT_TRUE(ctrl->efficencyField()->text().endsWith('%'));
    EXPECT_FLOAT_EQ(ctrl->totalMemoryBarImage()->usedMemory(), float(usedMB * 100 / totalMB));
}

TEST_F(ProcessWindowFixture, MemoryTickRepaintsTheBarBelowTheList)
{
    make();
    QWidget *window = ctrl->window();
    MemoryBarView *bar = ctrl->totalMemoryBarImage();
    ASSERT_TRUE(bar);
    int paints = 0;
    struct Counter : QObject {
        int *paints;
        explicit Counter(int *p) : paints(p) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    bar->installEventFilter(&counter);
    window->show();
    ASSERT_TRUE(spinUntil([&] { return paints > 0; }, 2000));
    // A share the machine's figures never give (they are whole percents),
    // as if the bar still showed an earlier reading.
    bar->setUsedMemory(99.5f);
    bar->setSwappedMemory(0);
    bar->repaint();
    const int before = paints;
    ctrl->updateTotalMemory();
    ASSERT_NE(bar->usedMemory(), 99.5f);
    EXPECT_TRUE(spinUntil([&] { return paints > before; }, 2000))
        << "the fields read the new figures; the bar must show them too";
    window->hide();
}

} // namespace
