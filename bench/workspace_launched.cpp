// SPDX-License-Identifier: MIT
// launchedApplications() with 30 X clients on the display, against two
// baselines measured in the same process: one bare X round trip on a
// connection of our own, and `xprop -root _NET_CLIENT_LIST` run as a
// process (what a shell script would pay for the window list alone).
// Also the first read of the desktop entries (an index built anew, in the
// user's language) against reading the same files' bytes alone.
// Run under scripts/run-under-x.
#include "RatioReporter.h"
#include "support/ProcessHelpers.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/x11/X11Workspace.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClients = 30;

// The 30 xlogo clients live for the whole run.
struct Clients {
    std::vector<pid_t> pids;
    Clients()
    {
        char name[] = "xlogo";
        char *argv[] = {name, nullptr};
        for (int i = 0; i < kClients; ++i)
            pids.push_back(spawnQuiet("xlogo", argv));
        X11Workspace ws;
        QElapsedTimer t;
        t.start();
        int seen = 0;
        while (t.elapsed() < 10000) {
            seen = 0;
            for (const QVariantMap &a : ws.launchedApplications()) {
                for (pid_t p : pids)
                    seen += a.value(NSApplicationProcessIdentifier).toInt() == p;
            }
            if (seen == kClients)
                break;
            QThread::msleep(20);
        }
        std::fprintf(stderr, "clients listed: %d of %d\n", seen, kClients);
    }
    ~Clients()
    {
        for (pid_t p : pids) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
};

Clients *clients = nullptr;

void BM_LaunchedApplications(benchmark::State &state)
{
    X11Workspace ws;
    ws.launchedApplications(); // fills the per-process and desktop caches
    size_t n = 0;
    for (auto _ : state) {
        QList<QVariantMap> apps = ws.launchedApplications();
        n = size_t(apps.size());
        benchmark::DoNotOptimize(apps);
    }
    state.counters["applications"] = double(n);
}
BENCHMARK(BM_LaunchedApplications)->Unit(benchmark::kMicrosecond);

void BM_BareRoundTrip(benchmark::State &state)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    for (auto _ : state)
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_XpropClientList(benchmark::State &state)
{
    char name[] = "xprop", root[] = "-root", prop[] = "_NET_CLIENT_LIST";
    char *argv[] = {name, root, prop, nullptr};
    for (auto _ : state) {
        const pid_t p = spawnQuiet("xprop", argv);
        ::waitpid(p, nullptr, 0);
    }
}
BENCHMARK(BM_XpropClientList)->Unit(benchmark::kMicrosecond);

void BM_DesktopIndexBuild(benchmark::State &state)
{
    const QStringList dirs = DesktopEntryIndex::systemApplicationDirs();
    int n = 0;
    for (auto _ : state) {
        DesktopEntryIndex index(dirs);
        n = index.entryCount();
    }
    state.counters["entries"] = double(n);
}
BENCHMARK(BM_DesktopIndexBuild)->Unit(benchmark::kMicrosecond);

void BM_ReadDesktopFiles(benchmark::State &state)
{
    const QStringList dirs = DesktopEntryIndex::systemApplicationDirs();
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (const QString &dir : dirs) {
            QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly))
                    bytes += f.read(256 * 1024).size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadDesktopFiles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: run under scripts/run-under-x\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    clients = new Clients;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete clients;
    std::printf("\nRatios (time per call, same process):\n");
    reporter.printRatio("BM_LaunchedApplications", "BM_BareRoundTrip");
    reporter.printRatio("BM_LaunchedApplications", "BM_XpropClientList");
    reporter.printRatio("BM_DesktopIndexBuild", "BM_ReadDesktopFiles");
    benchmark::Shutdown();
    return 0;
}
