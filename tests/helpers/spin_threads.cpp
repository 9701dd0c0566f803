// SPDX-License-Identifier: MIT
// A process that keeps N threads busy on a processor and M more threads
// asleep, until it is killed: spin_threads <busy> [sleeping]. Its main
// thread sleeps too, so the process's share is N processors.

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    int busy = argc > 1 ? std::atoi(argv[1]) : 1;
    int sleeping = argc > 2 ? std::atoi(argv[2]) : 0;
    std::vector<std::thread> threads;
    static std::atomic<unsigned long> sink{0};
    for (int i = 0; i < busy; ++i)
        threads.emplace_back([] {
            for (;;)
                sink.fetch_add(1, std::memory_order_relaxed);
        });
    for (int i = 0; i < sleeping; ++i)
        threads.emplace_back([] {
            for (;;)
                ::pause();
        });
    for (;;)
        ::pause();
}
