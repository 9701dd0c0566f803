// SPDX-License-Identifier: MIT
// Nothing stays frozen when Marvane is SIGKILLed in the middle of a freeze:
// 100 trials, each a fresh Marvane (private bus, the real watchdog) that
// freezes a family of 20 processes (a window's owner, three busy children,
// sixteen grandchildren) and is then killed. Measured: the time from the
// SIGKILL to the last of the 20 running again, against the baseline of the
// bench resuming the same family itself from the ledger's list; counted:
// trials that left any process frozen 10 s after the kill (must be 0).
// Needs an X server: scripts/run-under-x build/bench/bench_freeze_sigkill
#include "RatioReporter.h"
#include "Scripting/MarvaneScriptingTypes.h"
#include "support/MarvaneSession.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

struct Family {
    FamilyReaper reaper;
    pid_t root = -1;
    Family() { root = startBusyFamily({QStringLiteral("16"), QStringLiteral("5")}, 16); }
    bool all(char state) const
    {
        const auto f = familyOf(root);
        if (f.size() != 20)
            return false;
        for (const FamilyMember &m : f)
            if ((m.state == 'T') != (state == 'T'))
                return false;
        return true;
    }
};

Family &family()
{
    static Family f;
    return f;
}

void BM_ResumeByBench(benchmark::State &state)
{
    for (auto _ : state) {
        for (const FamilyMember &m : familyOf(family().root))
            ::kill(m.pid, SIGSTOP);
        waitFor([] { return family().all('T'); }, 5000);
        const auto t0 = Clock::now();
        for (const FamilyMember &m : familyOf(family().root))
            ::kill(m.pid, SIGCONT);
        waitFor([] { return family().all('R'); }, 5000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

void BM_ResumeAfterSigkill(benchmark::State &state)
{
    int leftFrozen = 0, notFrozen = 0;
    for (auto _ : state) {
        MarvaneSession session;
        session.showWindowAtStart = false;
        if (!session.start()) {
            state.SkipWithError("Marvane did not start");
            break;
        }
        session.process()->waitForBlockedWatchdog(20000);
        // Listed once the workspace has seen its window.
        const bool stopped = waitFor(
            [&] {
                return session.bus()
                           .connection()
                           .call(marvaneCall(QStringLiteral("Stop"),
                                             {QVariant::fromValue(QList<int>{int(family().root)})}),
                                 QDBus::Block, 5000)
                           .type() == QDBusMessage::ReplyMessage;
            },
            5000, 100);
        if (!stopped || !waitFor([] { return family().all('T'); }, 3000))
            ++notFrozen;
        const auto t0 = Clock::now();
        ::kill(session.pid(), SIGKILL);
        if (!waitFor([] { return family().all('R'); }, 10000, 1))
            ++leftFrozen;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        session.process()->waitForWatchdogsToEnd(5000);
        // Whatever stayed frozen is let go, so the next trial starts clean.
        for (const FamilyMember &m : familyOf(family().root))
            ::kill(m.pid, SIGCONT);
    }
    state.counters["left_frozen"] = leftFrozen;
    state.counters["not_frozen_first"] = notFrozen;
}

} // namespace

BENCHMARK(BM_ResumeByBench)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    // MARVANE_BENCH_TRIALS=3 for a quick look; the figure is quoted for 100.
    const int trials = qEnvironmentVariableIntValue("MARVANE_BENCH_TRIALS") > 0
                           ? qEnvironmentVariableIntValue("MARVANE_BENCH_TRIALS")
                           : 100;
    benchmark::RegisterBenchmark("BM_ResumeAfterSigkill", BM_ResumeAfterSigkill)
        ->Iterations(trials)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    ensureQtApplication();
    registerMarvaneScriptingTypes();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ResumeAfterSigkill", "BM_ResumeByBench");
    benchmark::Shutdown();
    return 0;
}
