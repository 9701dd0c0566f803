// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/KeyComboAdditions.h"

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

// Keeps key combinations in the user defaults as encoded bytes and reads them back. Passing no
// combination removes the entry, while a cleared one is still written. An entry of another type or
// with malformed text reads as the cleared combination.
void setKeyCombo(UserDefaults &defaults, const std::optional<KeyCombo> &combo, const QString &key)
{
    if (!combo) {
        defaults.removeObjectForKey(key);
        return;
    }
    defaults.setObject(QVariant(combo->encodeWithCoder()), key);
}

KeyCombo keyComboForKey(const UserDefaults &defaults, const QString &key)
{
    const QVariant value = defaults.objectForKey(key);
    QByteArray bytes;
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        bytes = value.toByteArray();
        break;
    // Text typed in by hand may be held as a string; it goes through the same strict parsing.
    case QMetaType::QString:
        bytes = value.toString().toUtf8();
        break;
    default:
        return KeyCombo::clearKeyCombo();
    }
    return KeyCombo::initWithCoder(bytes).value_or(KeyCombo::clearKeyCombo());
}
