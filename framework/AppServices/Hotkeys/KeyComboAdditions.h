// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/KeyCombo.h"
#include "foundation/UserDefaults.h"

#include <QString>

#include <optional>

// Key combinations in the defaults store, as data holding their stored form
// ("openWindowHotkey=@ByteArray(KeyCombo:54:4352)" in Marvane.conf).

// Stores the combination under `key`; nothing removes the value.
void setKeyCombo(UserDefaults &defaults, const std::optional<KeyCombo> &combo, const QString &key);

// The combination under `key`; the cleared combination when the key is
// absent or its value is no stored combination, never nothing. A value
// typed in by hand without @ByteArray(...) reads as text and is accepted.
KeyCombo keyComboForKey(const UserDefaults &defaults, const QString &key);
