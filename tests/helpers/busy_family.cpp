// SPDX-License-Identifier: MIT
// An application with a family: it maps one X window (unless given
// --no-window) and starts three children that keep a processor busy. The
// third also forks a busy grandchild every few milliseconds until it has
// made `grandchildren` of them, so a freeze meets a family that is still
// growing. It prints "ready" on standard output once the three children run.
//
//   busy_family [--no-window] [grandchildren (default 6)] [every-ms (default 30)]
#include "x11_client_window.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {
std::atomic<unsigned long> sink{0};

[[noreturn]] void spin()
{
    for (;;)
        sink.fetch_add(1, std::memory_order_relaxed);
}

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}
} // namespace

int main(int argc, char **argv)
{
    bool window = true;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--no-window") == 0) {
        window = false;
        ++arg;
    }
    const int grandchildren = arg < argc ? std::atoi(argv[arg++]) : 6;
    const int everyMs = arg < argc ? std::atoi(argv[arg++]) : 30;

    for (int i = 0; i < 3; ++i) {
        const pid_t p = fork();
        if (p != 0)
            continue;
        if (i == 2) {
            // The forker: busy between its forks.
            for (int made = 0; made < grandchildren; ++made) {
                const long long until = nowMs() + everyMs;
                while (nowMs() < until)
                    sink.fetch_add(1, std::memory_order_relaxed);
                if (fork() == 0) {
                    spin();
                }
            }
        }
        spin();
    }
    std::printf("ready\n");
    std::fflush(stdout);

    if (!window) {
        for (;;)
            pause();
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "busy_family: cannot connect\n");
        for (;;)
            pause();
    }
    mapClientWindow(c, "busy_family\0BusyFamily", uint32_t(getpid()), 30, 30, 160, 90);
    while (xcb_generic_event_t *ev = xcb_wait_for_event(c))
        std::free(ev);
    for (;;)
        pause();
}
