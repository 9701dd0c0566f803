// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

// What the current keyboard layout puts on a key, for showing key
// combinations to the user. Key codes are X11 keycodes (evdev code + 8).
//
// The keymap is read once over the toolkit's own X11 connection and kept
// until invalidate(); it is never read under another platform (offscreen
// tests must not touch the user's display), where every name is empty.
// Main thread only.
class X11Keymap
{
public:
    // The keysym name ("c", "Return", "dead_circumflex") of the key's first
    // group and first level; empty when the keymap has none or is unknown.
    static QString keysymName(uint32_t keycode);

    // The key as a user reads it: the keysym's character, a letter in upper
    // case ("C", "Ü", ","), else the keysym's name; empty when unknown.
    static QString displayName(uint32_t keycode);

    // Drops the cached keymap, so the next call reads it again (after the
    // server reported a mapping change).
    static void invalidate();

    // Uses a keymap built from the layout names ("us", "de", "fr,us") with
    // the system's XKB data instead of the server's, until called with an
    // empty list. False when the layout cannot be built.
    static bool setKeymapForTesting(const QString &layouts);
};
