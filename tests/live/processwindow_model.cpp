// SPDX-License-Identifier: MIT
// The process list: rows from the workspace, the Classic rows, the sampling
// window and its heaviest row, sorting, and the cell values.
#include "ProcessWindow/DictionarySortable.h"
#include "support/ProcessWindowFixture.h"

#include <QFile>
#include <QIcon>

#include <unistd.h>

namespace {

// A row needs two things: the workspace lists the application, and its process still exists.
TEST_F(ProcessWindowFixture, RowsFollowTheWorkspaceAndSkipEndedProcesses)
{
    const pid_t a = sleeper(QStringLiteral("Alpha"));
    const pid_t b = sleeper(QStringLiteral("bravo"));
    const pid_t gone = spawnProcess(QStringLiteral("true"));
    // The wait makes sure the process has ended before it is listed, so that the rebuild meets a
    // dead pid.
    ASSERT_TRUE(waitFor([&] { return processGone(gone); }, 2000));
    fake.addApplication(int(gone), QStringLiteral("/usr/bin/gone"), QStringLiteral("Gone"));
    fake.addApplication(int(getpid()), QStringLiteral("/usr/bin/self"), QStringLiteral("Self"));
    make();

    // By character code Self would come before bravo, since S is 83 and b is 98.
    EXPECT_EQ(names(), (QStringList{"Alpha", "bravo", "Self"})) << "A to Z, ignoring case";
    EXPECT_EQ(ctrl->numberOfProcess(), 3u);
    // The CPU vector has one entry per row, so its size must follow the row count, as the table's
    // and the model's do.
    EXPECT_EQ(ctrl->cpuVector().size(), 3u);
    EXPECT_EQ(ctrl->numberOfRowsInTableView(ctrl->processTable()), 3);
    EXPECT_EQ(ctrl->tableModel()->rowCount(), 3);
    EXPECT_EQ(ctrl->visibleProcessArray().at(size_t(rowOf(int(a)))).process()->processIdentifier(),
              a);

    // A launch notification rebuilds the list at once.
    fake.removeApplication(int(b));
    const pid_t c = sleeper(QStringLiteral("Charlie"));
    fake.postWillLaunch(
        FakeWorkspace::applicationDictionary(int(c), "/usr/bin/charlie", "Charlie"));
    EXPECT_EQ(names(), (QStringList{"Alpha", "Charlie", "Self"}));
    EXPECT_EQ(ctrl->tableModel()->rowCount(), 3);
}

TEST_F(ProcessWindowFixture, EmptyListStillSamplesTheMachine)
{
    make();
    EXPECT_TRUE(ctrl->visibleProcessArray().empty());
    EXPECT_EQ(ctrl->numberOfProcess(), 0u);
    EXPECT_TRUE(ctrl->cpuVector().empty());
    // With no rows there is no index to name, so the marker value is returned; index -1 still
    // gives the machine's load as a share from 0 to 1.
    EXPECT_EQ(ctrl->cpuBurstAppAtIndex(), kNoCpuBurstApp);
    EXPECT_GE(ctrl->numberOfTimesChecked(), 1u);
    const double machine = ctrl->cpuUsageForAppAtIndex(-1);
    EXPECT_GE(machine, 0.0);
    EXPECT_LE(machine, 1.0);
}

TEST_F(ProcessWindowFixture, ANewWindowsFirstSampleDoesNotReadAnEmptyInterval)
{
    // The display tick begins a new window right after the last sample of
    // the one before: that first sample must not read the machine as idle.
    spinner(QStringLiteral("Busy"));
    make();
    spinEventLoop(300);
    // This sample ends one interval and initCpuVector() starts the next with almost no time
    // between; measured over that gap alone, the load could come out as 0.
    ctrl->updateCpuVector();
    ctrl->initCpuVector();
    const double cpus = double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(ctrl->numberOfTimesChecked(), 1u);
    // One busy process loads about one processor, 1/cpus of the machine, and half of that is
    // asked: with 8 processors the share is 0.125 and the limit 0.0625.
    EXPECT_GT(ctrl->cpuUsageForAppAtIndex(-1), 0.5 / cpus);
}

TEST_F(ProcessWindowFixture, ClassicApplicationsNeedTheEnvironmentProcess)
{
    sleeper(QStringLiteral("Native"));
    fake.addApplication(-1, QStringLiteral("/Applications/One"), QStringLiteral("One"));
    fake.addApplication(-1, QStringLiteral("/Applications/Two"), QStringLiteral("Two"));
    make();
    EXPECT_EQ(names(), (QStringList{"Native"})) << "no environment, no Classic rows";

    // A process whose command is TruBlueEnvironment stands for it.
    const QString env = scratch.path() + QStringLiteral("/TruBlueEnvironment");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), env));
    // Started without the workspace being told, so the Classic row below comes from finding the
    // process by its command.
    const pid_t envPid = spawnProcess(env, {QStringLiteral("60")});
    children.push_back(envPid);
    // Until exec a child still has its parent's command; once it sleeps, the new name is in place.
    ASSERT_TRUE(waitFor([&] { return processStateLetter(envPid) == 'S'; }, 2000));
    ctrl->reloadContents();

    ASSERT_EQ(names(), (QStringList{"Classic", "Native", "One", "Two"}));
    const auto &rows = ctrl->visibleProcessArray();
    EXPECT_EQ(rows[0].processIdentifier(), envPid);
    EXPECT_EQ(rows[0].applicationPath(), "/System/Library/CoreServices/Classic Startup.app");
    for (int i : {2, 3}) {
        // A Classic application keeps -1 as its own identifier, while process() leads to the
        // environment; the pid cell shows the word Classic in place of a number.
        EXPECT_EQ(rows[size_t(i)].processIdentifier(), -1);
        EXPECT_EQ(rows[size_t(i)].process()->processIdentifier(), envPid);
        EXPECT_EQ(cell(i, pid_Column_id).toString(), "Classic");
    }
    EXPECT_EQ(cell(0, pid_Column_id).toString(), QString::number(envPid));

    // By identifier, a Classic application sorts as the environment's pid:
    // the three Classic rows stay together.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), pid_Column_id);
    const QStringList byPid = names();
    const int native = int(byPid.indexOf("Native"));
    // The environment's pid may be lower or higher than Native's, so Native may come first or
    // last. Index 1 or 2 would mean that it splits the three Classic rows.
    EXPECT_TRUE(native == 0 || native == 3) << byPid.join(',').toStdString();
}

TEST_F(ProcessWindowFixture, HeaviestRowOfTheWindowAndTies)
{
    const pid_t idle = sleeper(QStringLiteral("Idle"));
    make();
    // Past its start-up, and past the moment a reading repeats the last one.
    usleep(300000);
    ctrl->updateCpuVector();
    usleep(300000);
    // Starts the window after the start-up work, so that work does not count in the sums.
    ctrl->initCpuVector();
    for (int i = 0; i < 3; ++i) {
        usleep(20000);
        ctrl->updateCpuVector();
    }
    EXPECT_EQ(ctrl->cpuBurstAppAtIndex(), kNoCpuBurstApp) << "an idle row is never the heaviest";
    EXPECT_EQ(cell(rowOf(int(idle)), cpu_Column_id).toString(), "") << "idle shows empty, not 0";
    EXPECT_FALSE(cell(rowOf(int(idle)), stopAndPlay_Column_id).isValid());

    // The same busy process listed twice: equal sums, the lower index wins.
    const pid_t busy = spinner(QStringLiteral("Busy"));
    // spinner() already listed this pid; the second entry gives two rows that read the same
    // process.
    fake.addApplication(int(busy), QStringLiteral("/usr/bin/busy"), QStringLiteral("Busy"));
    ctrl->reloadContents();
    ASSERT_EQ(names(), (QStringList{"Busy", "Busy", "Idle"}));
    usleep(200000);
    ctrl->initCpuVector();
    for (int i = 0; i < 3; ++i) {
        usleep(100000);
        ctrl->updateCpuVector();
    }
    EXPECT_EQ(ctrl->cpuBurstAppAtIndex(), 0);
    // A busy process can fill a processor, a share near 1; 0.3 leaves room for a loaded machine.
    EXPECT_GT(ctrl->cpuUsageForAppAtIndex(0), 0.3);
    EXPECT_FALSE(cell(0, cpu_Column_id).toString().isEmpty());
    EXPECT_TRUE(cell(0, stopAndPlay_Column_id).isValid()) << "burst image on the heaviest";
    EXPECT_FALSE(cell(1, stopAndPlay_Column_id).isValid()) << "the tie's loser shows nothing";
    // Out of range rows read nothing rather than past the vector.
    EXPECT_EQ(ctrl->cpuUsageForAppAtIndex(99), 0.0);
}

TEST_F(ProcessWindowFixture, HeaviestRowShowsBurstEvenWhenStopped)
{
    const pid_t busy = spinner(QStringLiteral("Busy"));
    const pid_t idle = sleeper(QStringLiteral("Idle"));
    make();
    // Both are selected so that stop() puts both in the stopped set: the idle row then shows the
    // plain stop image to compare with.
    select({int(busy), int(idle)});
    usleep(200000);
    ctrl->initCpuVector();
    usleep(100000);
    ctrl->updateCpuVector();
    // Stopped in the set, but the marker is decided before the stop image.
    ctrl->stop();
    ASSERT_EQ(ctrl->cpuBurstAppAtIndex(), rowOf(int(busy)));
    const QIcon burst = cell(rowOf(int(busy)), stopAndPlay_Column_id).value<QIcon>();
    const QIcon stop = cell(rowOf(int(idle)), stopAndPlay_Column_id).value<QIcon>();
    EXPECT_FALSE(stop.isNull());
    // QIcon has no equality operator; different cache keys tell that the images differ.
    EXPECT_NE(burst.cacheKey(), stop.cacheKey());
    ctrl->play();
}

TEST(ProcessWindowCells, CpuTextIsTheMeanTimesHundredWithoutFixedPlaces)
{
    // The mean times 100 is written with up to four significant digits and no trailing zeros:
    // 0.333333 gives 33.33, and 1.23456e-9 gives 0.0000001235. Zero gives an empty text, and a
    // mean above 1 goes past 100, as 1.75 gives 175.
    const struct {
        double mean;
        const char *text;
    } cases[] = {{0.0, ""},
                 {0.125, "12.5"},
                 {0.5, "50"},
                 {1.75, "175"},
                 {0.0001, "0.01"},
                 {0.333333, "33.33"},
                 {12.5, "1250"},
                 // A share that small is still written out, never as 5e-05.
                 {5e-7, "0.00005"},
                 {1.23456e-9, "0.0000001235"}};
    for (const auto &c : cases)
        EXPECT_EQ(ProcessWindowCtrl::cpuCellText(c.mean), c.text) << c.mean;
}

TEST_F(ProcessWindowFixture, CellsAndColumnsAsTheDescriptionSetsThem)
{
    const pid_t p = sleeper(QStringLiteral("<b>Bold</b>"));
    make();
    const int row = rowOf(int(p));
    QStringList ids;
    for (const TableCell &c : ctrl->tableColumns())
        ids << c.identifier;
    EXPECT_EQ(ids, (QStringList{"icon", "pid", "name", "playStopButton", "cpu", "memory"}))
        << "the status column is gone";
    EXPECT_EQ(cell(row, pid_Column_id).toString(), QString::number(p));
    EXPECT_EQ(cell(row, name_Column_id).toString(), "<b>Bold</b>") << "plain text, as given";
    // A column identifier the table does not have gives the text err instead of an empty value, so
    // a misspelt one shows up.
    EXPECT_EQ(cell(row, QStringLiteral("status")).toString(), "err");
    EXPECT_FALSE(cell(row, icon_Column_id).value<QIcon>().isNull());
    EXPECT_FALSE(
        ctrl->tableViewShouldEditTableColumnRow(ctrl->processTable(), name_Column_id, row));

    const TableCell *pid = ctrl->cellForColumn(ctrl->columnIndexForIdentifier(pid_Column_id));
    const TableCell *name = ctrl->cellForColumn(ctrl->columnIndexForIdentifier(name_Column_id));
    const TableCell *cpu = ctrl->cellForColumn(ctrl->columnIndexForIdentifier(cpu_Column_id));
    EXPECT_EQ(pid->font.pointSizeF(), 9.0);
    EXPECT_EQ(pid->alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(name->font.pointSizeF(), 13.0);
    EXPECT_TRUE(name->font.bold());
    EXPECT_EQ(name->alignment & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(cpu->font.pointSizeF(), 11.0);
    EXPECT_EQ(cpu->alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_FALSE(ctrl->tableModel()->flags(ctrl->tableModel()->index(row, 2)) & Qt::ItemIsEditable);
}

// --- sorting ---------------------------------------------------------------

ProcessRow row(int pid, const QString &name, double cpu, uint64_t mb)
{
    // No process stands behind the row; the comparators work on the snapshots set here, so no live
    // reading is needed. The size is given in megabytes and shifted to bytes: 50 becomes 52428800.
    ProcessRow r(FakeWorkspace::applicationDictionary(pid, "/p/" + name, name), nullptr);
    r.setCpuShareSnapshot(cpu);
    r.setResidentSizeSnapshot(mb << 20);
    return r;
}

TEST(DictionarySortableTest, EachColumnInBothDirections)
{
    const std::vector<ProcessRow> rows = {row(30, "charlie", 0.1, 50), row(10, "Alpha", 0.9, 10),
                                          row(20, "bravo", 0.5, 300)};
    using Cmp = int (*)(const ProcessRow &, const ProcessRow &);
    // Ascending means A to Z for names but largest first for the numbers: the pids 30, 20, 10 give
    // charlie, bravo, Alpha.
    const struct {
        Cmp cmp;
        const char *column;
        QStringList ascending;
    } cases[] = {
        {&DictionarySortable::sortByName, "name", {"Alpha", "bravo", "charlie"}},
        {&DictionarySortable::sortByPid, "pid", {"charlie", "bravo", "Alpha"}},
        {&DictionarySortable::sortByCpu, "cpu", {"Alpha", "bravo", "charlie"}},
        {&DictionarySortable::sortByMemory, "memory", {"bravo", "charlie", "Alpha"}},
    };
    for (const auto &c : cases) {
        for (_sortDirection dir : {kAscendingSort, kDescendingSort}) {
            // The comparators read the direction from this global, so it has to be set before the
            // sort and put back afterwards.
            columnSortDirection = dir;
            std::vector<ProcessRow> sorted = rows;
            // The comparators return negative, zero or positive; std::sort needs "comes before",
            // hence the test for below zero.
            std::sort(sorted.begin(), sorted.end(),
                      [&](const ProcessRow &a, const ProcessRow &b) { return c.cmp(a, b) < 0; });
            QStringList got;
            for (const ProcessRow &r : sorted)
                got << r.applicationName();
            QStringList want = c.ascending;
            // A reversed list is the right answer because no two rows share a key.
            if (dir == kDescendingSort)
                std::reverse(want.begin(), want.end());
            EXPECT_EQ(got, want) << c.column << " dir " << dir;
        }
    }
    columnSortDirection = kAscendingSort;
}

TEST(DictionarySortableTest, EqualKeysGiveAStrictWeakOrdering)
{
    // Many equal keys: a comparator that never says "equal" makes std::sort
    // walk off the array; here ties fall back to name, pid, path.
    std::vector<ProcessRow> rows;
    // Names repeat after 5 rows and pids after 7, so the pair repeats after 35: among these 200
    // rows each combination occurs 5 or 6 times, with nothing left to tell the copies apart.
    for (int i = 0; i < 200; ++i)
        rows.push_back(row(1000 + (i % 7), QStringLiteral("app%1").arg(i % 5), 0.25, 64));
    // Equal to app0 when case is ignored, but with a different pid, so the next key has to decide.
    rows.push_back(row(5, "App0", 0.25, 64));
    const auto cmps = {&DictionarySortable::sortByName, &DictionarySortable::sortByPid,
                       &DictionarySortable::sortByCpu, &DictionarySortable::sortByMemory};
    for (auto cmp : cmps) {
        // Steps of 13 and 17 pick 16 and 12 of the 201 rows, so 192 pairs per comparator stand in
        // for more than 40000.
        for (size_t i = 0; i < rows.size(); i += 13) {
            // A row must equal itself, and swapping the arguments must negate the result exactly;
            // an ordering that breaks this is not valid for std::sort.
            EXPECT_EQ(cmp(rows[i], rows[i]), 0);
            for (size_t j = 0; j < rows.size(); j += 17)
                EXPECT_EQ(cmp(rows[i], rows[j]), -cmp(rows[j], rows[i]));
        }
        std::vector<ProcessRow> sorted = rows;
        std::sort(sorted.begin(), sorted.end(),
                  [&](const ProcessRow &a, const ProcessRow &b) { return cmp(a, b) < 0; });
        EXPECT_TRUE(std::is_sorted(
            sorted.begin(), sorted.end(),
            [&](const ProcessRow &a, const ProcessRow &b) { return cmp(a, b) < 0; }));
    }
}

TEST_F(ProcessWindowFixture, HeaderClicksSortAndReverseAndKeepTheSelection)
{
    const pid_t a = sleeper(QStringLiteral("alpha"));
    const pid_t b = sleeper(QStringLiteral("Bravo"));
    const pid_t c = sleeper(QStringLiteral("charlie"));
    make();
    QHeaderView *header = ctrl->processTable()->horizontalHeader();
    const int nameSection = ctrl->columnIndexForIdentifier(name_Column_id);
    const int pidSection = ctrl->columnIndexForIdentifier(pid_Column_id);
    EXPECT_EQ(header->sortIndicatorSection(), nameSection);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    select({int(b)});

    // Same column again: reversed names, with the descending indicator.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), name_Column_id);
    EXPECT_EQ(names(), (QStringList{"charlie", "Bravo", "alpha"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(ctrl->getArrayOfApplicationPidSelected(), QVariantList{int(b)})
        << "the selection follows its application, not its index";

    // Another column keeps the direction: descending by pid is smallest first.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), pid_Column_id);
    EXPECT_EQ(ctrl->columnSelectedIdentifier(), pid_Column_id);
    EXPECT_EQ(header->sortIndicatorSection(), pidSection);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Pids need not rise in the order the children were started, so the expected order is worked
    // out by sorting.
    std::vector<int> pids{int(a), int(b), int(c)};
    std::sort(pids.begin(), pids.end());
    for (size_t i = 0; i < pids.size(); ++i)
        EXPECT_EQ(ctrl->visibleProcessArray()[i].processIdentifier(), pids[i]);
    // A second click on the same column reverses it, so the largest pid comes first under the
    // ascending indicator.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), pid_Column_id);
    EXPECT_EQ(ctrl->visibleProcessArray()[0].processIdentifier(), pids.back());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(ctrl->cpuVector().size(), 3u) << "a new window after every header click";
}

TEST_F(ProcessWindowFixture, SortingByCpuAndMemoryOnLiveRows)
{
    const pid_t busy = spinner(QStringLiteral("aBusy"));
    sleeper(QStringLiteral("bIdle"));
    make();
    // Gives the busy process time to use the processor, so the sample taken on the click can tell
    // it from the sleeper.
    usleep(300000);
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), cpu_Column_id);
    EXPECT_EQ(ctrl->visibleProcessArray()[0].processIdentifier(), busy) << "largest share first";
    // The first click kept the ascending direction, largest first; this one reverses it, and the
    // busy row moves to the last index, 1.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), cpu_Column_id);
    EXPECT_EQ(ctrl->visibleProcessArray()[1].processIdentifier(), busy);

    // Memory: our own process is far larger than a shell or a sleep.
    fake.addApplication(int(getpid()), QStringLiteral("/usr/bin/self"), QStringLiteral("zSelf"));
    ctrl->reloadContents();
    // The direction is still descending from the CPU clicks and a new column keeps it, so the
    // largest process stands at the end.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), memory_Column_id);
    EXPECT_EQ(ctrl->visibleProcessArray().back().processIdentifier(), getpid())
        << "descending kept: smallest first";
}
} // namespace
