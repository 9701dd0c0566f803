// SPDX-License-Identifier: MIT
// The cost of one processor-load and one memory measurement on this
// machine, against the kernel's own cost of producing the files they read:
// a bare pread of /proc/stat (and of meminfo + vmstat) through a descriptor
// kept open. The figures that matter are the ratios printed at the end.

#include "Lib/MenuMeterCPUStats.h"
#include "Lib/MenuMeterMemStats.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct KeptOpen {
    int fd;
    explicit KeptOpen(const char *path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~KeptOpen() { ::close(fd); }
};

void BM_PreadProcStat(benchmark::State &state)
{
    KeptOpen f("/proc/stat");
    std::vector<char> buf(1 << 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(::pread(f.fd, buf.data(), buf.size(), 0));
}
BENCHMARK(BM_PreadProcStat);

void BM_OpenReadCloseProcStat(benchmark::State &state)
{
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
        ::close(fd);
    }
}
BENCHMARK(BM_OpenReadCloseProcStat);

void BM_CurrentLoadPooled(benchmark::State &state)
{
    auto stats = MenuMeterCPUStats::init();
    for (auto _ : state)
        benchmark::DoNotOptimize(stats->currentLoad(true));
}
BENCHMARK(BM_CurrentLoadPooled);

void BM_CurrentLoadPerProcessor(benchmark::State &state)
{
    auto stats = MenuMeterCPUStats::init();
    for (auto _ : state)
        benchmark::DoNotOptimize(stats->currentLoad(false));
}
BENCHMARK(BM_CurrentLoadPerProcessor);

void BM_PreadMeminfoAndVmstat(benchmark::State &state)
{
    KeptOpen mem("/proc/meminfo"), vm("/proc/vmstat");
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pread(mem.fd, buf.data(), buf.size(), 0));
        benchmark::DoNotOptimize(::pread(vm.fd, buf.data(), buf.size(), 0));
    }
}
BENCHMARK(BM_PreadMeminfoAndVmstat);

void BM_GetMemStats(benchmark::State &state)
{
    auto stats = MenuMeterMemStats::init();
    for (auto _ : state)
        benchmark::DoNotOptimize(stats->getMemStats());
}
BENCHMARK(BM_GetMemStats);

// What the dictionary at the boundary would add on every tick.
void BM_GetMemStatsAsDictionary(benchmark::State &state)
{
    auto stats = MenuMeterMemStats::init();
    for (auto _ : state)
        benchmark::DoNotOptimize(stats->getMemStats()->toDictionary());
}
BENCHMARK(BM_GetMemStatsAsDictionary);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (time per call, same process):\n");
    reporter.printRatio("BM_CurrentLoadPooled", "BM_PreadProcStat");
    reporter.printRatio("BM_CurrentLoadPerProcessor", "BM_PreadProcStat");
    reporter.printRatio("BM_OpenReadCloseProcStat", "BM_PreadProcStat");
    reporter.printRatio("BM_GetMemStats", "BM_PreadMeminfoAndVmstat");
    reporter.printRatio("BM_GetMemStatsAsDictionary", "BM_GetMemStats");
    benchmark::Shutdown();
    return 0;
}
