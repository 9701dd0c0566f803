// SPDX-License-Identifier: MIT
// One 0.2 s processor tick of the process window over whole applications:
// the share of 20 applications whose families hold 300, 600 and 1,200
// idle processes in all, against one read of /proc/self/stat in the same
// run. Samples are taken 60 ms apart, so each one reads every member's
// clock and about one in seventeen also looks the families up again, as
// the window's ticks do.

#include "core/ApplicationFigures.h"
#include "process/ProcRoot.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kApplications = 20;

// kApplications roots, each with `each - 1` sleeping children of its own;
// every root leads a process group, which the end signals.
struct Families {
    std::vector<pid_t> roots;
    explicit Families(int each)
    {
        for (int a = 0; a < kApplications; ++a) {
            const pid_t root = ::fork();
            if (root == 0) {
                ::setpgid(0, 0);
                for (int c = 1; c < each; ++c)
                    if (::fork() == 0)
                        for (;;)
                            ::pause();
                for (;;)
                    ::pause();
            }
            ::setpgid(root, root);
            roots.push_back(root);
        }
        // Until every child is in the table.
        ApplicationFigures probe;
        for (int tries = 0; tries < 500; ++tries) {
            size_t all = 0;
            probe.refreshSoon();
            for (pid_t r : roots)
                all += probe.processes(r, true).size();
            if (all == size_t(kApplications * each))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Families()
    {
        for (pid_t r : roots)
            ::kill(-r, SIGKILL);
        for (pid_t r : roots)
            ::waitpid(r, nullptr, 0);
    }
};

void tickApplications(benchmark::State &state, int processes)
{
    Families families(processes / kApplications);
    ApplicationFigures figures;
    for (pid_t r : families.roots)
        benchmark::DoNotOptimize(figures.sampleShare(r, true));
    size_t members = 0;
    for (pid_t r : families.roots)
        members += figures.processes(r, true).size();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const auto begin = std::chrono::steady_clock::now();
        for (pid_t r : families.roots)
            benchmark::DoNotOptimize(figures.sampleShare(r, true));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    state.counters["processes"] = double(members);
}

void BM_ReadOwnStat(benchmark::State &state)
{
    const ProcRoot &proc = ProcRoot::system();
    const int32_t self = int32_t(::getpid());
    for (auto _ : state) {
        ProcessStat s;
        benchmark::DoNotOptimize(proc.stat(self, &s));
    }
}
BENCHMARK(BM_ReadOwnStat)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Names without a slash: the reporter keys its figures by the part
    // before one.
    for (int processes : {300, 600, 1200})
        benchmark::RegisterBenchmark(("BM_Tick" + std::to_string(processes)).c_str(),
                                     tickApplications, processes)
            ->UseManualTime()
            ->Iterations(100)
            ->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("BM_Tick300", "BM_ReadOwnStat");
    reporter.printRatio("BM_Tick600", "BM_ReadOwnStat");
    reporter.printRatio("BM_Tick1200", "BM_ReadOwnStat");
    reporter.printRatio("BM_Tick600", "BM_Tick300");
    reporter.printRatio("BM_Tick1200", "BM_Tick300");
    benchmark::Shutdown();
}
