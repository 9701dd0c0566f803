// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/KeyCombo.h"

#include "OrbFrameworkBundle.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <QList>

#include <limits>

namespace {

// Converts key combinations to display text, to a dictionary and to stored bytes, and reads the
// last two back. The dictionary form carries the display text along, but only its two numbers are
// read again. The stored form is parsed strictly and rejected as a whole on any mismatch, while
// the dictionary form takes whatever numbers it finds.
const QByteArray kClassName = QByteArrayLiteral("KeyCombo");

struct ModifierName {
    int32_t mask;
    const char *name;
};

// The order in which the names are written.
constexpr ModifierName kModifierNames[] = {
    {cmdKey, "Super"},
    {optionKey, "Alt"},
    {controlKey, "Ctrl"},
    {shiftKey, "Shift"},
};

// Reached only for valid combinations, so the key code is not negative and the unsigned casts keep
// its value. Key code 54 with no name in the table or the keymap shows as "36".
QString keyName(int16_t keyCode)
{
    const QString named = KeyCombo::keyCodesDictionary().value(QString::number(keyCode)).toString();
    if (!named.isEmpty())
        return named;
    const QString mapped = X11Keymap::displayName(static_cast<uint32_t>(keyCode));
    if (!mapped.isEmpty())
        return mapped;
    return QString::asprintf("%X", static_cast<unsigned>(keyCode));
}

// A decimal integer, an optional minus and digits only: no blanks, no plus,
// nothing after it, and within [low, high].
std::optional<long long> strictDecimal(const QByteArray &text, long long low, long long high)
{
    const qsizetype start = text.startsWith('-') ? 1 : 0;
    // Catches both empty text and a lone minus, which the digit loop would let through.
    if (text.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    // Digits too many for a long long clear `ok`; a number such as 40000 converts but still fails
    // the 16-bit key code range.
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

QString KeyCombo::userDisplayRep() const
{
    if (!isValid())
        return NSLocalizedString(QStringLiteral("none"));
    QStringList parts;
    // Modifiers 0x300 give "Super" and "Shift", in table order; bits outside the table add nothing
    // to the text.
    for (const ModifierName &m : kModifierNames) {
        if (mModifiers & m.mask)
            parts.append(QString::fromLatin1(m.name));
    }
    parts.append(keyName(mKeyCode));
    return parts.join(QLatin1Char('+'));
}

QVariantMap KeyCombo::keyCodesDictionary()
{
    // Main thread only, like every user of key combinations; a missing table
    // is kept empty too, so every key falls back to the keymap.
    static const QVariantMap keyCodes = [] {
        const QString path = OrbFrameworkBundle().pathForResource(QStringLiteral("KeyCodes"),
                                                                  QStringLiteral("plist"));
        return path.isEmpty() ? QVariantMap() : PropertyList::fromFile(path).toMap();
    }();
    return keyCodes;
}

QVariantMap KeyCombo::arrayRep() const
{
    return {
        {QStringLiteral("keycode"), static_cast<int>(mKeyCode)},
        {QStringLiteral("modifiers"), static_cast<int>(mModifiers)},
        {QStringLiteral("string"), userDisplayRep()},
    };
}

// Rejects nothing, unlike initWithCoder: a key code of 65590 becomes 54. An empty dictionary gives
// 0 and 0, which is not equal to the cleared combination although both are invalid.
KeyCombo KeyCombo::keyComboForDictionary(const QVariantMap &dictionary)
{
    // Narrowed the way a number's 16- and 32-bit values are: the low bits.
    const auto keyCode =
        static_cast<int16_t>(dictionary.value(QStringLiteral("keycode")).toLongLong());
    const auto modifiers =
        static_cast<int32_t>(dictionary.value(QStringLiteral("modifiers")).toLongLong());
    return {keyCode, modifiers};
}

QByteArray KeyCombo::encodeWithCoder() const
{
    return kClassName + ':' + QByteArray::number(mKeyCode) + ':' + QByteArray::number(mModifiers);
}

// "KeyCombo:54:768" gives key code 54 with Super and Shift. Validity is not checked here, so the
// cleared combination, stored as "KeyCombo:-1:-1", survives the round trip.
std::optional<KeyCombo> KeyCombo::initWithCoder(const QByteArray &bytes)
{
    const QList<QByteArray> fields = bytes.split(':');
    if (fields.size() != 3 || fields[0] != kClassName)
        return std::nullopt;
    const auto keyCode = strictDecimal(fields[1], std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max());
    const auto modifiers = strictDecimal(fields[2], std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max());
    if (!keyCode || !modifiers)
        return std::nullopt;
    return KeyCombo(static_cast<int16_t>(*keyCode), static_cast<int32_t>(*modifiers));
}
