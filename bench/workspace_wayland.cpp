// SPDX-License-Identifier: MIT
// One scan of a Wayland compositor's clients with 30 native clients on a
// private headless Weston, against `ss -xp` run as a process (what a script
// pays for the same socket table) in the same run: the scan with nothing
// new (known holders checked), a first scan (every holder looked for), the
// workspace's listing (scan, rule and names); the poll of an idle session
// pays the first. Then the idle cost: the
// Wayland source watching with the process window hidden, and the real
// Marvane with its window hidden on that session (XWayland), each as a
// share of one core over MARVANE_IDLE_SECONDS (default 30).
// The clients are tests/helpers/wayland_connect, each holding a connection
// and named by a desktop entry of the run's own.
#include "RatioReporter.h"
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/WestonSession.h"
#include "workspace/DesktopEntryIndex.h"
#include "workspace/wayland/WaylandApplications.h"
#include "workspace/wayland/WaylandClients.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClients = 30;
const QString kConnect = QStringLiteral(MARVANE_HELPERS_DIR "/wayland_connect");

WestonSession *weston = nullptr;
DesktopEntryIndex *entries = nullptr;

void BM_ScanKnownClients(benchmark::State &state)
{
    WaylandClients clients(weston->socketPath());
    clients.scan();
    size_t n = 0;
    for (auto _ : state) {
        auto scan = clients.scan();
        n = scan ? size_t(scan->pids.size()) : 0;
        benchmark::DoNotOptimize(scan);
    }
    state.counters["clients"] = double(n);
}
BENCHMARK(BM_ScanKnownClients)->Unit(benchmark::kMicrosecond);

void BM_FirstScan(benchmark::State &state)
{
    for (auto _ : state) {
        WaylandClients clients(weston->socketPath());
        benchmark::DoNotOptimize(clients.scan());
    }
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMicrosecond);

void BM_WaylandApplications(benchmark::State &state)
{
    WaylandApplications apps(weston->socketPath(), entries);
    apps.applications();
    size_t n = 0;
    for (auto _ : state) {
        QList<WorkspaceApplication> listed = apps.applications();
        n = size_t(listed.size());
        benchmark::DoNotOptimize(listed);
    }
    state.counters["applications"] = double(n);
}
BENCHMARK(BM_WaylandApplications)->Unit(benchmark::kMicrosecond);

void BM_SsProcess(benchmark::State &state)
{
    char name[] = "ss", opts[] = "-xp";
    char *argv[] = {name, opts, nullptr};
    for (auto _ : state) {
        const pid_t p = spawnQuiet("ss", argv);
        ::waitpid(p, nullptr, 0);
    }
}
BENCHMARK(BM_SsProcess)->Unit(benchmark::kMicrosecond);

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time of every thread of `pid`, from schedstat (ns).
double threadsCpuSeconds(pid_t pid)
{
    double sum = 0;
    const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(dir + u'/' + tid + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return sum;
}

void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Marvane with its window hidden, on XWayland, as a share of one core.
// `wayland` false hides the compositor from it (the X11 list alone);
// `dataHome` is where it finds desktop entries (the clients are rows only
// with the run's entry).
double marvaneIdle(int seconds, bool wayland, const QByteArray &dataHome)
{
    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    if (!wayland)
        qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_DATA_HOME", dataHome);
    MarvaneSession session;
    session.showWindowAtStart = false;
    const bool started = bool(session.start());
    qputenv("WAYLAND_DISPLAY", socket);
    qputenv("XDG_DATA_HOME", savedData);
    if (!started)
        return -1;
    // Past its start-up (splash, first listing, slide out of sight).
    QThread::sleep(5);
    const double cpu0 = threadsCpuSeconds(session.pid());
    QElapsedTimer t;
    t.start();
    QThread::sleep(unsigned(seconds));
    const double share = (threadsCpuSeconds(session.pid()) - cpu0) / (double(t.elapsed()) / 1000.0);
    if (qEnvironmentVariableIsSet("MARVANE_BENCH_STDERR"))
        std::fprintf(stderr, "%s\n", session.standardError().constData());
    return share;
}

void measureIdle(int seconds)
{
    {
        WaylandApplications apps(weston->socketPath(), entries);
        apps.startWatching();
        apps.setListShown(false);
        const double cpu0 = processCpuSeconds();
        QElapsedTimer t;
        t.start();
        runLoopFor(seconds * 1000);
        const double share = (processCpuSeconds() - cpu0) / (double(t.elapsed()) / 1000.0);
        std::printf("idle, Wayland source, window hidden (%d s poll): %.4f %% of one core\n",
                    apps.pollInterval() / 1000, share * 100.0);
    }
    ScratchDir noEntries;
    const QByteArray withEntries = qgetenv("XDG_DATA_HOME");
    const double listed = marvaneIdle(seconds, true, withEntries);
    const double unlisted = marvaneIdle(seconds, true, QFile::encodeName(noEntries.path()));
    const double x11 = marvaneIdle(seconds, false, withEntries);
    std::printf("idle, Marvane, window hidden, the 30 clients listed: %.4f %% of one core\n"
                "idle, the same, the 30 clients scanned but not applications: %.4f %%\n"
                "idle, the same, blind to the compositor (X11 list only): %.4f %%\n",
                listed * 100.0, unlisted * 100.0, x11 * 100.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Our own process draws nothing; Marvane gets the session's display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ensureQtApplication();
    QString why;
    if (!WestonSession::available(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    WestonSession session;
    if (!session.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(session.failure()));
        return 1;
    }
    weston = &session;
    session.exportToEnvironment();
    ScratchDir data;
    QDir().mkpath(data.path() + QStringLiteral("/applications"));
    QFile entry(data.path() + QStringLiteral("/applications/bench-client.desktop"));
    entry.open(QIODevice::WriteOnly);
    entry.write("[Desktop Entry]\nType=Application\nName=Bench Client\nExec=" +
                kConnect.toLocal8Bit() + "\n");
    entry.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    DesktopEntryIndex index({data.path() + QStringLiteral("/applications")});
    entries = &index;

    std::vector<pid_t> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(spawnProcess(kConnect));
    WaylandClients probe(session.socketPath());
    int seen = 0;
    waitFor(
        [&] {
            const auto scan = probe.scan();
            seen = scan ? int(scan->pids.size()) : 0;
            return seen >= kClients;
        },
        10000, 20);
    std::fprintf(stderr, "clients connected: %d of %d\n", seen, kClients);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ScanKnownClients", "BM_SsProcess");
    reporter.printRatio("BM_FirstScan", "BM_SsProcess");
    reporter.printRatio("BM_WaylandApplications", "BM_SsProcess");
    benchmark::Shutdown();

    const int seconds = qEnvironmentVariableIntValue("MARVANE_IDLE_SECONDS");
    measureIdle(seconds > 0 ? seconds : 30);

    for (pid_t p : clients)
        killAndReap(p);
    return 0;
}
