// SPDX-License-Identifier: MIT
// The process window with 50 rows of live processes: a full refresh
// (reloadContents) and one redraw of the table, each next to a plain
// QTableView over a QStandardItemModel of the same size as the peer.
#include "Core/AppController.h"
#include "Globals.h"
#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "core/Engine.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "support/FakeWorkspace.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {
constexpr int kRows = 50;

struct Setup {
    // The order matters: widgets need the Qt application, and the scratch settings, the fake
    // workspace and its 50 entries are in place before the controller is created.
    Setup()
    {
        ensureQtApplication();
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
        UserDefaults::resetStandardUserDefaults(scratch.path() + QStringLiteral("/m.conf"));
        fake.install();
        MarvaneFillGlobals();
        for (int i = 0; i < kRows; ++i) {
            // Each child sleeps 300 seconds, so the rows stand for live processes only while the
            // whole run stays under five minutes.
            const pid_t p = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("300")});
            children.push_back(p);
            fake.addApplication(int(p), QStringLiteral("/usr/bin/app%1").arg(i),
                                QStringLiteral("Application %1").arg(i));
        }
        ctrl.reset(ProcessWindowCtrl::init());
        // 32 pixels a row plus 140 for the rest: 50 * 32 + 140 = 1740 high.
        ctrl->window()->resize(560, kRows * 32 + 140);
        ctrl->window()->show();
        ctrl->stopTimers();
        spinEventLoop(50);

        peerModel.setRowCount(kRows);
        peerModel.setColumnCount(6);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < 6; ++c)
                peerModel.setItem(r, c, new QStandardItem(QStringLiteral("cell %1").arg(r)));
        peer = std::make_unique<QTableView>();
        peer->setModel(&peerModel);
        peer->verticalHeader()->setDefaultSectionSize(32);
        peer->resize(ctrl->processTable()->size());
        peer->show();
        spinEventLoop(50);
    }
    // The view goes before the model it only points to, and the controller goes while the listed
    // processes are still alive.
    ~Setup()
    {
        peer.reset();
        ctrl.reset();
        for (pid_t p : children)
            killAndReap(p);
    }
    ScratchDir scratch;
    FakeWorkspace fake;
    std::vector<pid_t> children;
    std::unique_ptr<ProcessWindowCtrl> ctrl;
    QStandardItemModel peerModel;
    std::unique_ptr<QTableView> peer;
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops, so
// start-up is not measured.
Setup &setup()
{
    static Setup s;
    return s;
}

void BM_reloadContents50(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        s.ctrl->reloadContents();
    state.counters["rows"] = double(s.ctrl->visibleProcessArray().size());
}
BENCHMARK(BM_reloadContents50)->Unit(benchmark::kMillisecond);

// The peer of a refresh: the same model reset of a plain table.
void BM_peerModelReset50(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        // Dropping to zero rows deletes the old items but keeps the six columns. The loop then
        // allocates 300 new items, which the model owns. No events are processed here, so
        // repainting stays out of the time.
        s.peerModel.setRowCount(0);
        s.peerModel.setRowCount(kRows);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < 6; ++c)
                s.peerModel.setItem(r, c, new QStandardItem(QStringLiteral("cell %1").arg(r)));
    }
}
BENCHMARK(BM_peerModelReset50)->Unit(benchmark::kMillisecond);

// Draws synchronously into one image allocated before the loop, so neither the allocation nor the
// event loop is timed.
void redraw(benchmark::State &state, QWidget *viewport)
{
    // The image is sized in device pixels: at a ratio of 2, a 500 x 400 viewport needs 1000 x 800.
    // Without the matching ratio set below, the drawing would fill only a quarter of it.
    QImage image(viewport->size() * viewport->devicePixelRatioF(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(viewport->devicePixelRatioF());
    for (auto _ : state) {
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_tableRedraw50(benchmark::State &state)
{
    // Rendering the viewport leaves out headers and scroll bars, here and for the peer.
    redraw(state, setup().ctrl->processTable()->viewport());
}
BENCHMARK(BM_tableRedraw50)->Unit(benchmark::kMillisecond);

void BM_peerTableRedraw50(benchmark::State &state)
{
    redraw(state, setup().peer->viewport());
}
BENCHMARK(BM_peerTableRedraw50)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
