// SPDX-License-Identifier: MIT
// Freezing a whole application of 1 + 50 processes: Engine's stop (the walk
// of the family's children files repeated until every process is seen
// stopped, the ledger written before each round of signals) and its resume (the ledger's
// entries in reverse order), against the baseline of the bench sending
// SIGSTOP (or SIGCONT) to the 51 pids it already knows. Two families: 50
// sleeping children (most of a browser's or an IDE's helpers), and 50 busy
// ones. Run: build/bench/bench_engine_freeze
#include "RatioReporter.h"
#include "core/Engine.h"
#include "core/FreezeLedger.h"
#include "core/ProtectedProcesses.h"
#include "foundation/UserDefaults.h"
#include "support/FakeWorkspace.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

struct Setting {
    FamilyReaper reaper;
    ScratchDir scratch;
    FakeWorkspace workspace;
    Engine engine;
    pid_t families[2] = {-1, -1}; // idle, busy
    std::vector<pid_t> members[2];
    Setting()
    {
        workspace.install();
        UserDefaults::resetStandardUserDefaults(scratch.path() + QStringLiteral("/Marvane.conf"));
        // The runtime folder is a tmpfs, as /dev/shm is.
        const QString runtime = QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/marvane-bench-%1").arg(getpid())
                                    : scratch.path();
        QDir().mkpath(runtime);
        FreezeLedger::shared().attachFile(runtime + QStringLiteral("/marvane-freeze-ledger"));
        ProtectedProcesses::shared().setDesktopSource(
            [] { return QList<ProtectedProcesses::Desktop>{}; });
        families[0] =
            spawnProcess(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("for i in $(seq 50); do sleep 600 & done; wait")});
        waitFor([&] { return descendantsOf(families[0]).size() >= 50; }, 5000);
        families[1] = startBusyFamily(
            {QStringLiteral("--no-window"), QStringLiteral("47"), QStringLiteral("0")}, 47);
        for (int f = 0; f < 2; ++f)
            for (const FamilyMember &m : familyOf(families[f]))
                members[f].push_back(m.pid);
        // Held by the bench between its own benchmarks, so that 50 spinners
        // do not share out the processors while the idle family is timed.
        for (pid_t p : members[1])
            ::kill(p, SIGSTOP);
    }
    ~Setting()
    {
        FreezeLedger::shared().clear();
        QDir(FreezeLedger::shared().path()).removeRecursively();
    }
};

Setting &setting()
{
    static Setting s;
    return s;
}

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The busy family runs only while one of its benchmarks does.
struct Running {
    int family;
    explicit Running(int f) : family(f)
    {
        if (family == 1)
            for (pid_t p : setting().members[1])
                ::kill(p, SIGCONT);
    }
    ~Running()
    {
        if (family == 1)
            for (pid_t p : setting().members[1])
                ::kill(p, SIGSTOP);
    }
};

void signalAll(int family, int sig)
{
    for (pid_t p : setting().members[family])
        ::kill(p, sig);
}

void waitSettled(int family, bool stopped)
{
    waitFor(
        [&] {
            for (pid_t p : setting().members[family])
                if ((processStateLetter(p) == 'T') != stopped)
                    return false;
            return true;
        },
        2000, 1);
}

// The slowest iteration, beside the mean the table shows.
void noteMax(benchmark::State &state, double seconds, double *worst)
{
    *worst = std::max(*worst, seconds);
    state.counters["max_ms"] = *worst * 1e3;
}

void BM_StopBySignals(benchmark::State &state)
{
    const int f = int(state.range(0));
    const Running running(f);
    if (setting().members[f].size() != 51) {
        state.SkipWithError("the family did not grow to 51 processes");
        return;
    }
    double worst = 0;
    double settled = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        signalAll(f, SIGSTOP);
        const double took = since(t0);
        state.SetIterationTime(took);
        noteMax(state, took, &worst);
        waitSettled(f, true);
        settled += since(t0);
        signalAll(f, SIGCONT);
        waitSettled(f, false);
    }
    // Until the bench saw every process stopped, as the engine's own
    // time above ends.
    state.counters["all_stopped_ms"] = settled / double(state.iterations()) * 1e3;
}

// Engine's own figures of each stop: until its last SIGSTOP, and until it
// saw every process stopped (the kernel's delivery included).
void BM_EngineStop(benchmark::State &state)
{
    const int f = int(state.range(0));
    const Running running(f);
    Engine &engine = setting().engine;
    double worst = 0, lastSignal = 0, worstSignal = 0, walks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.stopTheseApps({int(setting().families[f])});
        const double took = since(t0);
        state.SetIterationTime(took);
        noteMax(state, took, &worst);
        const Engine::StopFigures fig = Engine::lastStopFigures();
        lastSignal += double(fig.lastSignalNs) / 1e6;
        worstSignal = std::max(worstSignal, double(fig.lastSignalNs) / 1e6);
        walks += fig.walks;
        state.counters["processes"] = fig.processes;
        engine.playTheseApps({int(setting().families[f])});
        waitSettled(f, false);
    }
    const double n = double(state.iterations());
    state.counters["last_stop_ms"] = lastSignal / n;
    state.counters["last_stop_max_ms"] = worstSignal;
    state.counters["walks"] = walks / n;
}

void BM_ResumeBySignals(benchmark::State &state)
{
    const int f = int(state.range(0));
    const Running running(f);
    double worst = 0;
    for (auto _ : state) {
        signalAll(f, SIGSTOP);
        waitSettled(f, true);
        const auto t0 = Clock::now();
        signalAll(f, SIGCONT);
        const double took = since(t0);
        state.SetIterationTime(took);
        noteMax(state, took, &worst);
        waitSettled(f, false);
    }
}

void BM_EngineResume(benchmark::State &state)
{
    const int f = int(state.range(0));
    const Running running(f);
    Engine &engine = setting().engine;
    double worst = 0;
    for (auto _ : state) {
        engine.stopTheseApps({int(setting().families[f])});
        const auto t0 = Clock::now();
        engine.playTheseApps({int(setting().families[f])});
        const double took = since(t0);
        state.SetIterationTime(took);
        noteMax(state, took, &worst);
        waitSettled(f, false);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> kinds[] = {{"StopBySignals", BM_StopBySignals},
                                                 {"EngineStop", BM_EngineStop},
                                                 {"ResumeBySignals", BM_ResumeBySignals},
                                                 {"EngineResume", BM_EngineResume}};
    for (int f = 0; f < 2; ++f)
        for (const auto &[kind, fn] : kinds)
            benchmark::RegisterBenchmark(
                (std::string("BM_") + kind + (f == 0 ? "Idle" : "Busy")).c_str(), fn)
                ->Arg(f)
                ->Iterations(40)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nWhole-application freeze of 1 + 50 processes against bare signals:\n");
    for (const char *f : {"Idle", "Busy"}) {
        const std::string e = std::string("BM_EngineStop") + f,
                          b = std::string("BM_StopBySignals") + f;
        reporter.printRatio(e.c_str(), b.c_str());
        const std::string er = std::string("BM_EngineResume") + f,
                          br = std::string("BM_ResumeBySignals") + f;
        reporter.printRatio(er.c_str(), br.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
