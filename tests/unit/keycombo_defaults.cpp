// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/KeyComboAdditions.h"

#include "foundation/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Stores hotkey combinations in a settings file through setKeyCombo and reads them back with
// keyComboForKey. The tests work in two directions: some let a UserDefaults store write the file
// and look at the raw bytes, others write the bytes by hand and then open a store on them. The
// fixture's temporary directory keeps the tests apart, so no value is stored when a test starts. A
// value that does not parse comes back as the cleared combination, not as an error.
const QString key = QStringLiteral("openWindowHotkey");

class KeyComboDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return dir.filePath(QStringLiteral("Marvane.conf")); }

    // The store's file as a user would have edited it.
    void writeFile(const QByteArray &text) const
    {
        // The local QFile closes when the function returns, which flushes the text before a store
        // opens the path.
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray readFile() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(KeyComboDefaultsTest, StoredCombinationReadsBackFromTheFile)
{
    const KeyCombo combo(54, cmdKey | controlKey);
    {
        // The inner scope destroys the first store, so the second one below has only the file to
        // read from.
        UserDefaults defaults(path());
        setKeyCombo(defaults, combo, key);
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(keyComboForKey(defaults, key), combo);
    }
    // 4352 is 0x1100: cmdKey (0x100) plus controlKey (0x1000).
    EXPECT_TRUE(readFile().contains("openWindowHotkey=@ByteArray(KeyCombo:54:4352)"))
        << readFile().toStdString();
    UserDefaults again(path());
    EXPECT_EQ(keyComboForKey(again, key), combo);
}

TEST_F(KeyComboDefaultsTest, NothingStoredRemovesTheValue)
{
    UserDefaults defaults(path());
    // A real value goes in first, so that the removal below has something to remove.
    setKeyCombo(defaults, KeyCombo(54, cmdKey), key);
    ASSERT_TRUE(defaults.hasStoredObjectForKey(key));
    setKeyCombo(defaults, std::nullopt, key);
    EXPECT_FALSE(defaults.hasStoredObjectForKey(key));
    EXPECT_EQ(keyComboForKey(defaults, key), KeyCombo::clearKeyCombo());
}

TEST_F(KeyComboDefaultsTest, AbsentKeyReadsAsCleared)
{
    UserDefaults defaults(path());
    const KeyCombo combo = keyComboForKey(defaults, key);
    EXPECT_EQ(combo, KeyCombo::clearKeyCombo());
    EXPECT_FALSE(combo.isValid());
}

TEST_F(KeyComboDefaultsTest, HandWrittenValues)
{
    struct Case {
        const char *name;
        QByteArray line;
        KeyCombo combo;
    };
    const KeyCombo cleared;
    // Both spellings of the value are accepted, but the whole text must parse. 70000 does not fit
    // the 16-bit key code and 4294967296 (2^32) does not fit the 32-bit modifiers; neither is cut
    // down to fit.
    const Case cases[] = {
        {"as data", "openWindowHotkey=@ByteArray(KeyCombo:65:6144)", KeyCombo(65, 0x1800)},
        {"as text", "openWindowHotkey=KeyCombo:54:4352", KeyCombo(54, 0x1100)},
        {"empty", "openWindowHotkey=", cleared},
        {"empty data", "openWindowHotkey=@ByteArray()", cleared},
        {"other class", "openWindowHotkey=@ByteArray(NSString:54:4352)", cleared},
        {"junk", "openWindowHotkey=@ByteArray(\\x4\\v\\x81\\x3\\xe8)", cleared},
        {"trailing junk", "openWindowHotkey=@ByteArray(KeyCombo:54:4352junk)", cleared},
        {"missing field", "openWindowHotkey=KeyCombo:54", cleared},
        {"key code overflow", "openWindowHotkey=KeyCombo:70000:4352", cleared},
        {"modifiers overflow", "openWindowHotkey=@ByteArray(KeyCombo:54:4294967296)", cleared},
        {"a number", "openWindowHotkey=42", cleared},
        // A comma makes the store read a list.
        {"a list", "openWindowHotkey=KeyCombo:54, 4352", cleared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be complete before the store is constructed, hence a new store for each
        // row.
        writeFile("[General]\n" + c.line + "\n");
        UserDefaults defaults(path());
        EXPECT_EQ(keyComboForKey(defaults, key), c.combo);
    }
}

TEST_F(KeyComboDefaultsTest, ValueOfAnotherTypeReadsAsCleared)
{
    UserDefaults defaults(path());
    // 4352 would do as a modifier mask, but a bare integer carries no key code.
    defaults.setInteger(4352, key);
    EXPECT_EQ(keyComboForKey(defaults, key), KeyCombo::clearKeyCombo());
    defaults.setObject(QVariantMap{{QStringLiteral("keycode"), 54}}, key);
    EXPECT_EQ(keyComboForKey(defaults, key), KeyCombo::clearKeyCombo());
}

} // namespace
