// SPDX-License-Identifier: MIT
// Marvane inside a KWin of the test's own (virtual backend, XWayland, the
// desktop portal and its KDE back end beside it): the cases every desktop
// runs, and the hot key invoked through kglobalaccel, as its key press is.
#include "support/DesktopE2E.h"

#include <QDBusConnectionInterface>

const DesktopSession::Desktop kDesktop = DesktopSession::Desktop::Kde;

namespace {

QString portalBackend()
{
    for (const QString &dir :
         QDir(QStringLiteral("/usr/lib")).entryList({"*-linux-gnu*"}, QDir::Dirs)) {
        const QString path = QStringLiteral("/usr/lib/%1/libexec/xdg-desktop-portal-kde").arg(dir);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// The portal's GlobalShortcuts hands the key to kglobalaccel, which KWin
// runs. Fails until the shortcuts reach the portal's KDE back end.
TEST_F(DesktopE2E, TheHotKeyInvokedThroughTheDesktopsShortcutsTogglesTheWindow)
{
    QDBusConnection bus = desktop.bus().connection();
    const auto owned = [&](const char *name) {
        return bus.interface()->isServiceRegistered(QString::fromLatin1(name)).value();
    };
    ASSERT_GT(desktop.startService(portalBackend(), {}, {{"QT_QPA_PLATFORM", "wayland"}}), 0);
    ASSERT_TRUE(
        waitFor([&] { return owned("org.freedesktop.impl.portal.desktop.kde"); }, 20000, 50))
        << "xdg-desktop-portal-kde did not come up";
    ASSERT_GT(desktop.startService(QStringLiteral("/usr/libexec/xdg-desktop-portal")), 0);
    ASSERT_TRUE(waitFor([&] { return owned("org.freedesktop.portal.Desktop"); }, 20000, 50))
        << "xdg-desktop-portal did not come up";
    const QStringList before = desktop.shortcutComponents();

    session.showWindowAtStart = false;
    session.defaults.insert(QStringLiteral("openWindowHotkeyEnabled"), true);
    session.defaults.insert(QStringLiteral("openWindowHotkey"), QByteArray("KeyCombo:54:768"));
    const pid_t logo = client(QStringLiteral("xlogo"));
    startWith({logo});
    ASSERT_TRUE(session.waitForWindow(false));

    // Marvane's is the component that came with it.
    QString component;
    QStringList shortcuts;
    EXPECT_TRUE(waitFor(
        [&] {
            for (const QString &c : desktop.shortcutComponents())
                if (!before.contains(c) && !(shortcuts = desktop.shortcutsOf(c)).isEmpty())
                    component = c;
            return !component.isEmpty();
        },
        10000, 100))
        << "kglobalaccel got no shortcut of Marvane's; components: "
        << qPrintable(desktop.shortcutComponents().join(u' ')) << "\n"
        << session.standardError().constData();
    if (component.isEmpty())
        return;
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "show" : "hide");
        for (const QString &s : shortcuts)
            ASSERT_TRUE(desktop.invokeShortcut(component, s));
        EXPECT_TRUE(session.waitForWindow(shown, 5000)) << session.standardError().constData();
    }
}

} // namespace
