// SPDX-License-Identifier: MIT
// Making the process information object for one process of 50 threads
// (its task handle and the state decision), against the kernel's cost of
// one open/read/close of that process's stat file, in the same run.
// Last seen: creating costs about 5 stat reads; walking every thread for
// the state as well would cost about 110, which is why creation does not.

#include "Lib/AGProcess.h"
#include "support/ProcessHelpers.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

struct Target {
    pid_t pid;
    Target() : pid(spawnProcess(QStringLiteral(MARVANE_HELPERS_DIR "/spin_threads"), {"0", "49"}))
    {
        waitFor(
            [&] {
                auto p = AGProcess::processForProcessIdentifier(pid);
                return p && p->threadCount() == 50;
            },
            5000);
    }
    ~Target() { killAndReap(pid); }
};

Target &target()
{
    static Target t;
    return t;
}

void BM_OpenReadCloseStat(benchmark::State &state)
{
    std::string path = "/proc/" + std::to_string(target().pid) + "/stat";
    char buf[1024];
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buf, sizeof buf));
        ::close(fd);
    }
}
BENCHMARK(BM_OpenReadCloseStat)->Unit(benchmark::kMicrosecond);

void BM_CreateAGProcess(benchmark::State &state)
{
    pid_t pid = target().pid;
    for (auto _ : state)
        benchmark::DoNotOptimize(AGProcess::initWithProcessIdentifier(pid));
}
BENCHMARK(BM_CreateAGProcess)->Unit(benchmark::kMicrosecond);

// What creation would cost if it walked every thread for the state.
void BM_CreateAndWalkState(benchmark::State &state)
{
    pid_t pid = target().pid;
    for (auto _ : state)
        benchmark::DoNotOptimize(AGProcess::initWithProcessIdentifier(pid)->state());
}
BENCHMARK(BM_CreateAndWalkState)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nOne process of 50 threads (same run):\n");
    reporter.printRatio("BM_CreateAGProcess", "BM_OpenReadCloseStat");
    reporter.printRatio("BM_CreateAndWalkState", "BM_OpenReadCloseStat");
    benchmark::Shutdown();
    return 0;
}
