// SPDX-License-Identifier: MIT
// Resume latency: from Marvane's death (its watchdog already waiting on the
// lock) to the last frozen client running again. The baseline, measured the
// same way in the same run, is the test resuming the clients itself with
// SIGCONT: what is left is the watchdog's own cost (lock hand-over, listing
// the applications, signalling). Needs an X server: run it under
// scripts/run-under-x build/bench/bench_watchdog_resume
#include "support/MarvaneProcess.h"
#include "support/ProcessHelpers.h"
#include "workspace/Workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

struct Clients {
    std::vector<pid_t> pids;
    Clients()
    {
        for (const char *p : {"xlogo", "xeyes"})
            pids.push_back(spawnProcess(QString::fromLatin1(p)));
        for (pid_t p : pids)
            waitFor(
                [p] {
                    for (const QVariantMap &a :
                         Workspace::sharedWorkspace()->launchedApplications())
                        if (a.value(NSApplicationProcessIdentifier).toInt() == p)
                            return true;
                    return false;
                },
                5000);
    }
    ~Clients()
    {
        for (pid_t p : pids)
            killAndReap(p);
    }
    void freeze()
    {
        for (pid_t p : pids)
            ::kill(p, SIGSTOP);
        for (pid_t p : pids)
            waitFor([p] { return processStateLetter(p) == 'T'; }, 1000);
    }
    bool allRunning() const
    {
        for (pid_t p : pids)
            if (processStateLetter(p) == 'T')
                return false;
        return true;
    }
};

Clients &clients()
{
    static Clients c;
    return c;
}

double secondsUntilRunning(Clock::time_point from)
{
    while (!clients().allRunning()) {
        if (Clock::now() - from > std::chrono::seconds(5))
            break;
    }
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_ResumeBySignal(benchmark::State &state)
{
    for (auto _ : state) {
        clients().freeze();
        const auto t0 = Clock::now();
        for (pid_t p : clients().pids)
            ::kill(p, SIGCONT);
        state.SetIterationTime(secondsUntilRunning(t0));
    }
}

void BM_ResumeByWatchdog(benchmark::State &state)
{
    ScratchDir scratch;
    for (auto _ : state) {
        clients().freeze();
        MarvaneProcess marvane(scratch.path() + QStringLiteral("/config"));
        marvane.start();
        marvane.waitUntilLocked(10000);
        const pid_t watchdog = marvane.waitForBlockedWatchdog(10000);
        if (watchdog <= 0) {
            state.SkipWithError("the watchdog never waited on the lock");
            break;
        }
        const auto t0 = Clock::now();
        marvane.signal(SIGKILL);
        state.SetIterationTime(secondsUntilRunning(t0));
        marvane.waitForExit(2000);
        waitFor([watchdog] { return processStateLetter(watchdog) == 0; }, 5000);
    }
}

} // namespace

BENCHMARK(BM_ResumeBySignal)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ResumeByWatchdog)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
