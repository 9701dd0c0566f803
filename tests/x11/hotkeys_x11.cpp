// SPDX-License-Identifier: MIT
// Global hot keys against a real X server (scripts/run-under-x): the test is
// the X11 application, xdotool is the user's keyboard (by keycodes, so the
// layout does not matter), and xclient_keygrab is another application that
// holds a key of its own.
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

const QString kGrabber = QStringLiteral(MARVANE_HELPERS_DIR "/xclient_keygrab");
constexpr int kDeadlineMs = 5000;

// X11 keycodes of a PC keyboard.
constexpr int kSuper = 133, kShift = 50, kControl = 37, kAlt = 64;
constexpr int kC = 54, kB = 56, kX = 53;
constexpr int kNumLock = 77, kCapsLock = 66;

const QString kName = QStringLiteral("openWindowHotkey");
const KeyCombo kSuperShiftC(kC, cmdKey | shiftKey);

class Counter : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    KeyCombo last;
    Q_INVOKABLE void hit(const KeyCombo &combo)
    {
        ++calls;
        last = combo;
    }
};

QString keys(const std::vector<int> &codes)
{
    QStringList parts;
    for (int code : codes)
        parts << QString::number(code);
    return parts.join(QLatin1Char('+'));
}

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

bool xmodmap(const QStringList &expressions)
{
    QStringList args;
    for (const QString &e : expressions)
        args << QStringLiteral("-e") << e;
    return QProcess::execute(QStringLiteral("xmodmap"), args) == 0;
}

// Puts the test server's keymap back whatever a test did to it.
struct RestoreKeymap {
    ~RestoreKeymap() { QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); }
};

// The keyboard's modifier and lock bits as another client sees them.
uint16_t modifierState()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    uint16_t mask = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
            mask = reply->mask;
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return mask;
}

// Another client grabbing `keycode` with the X11 mask `mods`.
class OtherClient
{
public:
    ~OtherClient()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    // "ok", "taken", or empty when it gave no answer in time.
    QString grab(int keycode, uint16_t mods)
    {
        const QString result = dir_.filePath(QStringLiteral("result"));
        QFile::remove(result);
        process_.start(kGrabber, {result, QString::number(keycode), QString::number(mods)});
        if (!process_.waitForStarted(kDeadlineMs))
            return {};
        spinUntil([&] { return QFile::exists(result); }, kDeadlineMs);
        QFile f(result);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void quit()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

class HotKeysX11 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The test is the X11 application; under Wayland the portal would
        // be chosen instead.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        ensureQtApplication();
    }
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A second hot key that marks the end of what the keyboard sent:
        // X events arrive in order, so once it fired every earlier press
        // has been seen.
        ASSERT_TRUE(center->addHotKey(QStringLiteral("barrier"),
                                      KeyCombo(kB, controlKey | optionKey), &barrier, "hit"));
    }
    void TearDown() override
    {
        for (const QString &name : center->allNames())
            center->removeHotKey(name);
    }

    bool press(const std::vector<int> &codes)
    {
        return xdotool({QStringLiteral("key"), keys(codes)});
    }
    // Waits until every key sent so far has been delivered.
    void drain()
    {
        const int before = barrier.calls;
        ASSERT_TRUE(press({kControl, kAlt, kB}));
        ASSERT_TRUE(spinUntil([&] { return barrier.calls > before; }, kDeadlineMs));
    }
    bool firesOnce(Counter &counter, const std::vector<int> &codes)
    {
        const int before = counter.calls;
        if (!press(codes) || !spinUntil([&] { return counter.calls > before; }, kDeadlineMs))
            return false;
        drain();
        return counter.calls == before + 1;
    }
    // After a keymap change the grabs follow once the toolkit has seen it:
    // pressed again until one press fires, within the deadline.
    bool firesSoon(Counter &counter, const std::vector<int> &codes)
    {
        const int before = counter.calls;
        const QDeadlineTimer deadline(kDeadlineMs);
        while (!deadline.hasExpired()) {
            if (!press(codes))
                return false;
            if (spinUntil([&] { return counter.calls > before; }, 200))
                return true;
        }
        return false;
    }

    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    Counter target, barrier;
};

TEST_F(HotKeysX11, APressFiresOnceAndSoDoesAHeldKey)
{
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    EXPECT_TRUE(firesOnce(target, {kSuper, kShift, kC}));
    EXPECT_EQ(target.last, kSuperShiftC);

    // Held long enough for the server's auto-repeat to start.
    const QString combo = keys({kSuper, kShift, kC});
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), combo, QStringLiteral("sleep"),
                         QStringLiteral("1.5"), QStringLiteral("keyup"), combo}));
    ASSERT_TRUE(spinUntil([&] { return target.calls == 2; }, kDeadlineMs));
    drain();
    EXPECT_EQ(target.calls, 2);
}

TEST_F(HotKeysX11, ItFiresWhateverLockIsOn)
{
    struct Case {
        const char *name;
        int key;
        uint16_t mask;
    };
    const Case cases[] = {
        {"Num Lock", kNumLock, XCB_MOD_MASK_2},
        {"Caps Lock", kCapsLock, XCB_MOD_MASK_LOCK},
    };
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(press({c.key}));
        ASSERT_TRUE(spinUntil([&] { return (modifierState() & c.mask) != 0; }, kDeadlineMs));
        EXPECT_TRUE(firesOnce(target, {kSuper, kShift, kC}));
        ASSERT_TRUE(press({c.key}));
        ASSERT_TRUE(spinUntil([&] { return (modifierState() & c.mask) == 0; }, kDeadlineMs));
    }
}

TEST_F(HotKeysX11, ACombinationAnotherClientHoldsAnswersNoAndTheRestWorks)
{
    OtherClient other;
    ASSERT_EQ(other.grab(kC, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), QStringLiteral("ok"));
    Counter refused;
    EXPECT_FALSE(center->addHotKey(QStringLiteral("taken"), KeyCombo(kC, controlKey | optionKey),
                                   &refused, "hit"));
    EXPECT_TRUE(center->allNames().contains(QStringLiteral("taken")));

    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    EXPECT_TRUE(firesOnce(target, {kSuper, kShift, kC}));
    ASSERT_TRUE(press({kControl, kAlt, kC}));
    drain();
    EXPECT_EQ(refused.calls, 0);
    EXPECT_EQ(target.calls, 1);
}

TEST_F(HotKeysX11, ARemovedHotKeyIsFreeForOtherClients)
{
    const uint16_t superShift = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(kX, cmdKey | shiftKey), &target, "hit"));
    {
        OtherClient other;
        EXPECT_EQ(other.grab(kX, superShift), QStringLiteral("taken"));
    }
    center->removeHotKey(kName);
    OtherClient other;
    EXPECT_EQ(other.grab(kX, superShift), QStringLiteral("ok"));
    other.quit();
}

TEST_F(HotKeysX11, ItStillFiresAfterTheKeymapChanges)
{
    ASSERT_TRUE(center->addHotKey(kName, kSuperShiftC, &target, "hit"));
    RestoreKeymap restore;
    for (const char *layout : {"de", "us"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QLatin1String(layout)}), 0);
        EXPECT_TRUE(firesOnce(target, {kSuper, kShift, kC}));
    }
}

TEST_F(HotKeysX11, AStoredKeyWithoutSuperAltOrCtrlGrabsNothing)
{
    struct Case {
        const char *stored;
        uint16_t x11Mods; // what such a grab would hold the key with
    };
    const Case cases[] = {
        {"KeyCombo:54:1", 0},
        {"KeyCombo:54:1024", 0},
        {"KeyCombo:54:65536", 0},
        {"KeyCombo:54:0", 0},
        {"KeyCombo:54:513", XCB_MOD_MASK_SHIFT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const std::optional<KeyCombo> combo = KeyCombo::initWithCoder(QByteArray(c.stored));
        ASSERT_TRUE(combo);
        EXPECT_TRUE(center->addHotKey(kName, *combo, &target, "hit"));
        // The key is free for another client: nothing of ours holds it.
        OtherClient other;
        EXPECT_EQ(other.grab(kC, c.x11Mods), QStringLiteral("ok"));
        other.quit();
        center->removeHotKey(kName);
    }
}

TEST_F(HotKeysX11, SuperAndAltAreWhereTheKeymapPutsThem)
{
    struct Case {
        const char *name;
        QStringList move;
        KeyCombo combo;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"Super on Mod3",
         {QStringLiteral("remove mod4 = Super_L Super_R"),
          QStringLiteral("add mod3 = Super_L Super_R")},
         kSuperShiftC,
         {kSuper, kShift, kC}},
        {"Alt on Mod5",
         {QStringLiteral("remove mod1 = Alt_L Alt_R Meta_L"),
          QStringLiteral("add mod5 = Alt_L Alt_R Meta_L")},
         KeyCombo(kX, optionKey | shiftKey),
         {kAlt, kShift, kX}},
    };
    RestoreKeymap restore;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Registered before the move, so the grab has to follow it; the
        // barrier's Alt moves with it too.
        ASSERT_TRUE(center->addHotKey(kName, c.combo, &target, "hit"));
        ASSERT_TRUE(xmodmap(c.move));
        EXPECT_TRUE(firesSoon(target, c.keys));
        drain();

        // Registered after it.
        center->removeHotKey(kName);
        const int before = target.calls;
        ASSERT_TRUE(center->addHotKey(kName, c.combo, &target, "hit"));
        EXPECT_TRUE(firesOnce(target, c.keys));
        EXPECT_EQ(target.calls, before + 1);

        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
        EXPECT_TRUE(firesSoon(target, c.keys));
        drain();
        center->removeHotKey(kName);
    }
}

} // namespace

#include "hotkeys_x11.moc"
