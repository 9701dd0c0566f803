// SPDX-License-Identifier: MIT
// Display ticks while the list is sorted by processor share: rows that
// change places move in the view without a reset, so the selection, the
// current row, the scroll position and a click in progress survive, and
// the sampling window still belongs to the rows in their new order.
#include "foundation/ScreenGeometry.h"
#include "support/FakeTaskKernel.h"
#include "support/ProcessWindowFixture.h"
#include "support/ScopedDataSources.h"
#include "support/ScopedSeams.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>
#include <optional>

namespace {

class ProcessWindowTicks : public ProcessWindowFixture
{
protected:
    void SetUp() override
    {
        ProcessWindowFixture::SetUp();
        kernel = std::make_shared<FakeTaskKernel>();
        sources.emplace(kernel);
    }
    void TearDown() override
    {
        ProcessWindowFixture::TearDown();
        sources.reset();
    }

    // A listed application on the fake kernel; nothing is ever signalled.
    void app(int pid, const QString &name, double share)
    {
        kernel->add(pid, "fakeapp");
        fake.addApplication(pid, QStringLiteral("/usr/bin/") + name.toLower(), name);
        setShare(pid, share);
    }
    void setShare(int pid, double share)
    {
        FakeThread &t = kernel->find(pid)->threads.at(0);
        t.basic.run_state = share > 0 ? TH_STATE_RUNNING : TH_STATE_WAITING;
        t.basic.cpu_usage = integer_t(share * TH_USAGE_SCALE);
        shares[pid] = share;
    }
    QList<int> order() const
    {
        QList<int> out;
        for (const ProcessRow &r : ctrl->visibleProcessArray())
            out << r.processIdentifier();
        return out;
    }
    QList<int> selectedPids() const
    {
        QList<int> out;
        for (const QVariant &v : ctrl->getArrayOfApplicationPidSelected())
            out << v.toInt();
        std::sort(out.begin(), out.end());
        return out;
    }
    int pidAtRow(int row) const
    {
        return ctrl->visibleProcessArray().at(size_t(row)).processIdentifier();
    }
    // Entry i of the window is row i's share, whatever order the rows are in.
    void expectWindowFollowsRows()
    {
        const auto &rows = ctrl->visibleProcessArray();
        ASSERT_EQ(ctrl->cpuVector().size(), rows.size());
        ASSERT_EQ(ctrl->numberOfProcess(), uint32_t(rows.size()));
        int heaviest = kNoCpuBurstApp;
        double most = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const double share = shares.at(rows[i].processIdentifier());
            EXPECT_DOUBLE_EQ(ctrl->cpuUsageForAppAtIndex(int(i)), share) << "row " << i;
            if (share > most) {
                most = share;
                heaviest = int(i);
            }
        }
        EXPECT_EQ(ctrl->cpuBurstAppAtIndex(), heaviest);
    }

    std::shared_ptr<FakeTaskKernel> kernel;
    std::optional<ScopedDataSources> sources;
    std::map<int, double> shares;
};

constexpr int A = 910001, B = 910002, C = 910003;

TEST_F(ProcessWindowTicks, SortedByCpuTicksMoveRowsWithoutAReset)
{
    struct Case {
        const char *name;
        double a, b, c;   // shares after the tick
        QList<int> order; // largest share first
        bool moves;
    };
    const Case cases[] = {
        {"order kept", 0.5, 0.3, 0.1, {A, B, C}, false},
        {"figures change, order kept", 0.9, 0.2, 0.15, {A, B, C}, false},
        {"first and last swap", 0.1, 0.3, 0.5, {C, B, A}, true},
        {"one row climbs to the top", 0.5, 0.3, 0.7, {C, A, B}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.setApplications({});
        shares.clear();
        app(A, QStringLiteral("Alpha"), 0.5);
        app(B, QStringLiteral("Bravo"), 0.3);
        app(C, QStringLiteral("Charlie"), 0.1);
        // Idle rows below them, enough for the list to scroll.
        for (int i = 0; i < 30; ++i)
            app(920000 + i, QStringLiteral("Idle%1").arg(i, 2, 10, QLatin1Char('0')), 0.0);
        make();
        ctrl->window()->resize(500, 300);
        ctrl->window()->show();
        ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), cpu_Column_id);
        ASSERT_EQ(order().mid(0, 3), (QList<int>{A, B, C}));
        select({B, C});
        ctrl->processTable()->selectionModel()->setCurrentIndex(
            ctrl->tableModel()->index(rowOf(C), 0), QItemSelectionModel::NoUpdate);
        QScrollBar *scroll = ctrl->processTable()->verticalScrollBar();
        ASSERT_TRUE(spinUntil([&] { return scroll->maximum() > 0; }, 2000));
        scroll->setValue(scroll->maximum() / 2);
        const int scrolled = scroll->value();

        QSignalSpy resets(ctrl->tableModel(), &QAbstractItemModel::modelReset);
        QSignalSpy layouts(ctrl->tableModel(), &QAbstractItemModel::layoutChanged);
        setShare(A, c.a);
        setShare(B, c.b);
        setShare(C, c.c);
        ctrl->updateByTimer();

        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(layouts.count(), c.moves ? 1 : 0) << "no layout change when nothing moved";
        EXPECT_EQ(order().mid(0, 3), c.order);
        EXPECT_EQ(selectedPids(), (QList<int>{B, C})) << "the selection names the same pids";
        EXPECT_EQ(pidAtRow(ctrl->processTable()->currentIndex().row()), C);
        EXPECT_EQ(scroll->value(), scrolled);
        expectWindowFollowsRows();

        // And again with nothing changed: values only.
        resets.clear();
        layouts.clear();
        ctrl->updateByTimer();
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(layouts.count(), 0);
        expectWindowFollowsRows();
        ctrl->window()->hide();
    }
}

TEST_F(ProcessWindowTicks, ARowThatComesOrGoesKeepsTheWindowRight)
{
    app(A, QStringLiteral("Alpha"), 0.2);
    app(B, QStringLiteral("Bravo"), 0.4);
    make();
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), cpu_Column_id);
    select({A});
    ASSERT_EQ(order(), (QList<int>{B, A}));

    // A launch between two ticks: the new row lands in its sorted place.
    app(C, QStringLiteral("Charlie"), 0.3);
    fake.postWillLaunch(FakeWorkspace::applicationDictionary(C, "/usr/bin/charlie", "Charlie"));
    EXPECT_EQ(order(), (QList<int>{B, C, A}));
    EXPECT_EQ(ctrl->tableModel()->rowCount(), 3);
    EXPECT_EQ(selectedPids(), QList<int>{A});
    expectWindowFollowsRows();

    // A termination, then a tick that reorders what is left.
    fake.removeApplication(B);
    kernel->remove(B);
    fake.postDidTerminate(FakeWorkspace::applicationDictionary(B, "/usr/bin/bravo", "Bravo"));
    EXPECT_EQ(order(), (QList<int>{C, A}));
    setShare(A, 0.6);
    ctrl->updateByTimer();
    EXPECT_EQ(order(), (QList<int>{A, C}));
    EXPECT_EQ(ctrl->tableModel()->rowCount(), 2);
    EXPECT_EQ(selectedPids(), QList<int>{A});
    expectWindowFollowsRows();
}

TEST_F(ProcessWindowTicks, ADoubleClickAcrossATickStillBringsTheRowForward)
{
    enum When { DuringFirstPress, BetweenTheClicks };
    const struct {
        const char *name;
        When when;
    } cases[] = {{"tick while the button is down", DuringFirstPress},
                 {"tick between the two clicks", BetweenTheClicks}};
    app(A, QStringLiteral("Alpha"), 0.5);
    app(B, QStringLiteral("Bravo"), 0.3);
    make();
    QWidget *window = ctrl->window();
    window->resize(500, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), cpu_Column_id);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex index =
            ctrl->tableModel()->index(rowOf(B), ctrl->columnIndexForIdentifier(name_Column_id));
        QWidget *viewport = ctrl->processTable()->viewport();
        const QPoint pos =
            viewport->mapTo(window, ctrl->processTable()->visualRect(index).center());
        QSignalSpy doubleClicks(ctrl->processTable(), &QAbstractItemView::doubleClicked);
        const int launchedBefore = int(fake.launchedPaths().size());
        QWindow *handle = window->windowHandle();

        QTest::mousePress(handle, Qt::LeftButton, {}, pos);
        if (c.when == DuringFirstPress)
            ctrl->updateByTimer();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, pos);
        // The test clock skips past the double-click interval after every
        // release; the second click comes at once here, as a user's does.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        if (c.when == BetweenTheClicks)
            ctrl->updateByTimer();
        QTest::mousePress(handle, Qt::LeftButton, {}, pos);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, pos);

        EXPECT_EQ(doubleClicks.count(), 1);
        ASSERT_EQ(fake.launchedPaths().size(), launchedBefore + 1);
        EXPECT_EQ(fake.launchedPaths().last(), QStringLiteral("/usr/bin/bravo"));
    }
}

// Showing the window after a hide: nothing was sampled while it was hidden.
class ProcessWindowShow : public ProcessWindowTicks
{
protected:
    void SetUp() override
    {
        ProcessWindowTicks::SetUp();
        screen_.emplace(QRectF(0, 0, 1280, 854), 854);
        ud->setBool(false, QStringLiteral("AnimateOpeningWindow"));
    }
    void TearDown() override
    {
        delete shell;
        shell = nullptr;
        ProcessWindowTicks::TearDown();
        screen_.reset();
    }
    std::optional<ScopedScreen> screen_;
    // The shell as start-up leaves it: loaded, then hidden.
    void startHidden()
    {
        shell = startShell(window);
        ASSERT_NE(shell, nullptr);
        shell->hideMarvane();
        ASSERT_FALSE(shell->isMarvaneVisible());
    }
    QString cpuText(int pid) const { return cell(rowOf(pid), cpu_Column_id).toString(); }

    ProcessWindow *window = nullptr;
    GUIController *shell = nullptr;
};

TEST_F(ProcessWindowShow, TheFirstFigureAfterAShowIsTheOneTheTicksGoOnShowing)
{
    // Busy before the hide, steady at other shares from then on.
    app(A, QStringLiteral("Alpha"), 0.8);
    app(B, QStringLiteral("Bravo"), 0.1);
    startHidden();
    setShare(A, 0.1);
    setShare(B, 0.5);
    shell->showMarvane();
    ASSERT_TRUE(shell->isMarvaneVisible());
    ctrl->stopTimers(); // the test drives the ticks

    struct Stage {
        const char *name;
        std::function<void()> run;
        QString a, b;
        int heaviest; // pid, or 0 for none
        bool redraws;
    };
    const Stage stages[] = {
        {"the first frame: no sample yet", [] {}, QString(), QString(), 0, false},
        {"the first sampling tick", [&] { ctrl->updateCpuUsageByTimer(); }, QStringLiteral("10"),
         QStringLiteral("50"), B, true},
        {"a second sampling tick", [&] { ctrl->updateCpuUsageByTimer(); }, QStringLiteral("10"),
         QStringLiteral("50"), B, false},
        // The same figures the first sampling tick drew: no cell to draw again.
        {"the display tick", [&] { ctrl->updateByTimer(); }, QStringLiteral("10"),
         QStringLiteral("50"), B, false},
    };
    for (const Stage &stage : stages) {
        SCOPED_TRACE(stage.name);
        QSignalSpy changed(ctrl->tableModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(ctrl->tableModel(), &QAbstractItemModel::modelReset);
        stage.run();
        EXPECT_EQ(cpuText(A), stage.a);
        EXPECT_EQ(cpuText(B), stage.b);
        EXPECT_EQ(ctrl->cpuBurstAppAtIndex(),
                  stage.heaviest ? rowOf(stage.heaviest) : kNoCpuBurstApp);
        if (stage.redraws) {
            EXPECT_GT(changed.count() + resets.count(), 0) << "the table is asked to redraw";
        }
    }
}

// On the machine's own figures: a process that kept a processor busy while
// the window was hidden and has been idle since the show.
class ProcessWindowShowLive : public ProcessWindowShow
{
protected:
    void SetUp() override
    {
        ProcessWindowShow::SetUp();
        sources.reset(); // the machine's own task kernel
    }
};

TEST_F(ProcessWindowShowLive, AProcessBusyOnlyWhileHiddenShowsNoShareAfterTheShow)
{
    // Counts for a few tenths of a second, then sleeps under the same pid.
    const pid_t p = spawnProcess(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; exec sleep 60")});
    ASSERT_GT(p, 0);
    children.push_back(p);
    fake.addApplication(int(p), QStringLiteral("/usr/bin/counter"), QStringLiteral("Counter"));
    startHidden();
    ASSERT_TRUE(waitFor(
        [p] {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(p));
            return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep" &&
                   processStateLetter(p) == 'S';
        },
        20000, 10))
        << "the counter never went to sleep";

    const uint32_t before = ctrl->numberOfTimesChecked();
    shell->showMarvane();
    // The shell's own sampling timer takes the next sample.
    const uint32_t atShow = ctrl->numberOfTimesChecked();
    ASSERT_TRUE(spinUntil([&] { return ctrl->numberOfTimesChecked() > atShow; }, 5000));
    EXPECT_EQ(cpuText(int(p)), QString()) << "samples before the show: " << before;
    EXPECT_EQ(ctrl->cpuUsageForAppAtIndex(rowOf(int(p))), 0.0);
}

} // namespace
