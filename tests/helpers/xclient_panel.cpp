// SPDX-License-Identifier: MIT
// A panel as a desktop's taskbar is one: a dock window along the bottom of
// the first screen that reserves its height (_NET_WM_STRUT_PARTIAL and the
// older _NET_WM_STRUT), so the window manager shrinks the work area. It
// stays until killed; the work area comes back when it is gone.
//
//   xclient_panel <bottom-px>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}
} // namespace

int main(int argc, char **argv)
{
    const long px = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (px <= 0 || px > 10000) {
        std::fprintf(stderr, "usage: xclient_panel <bottom-px>\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xclient_panel: cannot connect\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t height = uint32_t(px);
    const uint32_t width = screen->width_in_pixels;
    const int16_t y = int16_t(screen->height_in_pixels - height);
    xcb_window_t w = xcb_generate_id(c);
    const uint32_t background = screen->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, y, uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, &background);
    const char cls[] = "xclient_panel\0XclientPanel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof cls, cls);
    const xcb_atom_t dock = intern(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each edge's span.
    const uint32_t partial[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, partial);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, partial);
    xcb_map_window(c, w);
    xcb_flush(c);
    while (xcb_generic_event_t *ev = xcb_wait_for_event(c))
        std::free(ev);
    xcb_disconnect(c);
    return 0;
}
