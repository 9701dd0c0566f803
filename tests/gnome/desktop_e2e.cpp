// SPDX-License-Identifier: MIT
// Marvane inside a headless GNOME Shell of the test's own (mutter with
// XWayland, GNOME's top bar, dynamic workspaces): the cases every desktop
// runs, and the hot key pressed on the keyboard mutter is given.
#include "support/DesktopE2E.h"

#include <QDBusConnectionInterface>

const DesktopSession::Desktop kDesktop = DesktopSession::Desktop::Gnome;

namespace {

// Keysyms, as mutter's remote desktop takes them.
constexpr quint32 kSuperL = 0xffeb, kShiftL = 0xffe1, kC = 0x0063;

// GNOME has no global shortcuts portal; its own custom keybindings (run by
// the settings daemon's media-keys plugin, stored through dconf) make the
// key global. Fails until Marvane registers one there.
TEST_F(DesktopE2E, TheHotKeyPressedOnTheKeyboardTogglesTheWindow)
{
    ASSERT_GT(desktop.startService(QStringLiteral("/usr/libexec/dconf-service")), 0);
    QDBusConnection bus = desktop.bus().connection();
    ASSERT_TRUE(waitFor(
        [&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("ca.desrt.dconf")).value();
        },
        10000, 50));
    ASSERT_GT(desktop.startService(QStringLiteral("/usr/libexec/gsd-media-keys")), 0);
    ASSERT_TRUE(waitFor(
        [&] {
            return bus.interface()
                ->isServiceRegistered(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys"))
                .value();
        },
        20000, 50))
        << "gsd-media-keys did not come up";

    session.showWindowAtStart = false;
    session.defaults.insert(QStringLiteral("openWindowHotkeyEnabled"), true);
    session.defaults.insert(QStringLiteral("openWindowHotkey"), QByteArray("KeyCombo:54:768"));
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    ASSERT_TRUE(session.waitForWindow(false));
    // A native window has the focus: an X11 grab would not see the keys.
    const pid_t editor = nativeEditor();
    ASSERT_TRUE(waitFor([&] { return session.row(editor).has_value(); }, 10000, 100));
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "show" : "hide");
        ASSERT_TRUE(desktop.pressKeys({kSuperL, kShiftL, kC})) << "mutter took no key press";
        EXPECT_TRUE(session.waitForWindow(shown, 5000)) << session.standardError().constData();
    }
}

} // namespace
