// SPDX-License-Identifier: MIT
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Maps a top-level window of `width` x `height` at (x, y) on the first
// screen, with WM_CLASS `wmClass` (instance and class, each ending in a
// zero byte, as in "prog\0Prog") and _NET_WM_PID `pid`, and flushes.
template <std::size_t N>
xcb_window_t mapClientWindow(xcb_connection_t *c, const char (&wmClass)[N], uint32_t pid,
                             int16_t x = 10, int16_t y = 10, uint16_t width = 120,
                             uint16_t height = 80)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, N,
                        wmClass);
    xcb_intern_atom_reply_t *a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(a);
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}
