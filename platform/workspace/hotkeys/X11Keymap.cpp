// SPDX-License-Identifier: MIT
#include "workspace/hotkeys/X11Keymap.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace {

// Turns X11 keycodes into key names through one process-wide keymap that is read on first use and
// kept. A lookup goes from firstKeysym() to currentKeymap(), which asks the X server at most once
// until the cache is dropped. A keymap set for testing takes the server's place, and while it is
// in force invalidate() leaves it alone. The cache has no lock, so the calls must stay on one
// thread.
struct KeymapCache {
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    // Set once a read was tried, so a server without XKB costs one round
    // trip until the next invalidate(), not one per key shown.
    bool tried = false;
    bool testing = false;
};

KeymapCache &cache()
{
    static KeymapCache c;
    return c;
}

xkb_context *context()
{
    KeymapCache &c = cache();
    // The environment's XKB_DEFAULT_* names would change a test's layout.
    if (!c.context)
        c.context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    return c.context;
}

// Clearing `tried` is what lets currentKeymap() read again. The context stays and serves the next
// keymap.
void dropKeymap()
{
    KeymapCache &c = cache();
    if (c.keymap)
        xkb_keymap_unref(c.keymap);
    c.keymap = nullptr;
    c.tried = false;
}

xkb_keymap *readServerKeymap()
{
    // Only the X11 platform's own connection: the offscreen platform offers
    // the same interface and would open one to $DISPLAY.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *conn = x11 ? x11->connection() : nullptr;
    if (!conn)
        return nullptr;
    if (!xkb_x11_setup_xkb_extension(
            conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    // This is itself an XKB request, so it has to follow the extension setup above; a negative id
    // means failure.
    const int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
    if (device < 0 || !context())
        return nullptr;
    return xkb_x11_keymap_new_from_device(context(), conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

xkb_keymap *currentKeymap()
{
    KeymapCache &c = cache();
    if (!c.tried && !c.testing) {
        // Set before the read, so that a failed one is remembered too: the keymap stays null and
        // lookups give no symbol.
        c.tried = true;
        c.keymap = readServerKeymap();
    }
    return c.keymap;
}

xkb_keysym_t firstKeysym(uint32_t keycode)
{
    xkb_keymap *keymap = currentKeymap();
    if (!keymap || keycode < xkb_keymap_min_keycode(keymap) ||
        keycode > xkb_keymap_max_keycode(keymap))
        return XKB_KEY_NoSymbol;
    const xkb_keysym_t *syms = nullptr;
    // Group 0 and level 0 mean the first layout without modifiers: with "fr,us" the French symbol
    // is named even while "us" is active. The array belongs to the keymap, so only the value is
    // handed on.
    const int n = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    return n > 0 && syms ? syms[0] : XKB_KEY_NoSymbol;
}

QString nameOf(xkb_keysym_t sym)
{
    if (sym == XKB_KEY_NoSymbol)
        return {};
    std::array<char, 64> buf{};
    const int n = xkb_keysym_get_name(sym, buf.data(), buf.size());
    if (n <= 0)
        return {};
    return QString::fromLatin1(buf.data());
}

} // namespace

QString X11Keymap::keysymName(uint32_t keycode)
{
    return nameOf(firstKeysym(keycode));
}

QString X11Keymap::displayName(uint32_t keycode)
{
    const xkb_keysym_t sym = firstKeysym(keycode);
    if (sym == XKB_KEY_NoSymbol)
        return {};
    // For "c" this is 0x43 and shows as "C"; Return gives 0x0d and falls through to its name.
    const uint32_t ch = xkb_keysym_to_utf32(xkb_keysym_to_upper(sym));
    // Control characters and blanks read as nothing; their names say more.
    if (ch > 0x20 && ch != 0x7f && !(ch >= 0x80 && ch < 0xa0)) {
        const char32_t one[] = {static_cast<char32_t>(ch)};
        return QString::fromUcs4(one, 1);
    }
    return nameOf(sym);
}

void X11Keymap::invalidate()
{
    if (cache().testing)
        return;
    dropKeymap();
}

bool X11Keymap::setKeymapForTesting(const QString &layouts)
{
    KeymapCache &c = cache();
    dropKeymap();
    c.testing = false;
    if (layouts.isEmpty())
        return true;
    if (!context())
        return false;
    const QByteArray layout = layouts.toUtf8();
    xkb_rule_names names{};
    names.rules = "evdev";
    // `names` only borrows its strings, so `layout` must live until the keymap is built.
    names.model = "pc105";
    names.layout = layout.constData();
    names.variant = "";
    names.options = "";
    c.keymap = xkb_keymap_new_from_names(context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // On failure both flags end up false, so the next lookup reads the server's keymap.
    c.testing = c.keymap != nullptr;
    c.tried = c.testing;
    return c.testing;
}
