// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/KeyCombo.h"
#include "support/QtTestApp.h"
#include "support/ScopedSeams.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Display texts depend on the keyboard layout: each test picks its own and
// leaves none behind for the next.
class KeyComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        // A fatal failure in SetUp keeps the test body from running, so no expectation is judged
        // against a layout that did not load.
        ASSERT_TRUE(keymap_.use(QStringLiteral("us")));
    }

    ScopedKeymap keymap_;
};

// A combination is valid when it has a key and at least one of command, option or control. Key
// code 0 counts as a key and -1 does not. Shift may accompany the others but is not enough by
// itself.
TEST_F(KeyComboTest, ValidOnlyWithAKeyAndCommandOptionOrControl)
{
    struct Case {
        const char *name;
        KeyCombo combo;
        bool valid;
    };
    // The cleared modifiers, -1, have every bit set, the command bit included, so a mask test
    // alone would call KeyCombo(54, -1) valid; the sign has to count as well. In 0x10201 the only
    // known bit is shift (0x200), hence invalid, while 0x10401 | cmdKey is 0x10501, where 0x100 is
    // enough.
    const Case cases[] = {
        {"cleared", KeyCombo(), false},
        {"clearKeyCombo", KeyCombo::clearKeyCombo(), false},
        {"keyCombo", KeyCombo::keyCombo(), false},
        {"shift alone", KeyCombo(54, shiftKey), false},
        {"no modifiers", KeyCombo(54, 0), false},
        {"no key", KeyCombo(-1, cmdKey), false},
        {"modifiers cleared", KeyCombo(54, -1), false},
        {"negative modifiers", KeyCombo(54, std::numeric_limits<int32_t>::min()), false},
        // Bits that name no modifier count for nothing.
        {"bit 0 only", KeyCombo(54, 1), false},
        {"bit 10 only", KeyCombo(54, 0x400), false},
        {"bit 16 only", KeyCombo(54, 0x10000), false},
        {"unknown bits and shift", KeyCombo(54, 0x10201), false},
        {"unknown bits and command", KeyCombo(54, 0x10401 | cmdKey), true},
        {"shift and command", KeyCombo(54, cmdKey | shiftKey), true},
        {"key code 0 with command", KeyCombo(0, cmdKey), true},
        {"option", KeyCombo(54, optionKey), true},
        {"control and shift", KeyCombo(54, controlKey | shiftKey), true},
        {"all four", KeyCombo(54, cmdKey | optionKey | controlKey | shiftKey), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.combo.isValid(), c.valid);
    }
}

TEST_F(KeyComboTest, EqualWhenKeyCodeAndModifiersAreEqual)
{
    struct Case {
        const char *name;
        KeyCombo a, b;
        bool equal;
    };
    // 0x10300 and 0x300 share the low half 0x0300, so a comparison made through modifiers() would
    // wrongly find them equal. The cleared value holds -1 in both fields and therefore differs
    // from (0, 0).
    const Case cases[] = {
        {"same values", KeyCombo(54, 0x300), KeyCombo::keyComboWithKeyCode(54, 0x300), true},
        {"both cleared", KeyCombo(), KeyCombo::clearKeyCombo(), true},
        {"other key", KeyCombo(54, 0x300), KeyCombo(55, 0x300), false},
        {"other modifiers", KeyCombo(54, 0x300), KeyCombo(54, 0x100), false},
        // modifiers() shows the low 16 bits only; equality sees all 32.
        {"high modifier bits", KeyCombo(54, 0x300), KeyCombo(54, 0x10300), false},
        {"cleared and key 0", KeyCombo(), KeyCombo(0, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions and both operators are checked, so isEqual, == and != cannot drift
        // apart.
        EXPECT_EQ(c.a.isEqual(c.b), c.equal);
        EXPECT_EQ(c.b.isEqual(c.a), c.equal);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

// Modifiers come out in the fixed order Super, Alt, Ctrl, Shift, whatever order the mask was put
// together in. For the key, the name table is asked first, then the layout's character in upper
// case, then the keysym's name, and last the key code in hexadecimal. An invalid combination shows
// "none" and names no key at all.
TEST_F(KeyComboTest, DisplayTextNamesModifiersThenTheKey)
{
    struct Case {
        const char *name;
        const char *layout;
        KeyCombo combo;
        const char *text;
    };
    // A key code is a position on the keyboard, so the letter depends on the layout: 29 gives Z on
    // the German one and 24 gives A on the French one. Key code 300 lies outside the keymap and
    // shows as its hexadecimal form, 12C.
    const Case cases[] = {
        {"letter upper-cased", "us", KeyCombo(54, cmdKey | shiftKey), "Super+Shift+C"},
        // The layout names it "space"; the key-name table wins.
        {"named by the table", "us", KeyCombo(65, controlKey | optionKey), "Alt+Ctrl+Space"},
        {"all four in order", "us", KeyCombo(38, shiftKey | controlKey | optionKey | cmdKey),
         "Super+Alt+Ctrl+Shift+A"},
        {"punctuation as its character", "us", KeyCombo(59, controlKey), "Ctrl+,"},
        {"digit", "us", KeyCombo(10, optionKey), "Alt+1"},
        {"keysym without a character", "us", KeyCombo(122, cmdKey), "Super+XF86AudioLowerVolume"},
        {"function key", "us", KeyCombo(96, controlKey), "Ctrl+F12"},
        {"keypad key", "us", KeyCombo(104, controlKey), "Ctrl+Keypad Enter"},
        {"key code 0 has no key: hex", "us", KeyCombo(0, cmdKey), "Super+0"},
        {"beyond the keymap: hex", "us", KeyCombo(300, cmdKey), "Super+12C"},
        {"only a bit that names no modifier", "us", KeyCombo(54, 0x1), "none"},
        {"cleared", "us", KeyCombo(), "none"},
        {"shift alone", "us", KeyCombo(54, shiftKey), "none"},
        {"German letter", "de", KeyCombo(29, controlKey), "Ctrl+Z"},
        {"German umlaut", "de", KeyCombo(47, cmdKey), "Super+Ö"},
        {"French letter", "fr", KeyCombo(24, cmdKey), "Super+A"},
        {"French dead key by name", "fr", KeyCombo(34, cmdKey), "Super+dead_circumflex"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is chosen anew for each row, before the text is asked for; otherwise a row
        // would be read with the layout of the one before it.
        ASSERT_TRUE(keymap_.use(QString::fromLatin1(c.layout)));
        // The expected text is UTF-8 because of the Ö, which takes two bytes; read as Latin-1 it
        // would turn into two characters.
        EXPECT_EQ(c.combo.userDisplayRep(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.combo.description(), c.combo.userDisplayRep());
    }
}

TEST_F(KeyComboTest, WithoutAKeymapKeysShowTheTableNameOrHex)
{
    // What the offscreen platform sees: no layout at all.
    keymap_.use({});
    EXPECT_EQ(X11Keymap::keysymName(54), QString());
    // 54 is 0x36 and 122 is 0x7A. Key code 36 still reads "Return" below, because the name table
    // does not depend on a layout.
    EXPECT_EQ(KeyCombo(54, cmdKey | shiftKey).userDisplayRep(), QStringLiteral("Super+Shift+36"));
    EXPECT_EQ(KeyCombo(122, cmdKey).userDisplayRep(), QStringLiteral("Super+7A"));
    EXPECT_EQ(KeyCombo(36, controlKey).userDisplayRep(), QStringLiteral("Ctrl+Return"));
    // The choice of no layout has to outlast invalidate(): the next lookup must not bring a keymap
    // back.
    X11Keymap::invalidate();
    EXPECT_EQ(X11Keymap::keysymName(54), QString());
}

// The first level is what the key gives without Shift, so key code 10 is "ampersand" on the French
// layout, where the digit needs Shift. Codes without a key, whether inside the keymap's range (8)
// or far beyond it (4000), give an empty name.
TEST_F(KeyComboTest, KeymapAnswersTheFirstLevelKeysym)
{
    struct Case {
        const char *layout;
        uint32_t keycode;
        const char *keysym;
    };
    const Case cases[] = {
        {"us", 54, "c"},         {"us", 36, "Return"}, {"us", 10, "1"},  {"de", 29, "z"},
        {"fr", 10, "ampersand"}, {"us", 8, ""},        {"us", 4000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.keycode));
        ASSERT_TRUE(keymap_.use(QString::fromLatin1(c.layout)));
        EXPECT_EQ(X11Keymap::keysymName(c.keycode), QString::fromLatin1(c.keysym));
    }
    // A layout that fails to load leaves no keymap behind. If the "us" layout of the last row had
    // stayed in use, key code 54 would still answer "c".
    EXPECT_FALSE(keymap_.use(QStringLiteral("no-such-layout")));
    EXPECT_EQ(X11Keymap::keysymName(54), QString());
}

TEST_F(KeyComboTest, KeyNameTableMapsDecimalCodesToNames)
{
    const QVariantMap table = KeyCombo::keyCodesDictionary();
    ASSERT_FALSE(table.isEmpty());
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        bool decimal = false;
        const int code = it.key().toInt(&decimal);
        // The range is that of X11 key codes, 8 to 255. The flag is tested too, since toInt()
        // gives 0 for text that is not a number.
        EXPECT_TRUE(decimal && code >= 8 && code <= 255);
        EXPECT_FALSE(it.value().toString().isEmpty());
    }
    EXPECT_EQ(table.value(QStringLiteral("36")).toString(), QStringLiteral("Return"));
    EXPECT_EQ(table.value(QStringLiteral("9")).toString(), QStringLiteral("Escape"));
}

TEST_F(KeyComboTest, DictionaryFormRoundTrips)
{
    // The pairs cover a usual combination, the cleared one with its negative numbers, key code 0,
    // and the largest values both fields can hold.
    const KeyCombo combos[] = {
        KeyCombo(54, cmdKey | shiftKey),
        KeyCombo(),
        KeyCombo(0, controlKey),
        KeyCombo(std::numeric_limits<int16_t>::max(), std::numeric_limits<int32_t>::max()),
    };
    for (const KeyCombo &combo : combos) {
        SCOPED_TRACE(combo.encodeWithCoder().toStdString());
        const QVariantMap d = combo.arrayRep();
        EXPECT_EQ(d.value(QStringLiteral("keycode")).toInt(), combo.keyCode());
        // The dictionary has to carry the raw modifiers. With modifiers(), which keeps 16 bits,
        // the largest value 0x7FFFFFFF would come back as 0xFFFF and the round trip would fail.
        EXPECT_EQ(d.value(QStringLiteral("modifiers")).toInt(), combo.rawModifiers());
        EXPECT_EQ(d.value(QStringLiteral("string")).toString(), combo.userDisplayRep());
        EXPECT_EQ(KeyCombo::keyComboForDictionary(d), combo);
    }
    EXPECT_EQ(KeyCombo(54, 0x300).arrayRep().value(QStringLiteral("string")).toString(),
              QStringLiteral("Super+Shift+C"));

    struct Case {
        const char *name;
        QVariantMap dictionary;
        KeyCombo combo;
    };
    // This reader is lenient, unlike the archive reader. A missing number counts as 0, so an empty
    // dictionary gives (0, 0) and not the cleared value; text is converted to a number; and a
    // large key code is cut, 65590 - 65536 = 54. The "string" entry is not needed for reading.
    const Case cases[] = {
        {"empty reads as zeros", {}, KeyCombo(0, 0)},
        {"missing modifiers", {{QStringLiteral("keycode"), 54}}, KeyCombo(54, 0)},
        {"numbers as text",
         {{QStringLiteral("keycode"), QStringLiteral("54")},
          {QStringLiteral("modifiers"), QStringLiteral("256")}},
         KeyCombo(54, cmdKey)},
        {"key code keeps its low 16 bits",
         {{QStringLiteral("keycode"), 65536 + 54}, {QStringLiteral("modifiers"), 256}},
         KeyCombo(54, cmdKey)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyCombo::keyComboForDictionary(c.dictionary), c.combo);
    }
}

TEST_F(KeyComboTest, ArchiveIsTheClassNameAndBothNumbers)
{
    EXPECT_EQ(KeyCombo(54, cmdKey | controlKey).encodeWithCoder(),
              QByteArrayLiteral("KeyCombo:54:4352"));
    // The cleared combination has an archive of its own, with -1 in both places, so it can be
    // stored and told apart from bytes that fail to parse.
    EXPECT_EQ(KeyCombo().encodeWithCoder(), QByteArrayLiteral("KeyCombo:-1:-1"));

    const KeyCombo combos[] = {
        KeyCombo(54, cmdKey | shiftKey),
        KeyCombo(),
        KeyCombo(0, optionKey),
        KeyCombo(std::numeric_limits<int16_t>::min(), std::numeric_limits<int32_t>::min()),
        KeyCombo(std::numeric_limits<int16_t>::max(), std::numeric_limits<int32_t>::max()),
    };
    for (const KeyCombo &combo : combos) {
        SCOPED_TRACE(combo.encodeWithCoder().toStdString());
        const std::optional<KeyCombo> back = KeyCombo::initWithCoder(combo.encodeWithCoder());
        // Dereferencing an empty optional is undefined, so the test stops here when parsing fails.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, combo);
    }
}

// The archive reader takes the exact class name, a colon, a decimal number, a colon and a decimal
// number, with nothing before, between or after. Anything else gives no value at all, so a caller
// can tell refused bytes from an archived cleared combination.
TEST_F(KeyComboTest, ArchiveRefusesAnythingElse)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The numbers are checked against their field's width and not cut: 32768 is one more than 16
    // signed bits hold, and 2147483648 one more than 32 signed bits hold. The row with the
    // trailing NUL gives its length, 16 characters plus the NUL, because a QByteArray built from a
    // plain C string would stop before it.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"class name only", "KeyCombo"},
        {"one number", "KeyCombo:54"},
        {"empty modifiers", "KeyCombo:54:"},
        {"empty key code", "KeyCombo::4352"},
        {"a third number", "KeyCombo:54:4352:1"},
        {"trailing colon", "KeyCombo:54:4352:"},
        {"trailing blank", "KeyCombo:54:4352 "},
        {"leading blank", " KeyCombo:54:4352"},
        {"blank inside a number", "KeyCombo:5 4:4352"},
        {"trailing junk", "KeyCombo:54:4352x"},
        {"trailing NUL", QByteArray("KeyCombo:54:4352\0", 17)},
        {"other class", "NSString:54:4352"},
        {"class name in other case", "keycombo:54:4352"},
        {"longer class name", "KeyComboX:54:4352"},
        {"plus sign", "KeyCombo:+54:4352"},
        {"minus alone", "KeyCombo:-:4352"},
        {"hexadecimal", "KeyCombo:0x36:4352"},
        {"key code above 16 bits", "KeyCombo:32768:4352"},
        {"key code below 16 bits", "KeyCombo:-32769:4352"},
        {"modifiers above 32 bits", "KeyCombo:54:2147483648"},
        {"beyond 64 bits", "KeyCombo:54:99999999999999999999999"},
        {"junk", "\x04\x0btypedstream\x81\x03\xe8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyCombo::initWithCoder(c.bytes).has_value());
    }
}

} // namespace
