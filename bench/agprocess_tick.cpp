// SPDX-License-Identifier: MIT
// One processor-sampling tick as the process list runs it: percentCPUUsage
// of 20 applications holding 1,000 threads in all, against the processor
// time `top -b -d 0.2 -p <the same pids>` spends per refresh, measured in
// the same run on the same processes. A walk over every thread (state())
// is the peer that shows what a per-thread reading would cost.
// Last seen: the tick costs about a tenth of top's refresh; the walk over
// every thread about fifteen refreshes.

#include "Lib/AGProcess.h"
#include "support/ProcessHelpers.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kProcesses = 20;
constexpr int kThreadsEach = 50; // the main thread and 49 sleeping ones

struct Fleet {
    std::vector<pid_t> pids;
    std::vector<std::shared_ptr<AGProcess>> processes;
    Fleet()
    {
        for (int i = 0; i < kProcesses; ++i)
            pids.push_back(spawnProcess(QStringLiteral(MARVANE_HELPERS_DIR "/spin_threads"),
                                        {"0", QString::number(kThreadsEach - 1)}));
        for (pid_t pid : pids) {
            waitFor(
                [&] {
                    auto p = AGProcess::processForProcessIdentifier(pid);
                    return p && p->threadCount() == kThreadsEach;
                },
                5000);
            processes.push_back(AGProcess::processForProcessIdentifier(pid));
        }
    }
    ~Fleet()
    {
        for (pid_t pid : pids)
            killAndReap(pid);
    }
};

Fleet &fleet()
{
    static Fleet f;
    return f;
}

void BM_TickPercentCPUUsage(benchmark::State &state)
{
    Fleet &f = fleet();
    for (auto _ : state)
        for (auto &p : f.processes)
            benchmark::DoNotOptimize(p->percentCPUUsage());
}
BENCHMARK(BM_TickPercentCPUUsage)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_TickThreadWalk(benchmark::State &state)
{
    Fleet &f = fleet();
    for (auto _ : state)
        for (auto &p : f.processes)
            benchmark::DoNotOptimize(p->state());
}
BENCHMARK(BM_TickThreadWalk)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

uint64_t cpuNs(pid_t pid)
{
    clockid_t clock;
    timespec ts{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// top's own processor time per refresh, from its processor clock between
// the 3rd and the (3 + N)th refresh (its first refreshes set up caches).
void BM_TopRefresh(benchmark::State &state)
{
    Fleet &f = fleet();
    const int warm = 3, refreshes = int(state.range(0));
    std::string list;
    for (pid_t pid : f.pids)
        list += (list.empty() ? "" : ",") + std::to_string(pid);
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t top = ::fork();
        if (top == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            std::string n = std::to_string(warm + refreshes + 1);
            ::execlp("top", "top", "-b", "-d", "0.2", "-n", n.c_str(), "-p", list.c_str(),
                     static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        FILE *out = ::fdopen(fds[0], "r");
        char line[4096];
        int headers = 0;
        uint64_t start = 0, end = 0;
        while (std::fgets(line, sizeof line, out)) {
            if (std::strncmp(line, "top - ", 6) != 0)
                continue;
            ++headers;
            if (headers == warm)
                start = cpuNs(top);
            else if (headers == warm + refreshes)
                end = cpuNs(top);
        }
        std::fclose(out);
        int status;
        ::waitpid(top, &status, 0);
        if (end <= start) {
            state.SkipWithError("top gave no readings");
            return;
        }
        state.SetIterationTime(double(end - start) / 1e9 / refreshes);
    }
}
BENCHMARK(BM_TopRefresh)->Arg(25)->Iterations(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nProcessor time per tick over %d processes, %d threads (same run):\n", kProcesses,
                kProcesses * kThreadsEach);
    reporter.printRatio("BM_TickPercentCPUUsage", RatioReporter::Processor, "BM_TopRefresh",
                        RatioReporter::Real);
    reporter.printRatio("BM_TickThreadWalk", RatioReporter::Processor, "BM_TopRefresh",
                        RatioReporter::Real);
    benchmark::Shutdown();
    return 0;
}
