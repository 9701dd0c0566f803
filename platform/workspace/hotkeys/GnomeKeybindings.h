// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Global keys the way GNOME offers them to applications without a
// GlobalShortcuts portal (GNOME 43): custom keybindings in GNOME's own
// settings (org.gnome.settings-daemon.plugins.media-keys
// custom-keybindings), each running a command when its key is pressed.
//
// Only entries of ours are ever written or removed: an entry is ours when
// it lies at one of our paths (".../custom-keybindings/<owner>_<id>/",
// "<owner>_<id>_2/" ...) and runs our command, or is empty there. The
// user's other custom keybindings, and their order, are kept. Every call
// writes through GSettings' default back end (dconf on a desktop) and
// waits until the writes are out. Main thread only.
class GnomeKeybindings
{
public:
    static const char kListSchema[];  // org.gnome.settings-daemon.plugins.media-keys
    static const char kEntrySchema[]; // ...media-keys.custom-keybinding
    static const char kListPath[];    // /org/gnome/settings-daemon/plugins/media-keys/

    // Whether GNOME's settings schemas for custom keybindings are installed.
    static bool available();
    // Whether this is a GNOME session under Wayland: XDG_CURRENT_DESKTOP
    // names GNOME, and XDG_SESSION_TYPE says wayland or WAYLAND_DISPLAY is
    // set. Under X11 GNOME an X11 grab is global already.
    static bool gnomeWaylandSession();
    // The key in GNOME's accelerator form ("<Super><Shift>c",
    // "<Control><Alt>space") for an X11 keycode and the stored modifier
    // masks (0x100 Command, 0x200 Shift, 0x800 Option, 0x1000 Control),
    // the key named by what the current layout puts on it. Empty when the
    // layout has nothing there, or without Command, Option or Control.
    static QString binding(int keyCode, int32_t modifiers);
    // `command` as one line GNOME splits back into the same words.
    static QString commandLine(const QStringList &command);

    explicit GnomeKeybindings(const QString &owner = QStringLiteral("marvane"));

    // Adds our entry `id` (a path element: letters, digits, '_'), or changes
    // it, to run `command` on `binding`, shown as `name` in GNOME's keyboard
    // settings. False, with a reason in `error`, when the schemas are
    // missing or every path of ours holds an entry that is not ours.
    bool set(const QString &id, const QString &name, const QString &binding,
             const QStringList &command, QString *error = nullptr);
    // Removes our entries for `id`; one at our path that runs something
    // else stays. Nothing happens when there is none.
    void remove(const QString &id, const QStringList &command);
    // The path of our entry for `id` in the list; empty when none is listed.
    QString pathOf(const QString &id, const QStringList &command) const;

private:
    // Our n-th path for `id`, from 1.
    QString candidate(const QString &id, int n) const;
    QString owner_;
};
