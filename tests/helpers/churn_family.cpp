// SPDX-License-Identifier: MIT
// A family whose processes come and go: the parent stays idle and keeps one
// busy child at a time, each spinning for `life-ms` and then exiting, the
// next forked as soon as the last is reaped. It prints "ready" once the
// first child runs.
//
//   churn_family [life-ms (default 70)]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::atomic<unsigned long> sink{0};

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}
} // namespace

int main(int argc, char **argv)
{
    const int lifeMs = argc > 1 ? std::atoi(argv[1]) : 70;
    for (bool first = true;; first = false) {
        const pid_t child = fork();
        if (child == 0) {
            const long long until = nowMs() + lifeMs;
            while (nowMs() < until)
                sink.fetch_add(1, std::memory_order_relaxed);
            _exit(0);
        }
        if (first) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
}
