// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The modifier masks of a key combination, as they are stored. On X11,
// Command is Super (Mod4) and Option is Alt (Mod1).
enum : int32_t {
    cmdKey = 0x100,
    shiftKey = 0x200,
    optionKey = 0x800,
    controlKey = 0x1000,
};

// One key of the keyboard, by its hardware key code (an X11 keycode: the
// evdev code plus 8, the same on every PC keyboard whatever the layout),
// with a set of modifier keys. An immutable value; the cleared combination
// has key code -1 and modifiers -1 and is never valid.
class KeyCombo
{
public:
    // The cleared combination.
    KeyCombo() = default;
    KeyCombo(int16_t keyCode, int32_t modifiers) : mKeyCode(keyCode), mModifiers(modifiers) {}

    static KeyCombo keyCombo() { return {}; }
    static KeyCombo clearKeyCombo() { return {}; }
    static KeyCombo keyComboWithKeyCode(int16_t keyCode, int32_t modifiers)
    {
        return {keyCode, modifiers};
    }

    int16_t keyCode() const { return mKeyCode; }
    // The low 16 bits of the modifiers: every defined mask fits in them.
    int16_t modifiers() const { return static_cast<int16_t>(mModifiers & 0xffff); }
    int32_t rawModifiers() const { return mModifiers; }

    // A real key with Command, Option or Control, Shift optional. Bits that
    // name no modifier (a hand-edited or old stored value) count for
    // nothing: a key with only those would be grabbed bare, taking every
    // press of it from the whole desktop.
    bool isValid() const
    {
        return mKeyCode >= 0 && mModifiers > 0 && (mModifiers & (cmdKey | optionKey | controlKey));
    }

    bool isEqual(const KeyCombo &other) const
    {
        return mKeyCode == other.mKeyCode && mModifiers == other.mModifiers;
    }
    bool operator==(const KeyCombo &other) const { return isEqual(other); }
    bool operator!=(const KeyCombo &other) const { return !isEqual(other); }

    // The text shown to the user, in the desktop's convention: the modifier
    // names Super, Alt, Ctrl, Shift joined by "+", then "+" and the key's
    // name ("Super+Shift+C", "Ctrl+Alt+Space"); "none" when not valid. The
    // key's name comes from keyCodesDictionary(), else the current keymap,
    // else the key code in upper-case hexadecimal.
    QString userDisplayRep() const;
    QString description() const { return userDisplayRep(); }

    // The framework's key-name table (decimal key code -> name), loaded from
    // its "KeyCodes.plist" on first use and kept; empty when unreadable.
    static QVariantMap keyCodesDictionary();

    // "keycode", "modifiers" and "string" (the display text).
    QVariantMap arrayRep() const;
    // The reverse of arrayRep(); a missing number reads as 0.
    static KeyCombo keyComboForDictionary(const QVariantMap &dictionary);

    // The stored form, readable and editable by hand: the ASCII text
    // "KeyCombo:<keycode>:<modifiers>" in decimal.
    QByteArray encodeWithCoder() const;
    // Nothing unless the bytes are exactly that form with both numbers in
    // range (16-bit key code, 32-bit modifiers).
    static std::optional<KeyCombo> initWithCoder(const QByteArray &bytes);

private:
    int16_t mKeyCode = -1;
    int32_t mModifiers = -1;
};

Q_DECLARE_METATYPE(KeyCombo)
