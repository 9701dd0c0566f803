// SPDX-License-Identifier: MIT
// An X client that writes a _NET_WM_PID of somebody else's choosing, as a
// sandboxed program does with the pid of its own pid namespace. It maps one
// window with WM_CLASS "xclient_wmpid"/"XclientWmpid" and then waits.
//
//   xclient_wmpid pid|self    self: its own getpid(), which in a pid
//                             namespace of its own is a pid of that space
#include "x11_client_window.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xclient_wmpid pid\n");
        return 2;
    }
    const uint32_t pid = std::strcmp(argv[1], "self") == 0
                             ? uint32_t(getpid())
                             : uint32_t(std::strtoul(argv[1], nullptr, 10));
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xclient_wmpid: cannot connect\n");
        return 1;
    }
    mapClientWindow(c, "xclient_wmpid\0XclientWmpid", pid);
    while (xcb_generic_event_t *ev = xcb_wait_for_event(c))
        std::free(ev);
    xcb_disconnect(c);
    return 0;
}
