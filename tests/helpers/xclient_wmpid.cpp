// SPDX-License-Identifier: MIT
// An X client that writes a _NET_WM_PID of somebody else's choosing, as a
// sandboxed program does with the pid of its own pid namespace. It maps one
// window with WM_CLASS "xclient_wmpid"/"XclientWmpid" and then waits.
//
//   xclient_wmpid pid|self    self: its own getpid(), which in a pid
//                             namespace of its own is a pid of that space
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
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 120, 80, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char cls[] = "xclient_wmpid\0XclientWmpid";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof cls, cls);
    xcb_intern_atom_reply_t *a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(a);
    xcb_map_window(c, w);
    xcb_flush(c);
    while (xcb_generic_event_t *ev = xcb_wait_for_event(c))
        std::free(ev);
    xcb_disconnect(c);
    return 0;
}
