// SPDX-License-Identifier: MIT
// Marvane inside a headless GNOME Shell of the test's own (mutter with
// XWayland, GNOME's top bar, dynamic workspaces): the cases every desktop
// runs, and the hot key pressed on the keyboard mutter is given.
#include "support/DesktopE2E.h"

#include <QDBusConnectionInterface>
#include <QRegularExpression>

const DesktopSession::Desktop kDesktop = DesktopSession::Desktop::Gnome;

namespace {

// Keysyms, as mutter's remote desktop takes them.
constexpr quint32 kSuperL = 0xffeb, kShiftL = 0xffe1, kC = 0x0063, kX = 0x0078;

const char kMediaKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
const char kCustom[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

// GNOME has no global shortcuts portal; its own custom keybindings (run by
// the settings daemon's media-keys plugin, stored through dconf) make the
// key global. Marvane writes one that runs `marvane toggle`; the keys are
// pressed on mutter's keyboard while a native window has the focus, where
// no X11 grab sees them. Rebinding the entry in GNOME's settings moves the
// key: so it is GNOME's keybinding that toggles, not a grab of Marvane's.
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
    const auto gsettings = [&](const QStringList &args) {
        return QString::fromUtf8(desktop.run(QStringLiteral("gsettings"), args).out).trimmed();
    };

    session.showWindowAtStart = false;
    session.defaults.insert(QStringLiteral("openWindowHotkeyEnabled"), true);
    session.defaults.insert(QStringLiteral("openWindowHotkey"), QByteArray("KeyCombo:54:768"));
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    ASSERT_TRUE(session.waitForWindow(false));

    // The entry GNOME's keyboard settings show: Marvane's key and command.
    QString path;
    ASSERT_TRUE(waitFor(
        [&] {
            const QString list = gsettings({QStringLiteral("get"), QString::fromLatin1(kMediaKeys),
                                            QStringLiteral("custom-keybindings")});
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("'(/[^']*/marvane_[^']*/)'")).match(list);
            path = m.captured(1);
            return m.hasMatch();
        },
        10000, 100))
        << "no custom keybinding of Marvane's\n"
        << session.standardError().constData();
    const QString entry = QString::fromLatin1(kCustom) + u':' + path;
    EXPECT_EQ(gsettings({QStringLiteral("get"), entry, QStringLiteral("binding")}),
              QStringLiteral("'<Super><Shift>c'"));
    const QString command = gsettings({QStringLiteral("get"), entry, QStringLiteral("command")});
    EXPECT_TRUE(command.contains(QLatin1String("toggle"))) << qPrintable(command);
    EXPECT_FALSE(gsettings({QStringLiteral("get"), entry, QStringLiteral("name")}).isEmpty());

    // A native window has the focus: an X11 grab would not see the keys.
    const pid_t editor = nativeEditor();
    ASSERT_TRUE(waitFor([&] { return session.row(editor).has_value(); }, 10000, 100));
    const auto press = [&](quint32 key, bool shown) {
        SCOPED_TRACE(shown ? "show" : "hide");
        // gsd-media-keys takes the key from mutter a moment after the
        // setting changed: pressed again until the window answers.
        bool toggled = false;
        for (int attempt = 0; attempt < 3 && !toggled; ++attempt) {
            ASSERT_TRUE(desktop.pressKeys({kSuperL, kShiftL, key})) << "mutter took no key press";
            toggled = session.waitForWindow(shown, 5000);
        }
        EXPECT_TRUE(toggled) << session.standardError().constData();
    };
    press(kC, true);
    press(kC, false);
    ASSERT_EQ(desktop
                  .run(QStringLiteral("gsettings"),
                       {QStringLiteral("set"), entry, QStringLiteral("binding"),
                        QStringLiteral("<Super><Shift>x")})
                  .exitCode,
              0);
    press(kX, true);
}

} // namespace
