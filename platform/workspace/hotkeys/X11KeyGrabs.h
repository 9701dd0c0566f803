// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>

#include <cstdint>

// System-wide key grabs on the X11 root window, over the toolkit's own
// connection: a grabbed key reaches us whatever window has the focus.
//
// Main thread only. Works only on the toolkit's X11 platform ("xcb"); with
// any other platform (offscreen in tests) `available()` is false, every grab
// fails and the user's display is never touched.
//
// Modifiers are given in the stored masks of a key combination: 0x100
// Command (grabbed as Super), 0x800 Option (Alt), 0x1000 Control, 0x200
// Shift; other bits are ignored. Which of Mod1..Mod5 Super and Alt are is
// read from the keymap (Mod4 and Mod1 where it does not say), and so are
// the lock modifiers: a grab is taken for every state of Caps Lock, Num
// Lock and Scroll Lock, so the key works whatever lock is on, and events
// match whatever lock bits they carry.
class X11KeyGrabs : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11KeyGrabs(QObject *parent = nullptr);
    ~X11KeyGrabs() override;

    static bool available();
    // The X11 modifier mask (XCB_MOD_MASK_*) for the stored masks, on the
    // keymap read last.
    uint16_t x11Modifiers(int32_t modifiers) const;

    // Grabs `keyCode` with `modifiers` under `id` (nonzero, unique among the
    // caller's live grabs). False when the server refused any variant
    // (another client holds the key: BadAccess) or no X11 connection is
    // there; then nothing of this grab is left in force.
    bool grab(uint32_t id, int keyCode, int32_t modifiers);
    // Releases the grab `id`; an unknown id does nothing.
    void ungrab(uint32_t id);
    void ungrabAll();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // The grabbed key went down; once per press, not for auto-repeat.
    void pressed(uint32_t id);
    // The keyboard mapping changed; every grab has already been taken
    // again with the new lock modifiers when this is emitted.
    void mappingChanged();

private:
    struct Grab {
        uint8_t keyCode = 0;
        int32_t modifiers = 0; // as stored
        uint16_t mods = 0;     // as grabbed
        uint16_t locks = 0;    // the lock bits it was grabbed with
        bool down = false;
        bool released = false;
        uint32_t releaseTime = 0;
    };
    bool grabOnServer(const Grab &g);
    void ungrabOnServer(const Grab &g);
    void readModifierMap();
    void regrabAll();

    QHash<uint32_t, Grab> grabs_;
    uint16_t lockMasks_ = 0;
    uint16_t superMask_ = 0;
    uint16_t altMask_ = 0;
    uint8_t xkbFirstEvent_ = 0;
    bool regrabQueued_ = false;
};
