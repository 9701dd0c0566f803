// SPDX-License-Identifier: MIT
// A process connected to the Wayland compositor's socket that says nothing
// on it, as a session service (a portal, an input method) holds its
// connection. With "x11" it also maps an X window (WM_CLASS
// "wayland_connect"/"WaylandConnect", _NET_WM_PID its own pid): one
// process on both sides. Prints "connected" once it is, then waits.
//
//   wayland_connect [x11]
#include "x11_client_window.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *display = std::getenv("WAYLAND_DISPLAY");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!display || !*display) {
        std::fprintf(stderr, "wayland_connect: WAYLAND_DISPLAY is not set\n");
        return 2;
    }
    std::string path = display;
    if (path[0] != '/')
        path = std::string(runtime ? runtime : "") + "/" + path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "wayland_connect: socket path too long\n");
        return 2;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::perror("wayland_connect: connect");
        return 1;
    }
    xcb_connection_t *c = nullptr;
    if (argc > 1 && std::strcmp(argv[1], "x11") == 0) {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "wayland_connect: cannot connect to X\n");
            return 1;
        }
        mapClientWindow(c, "wayland_connect\0WaylandConnect", uint32_t(getpid()));
    }
    std::printf("connected\n");
    std::fflush(stdout);
    if (c) {
        while (xcb_generic_event_t *ev = xcb_wait_for_event(c))
            std::free(ev);
        return 0;
    }
    for (;;)
        pause();
}
