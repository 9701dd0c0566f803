// SPDX-License-Identifier: MIT
// Grabs the X server, as screenshot tools do, so that every other client
// waits. Once the grab is in force it creates `readyFile`; it holds the
// grab for `holdMs` milliseconds (0: until it is killed), then releases it
// and waits to be killed.
//
//   xclient_grab readyFile [holdMs]
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xclient_grab readyFile [holdMs]\n");
        return 2;
    }
    const long holdMs = argc > 2 ? std::atol(argv[2]) : 0;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xclient_grab: cannot connect\n");
        return 1;
    }
    xcb_grab_server(c);
    // A round trip: once it answers, the server serves nobody else.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    if (holdMs <= 0) {
        for (;;)
            ::pause();
    }
    const timespec hold{holdMs / 1000, (holdMs % 1000) * 1000000};
    nanosleep(&hold, nullptr);
    xcb_ungrab_server(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    for (;;)
        ::pause();
}
