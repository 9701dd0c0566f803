// SPDX-License-Identifier: MIT
// A bare X client that, unlike toolkit programs, sets no _NET_WM_PID: the
// workspace has to learn its pid from the X server. It maps one window
// with WM_CLASS "xclient_nopid"/"XclientNopid" and then just waits.
//
//   xclient_nopid [--icon]   --icon also sets a 16x16 and a 32x32 _NET_WM_ICON
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    bool icon = argc > 1 && std::strcmp(argv[1], "--icon") == 0;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xclient_nopid: cannot connect\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 120, 80, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    const char cls[] = "xclient_nopid\0XclientNopid";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof cls, cls);
    const char title[] = "xclient_nopid";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    if (icon) {
        xcb_intern_atom_reply_t *a =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_ICON"), nullptr);
        std::vector<uint32_t> data;
        for (uint32_t size : {16u, 32u}) {
            data.push_back(size);
            data.push_back(size);
            // Opaque red small, opaque blue large: a test can tell them apart.
            data.insert(data.end(), size * size, size == 16 ? 0xffff0000u : 0xff0000ffu);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32,
                            uint32_t(data.size()), data.data());
        std::free(a);
    }
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("%u\n", w);
    std::fflush(stdout);
    while (xcb_generic_event_t *ev = xcb_wait_for_event(c))
        std::free(ev);
    xcb_disconnect(c);
    return 0;
}
