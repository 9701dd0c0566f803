// SPDX-License-Identifier: MIT
// Another application that holds a global key: grabs `keycode` with the X11
// modifier mask `mods` on the root window, then writes "ok" to `resultFile`
// (or "taken" when some other client holds it already, and exits 1). It
// holds the grab until it is killed.
//
//   xclient_keygrab resultFile keycode mods
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void writeResult(const char *path, const char *text)
{
    // Written under another name and renamed, so a reader never sees half.
    char tmp[4096];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *f = std::fopen(tmp, "w");
    if (!f)
        return;
    std::fputs(text, f);
    std::fclose(f);
    std::rename(tmp, path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: xclient_keygrab resultFile keycode mods\n");
        return 2;
    }
    const auto keycode = static_cast<xcb_keycode_t>(std::atoi(argv[2]));
    const auto mods = static_cast<uint16_t>(std::atoi(argv[3]));
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xclient_keygrab: cannot connect\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mods, keycode, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::free(error);
        writeResult(argv[1], "taken");
        return 1;
    }
    writeResult(argv[1], "ok");
    for (;;)
        ::pause();
}
