// SPDX-License-Identifier: MIT
// Hot keys in a Wayland session whose portal lists GlobalShortcuts but
// cannot serve it: the key falls back to an X11 grab (the X server of
// scripts/run-under-x stands for XWayland), and xdotool presses it.
#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "support/FakePortal.h"
#include "support/MarvaneSession.h"
#include "support/QtTestApp.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Checks that a hot key still works when a portal refuses it, from registration to a real key
// press. The test sets up the environment and a fake portal on a private session bus, then
// registers a key with HotKeyCenter. It spins the event loop until the center reports the X11
// grab, and only then lets xdotool press the key, which Counter tallies.
constexpr int kDeadlineMs = 5000;
const QString kName = QStringLiteral("openWindowHotkey");

class Counter : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void hit(const KeyCombo &) { ++calls; }
};

TEST(HotKeysWayland, APortalThatGivesNoSessionLeavesTheKeyToAnX11Grab)
{
    // The platform has to be chosen before the application object exists, because Qt reads this
    // variable when it is constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    ensureQtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    // Set only once Qt is already running on xcb, so it changes what later code finds in the
    // environment and not the platform plugin.
    qputenv("WAYLAND_DISPLAY", "marvane-test-no-compositor");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("GSETTINGS_BACKEND", "memory");
    FakePortal portal(bus.connection(), FakePortal::Mode::GivesNoSession);
    ASSERT_TRUE(portal.start());

    HotKeyCenter *center = HotKeyCenter::sharedCenter();
    Counter target;
    testing::internal::CaptureStderr();
    // Super+Shift+C by keycode.
    ASSERT_TRUE(center->addHotKey(kName, KeyCombo(54, cmdKey | shiftKey), &target, "hit"));
    const bool fellBack = spinUntil(
        [&] { return center->registration() == HotKeyCenter::Registration::X11GrabWhileFocused; },
        kDeadlineMs);
    // Collected before the assertion on fellBack, so that the capture has ended and its text is at
    // hand if the fallback never came.
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(fellBack) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("the hot key falls back to an X11 grab")), 1)
        << log.toStdString();

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("133+50+54")}),
              0);
    EXPECT_TRUE(spinUntil([&] { return target.calls == 1; }, kDeadlineMs)) << "the key is dead";
    center->removeHotKey(kName);
}

} // namespace

#include "hotkeys_wayland.moc"
