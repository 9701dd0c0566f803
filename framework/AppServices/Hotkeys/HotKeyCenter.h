// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/KeyCombo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// System-wide hot keys: named key combinations that reach Marvane whatever
// application is in front. When the user presses one, the centre calls the
// hot key's action (a method name) on its target with the combination as
// the one argument (`Q_INVOKABLE void action(const KeyCombo &)`). One shared
// centre per process, on the main thread.
class HotKeyCenter : public QObject
{
    Q_OBJECT
public:
    static HotKeyCenter *sharedCenter();
    ~HotKeyCenter() override;

    // Adds or replaces the hot key `name` and registers it. NO only when
    // the system refused the registration (another application holds the
    // combination); an invalid combination is kept but never registered.
    bool addHotKey(const QString &name, const KeyCombo &combo, QObject *target, const char *action);
    void removeHotKey(const QString &name);
    QStringList allNames() const;
    // The combination registered under `name`; nothing for an unknown name.
    std::optional<KeyCombo> keyComboForName(const QString &name) const;
    // Whether the hot key `name` stays unregistered because the system has
    // no way to take its key at all (the desktop portal names keys by what
    // the layout puts on them), rather than because another application
    // holds the combination.
    bool systemCannotTake(const QString &name) const;
    // Switches every hot key on or off (the key combination panel switches
    // them off while it captures).
    void setEnabled(bool enabled);
    bool enabled() const;

    // How the system takes the hot keys, for telling the user.
    enum class Registration {
        None,                // nothing can take a key here
        X11Grab,             // an X11 grab in an X11 session: global
        X11GrabWhileFocused, // an X11 grab under Wayland: only while an X11 window has the focus
        Portal,              // the desktop portal's global shortcuts
        GnomeShortcut,       // a custom keybinding in GNOME's settings
    };
    // The backend's; chooses it when none is chosen yet (a round trip on
    // the session bus).
    Registration registration();
    // What the desktop shows for the hot key `name` in its own shortcut
    // settings, and the command it runs where it binds keys to commands
    // (GNOME's custom keybindings) rather than telling Marvane. Takes effect
    // at the next registration of `name`; set it before addHotKey.
    void setSystemAction(const QString &name, const QString &description,
                         const QStringList &command);

    // What registers combinations with the system: X11 key grabs, the
    // desktop portal's global shortcuts, or nothing in a session that has
    // neither. Chosen at the first registration.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        // False when the system refused the combination. `id` is nonzero
        // and unique among the live registrations.
        virtual bool registerHotKey(uint32_t id, const QString &name, const KeyCombo &combo) = 0;
        // False when no registration of this combination can ever succeed
        // here; registerHotKey is then not called.
        virtual bool takesKey(const KeyCombo &) { return true; }
        virtual void unregisterHotKey(uint32_t id) = 0;
        virtual Registration registration() const = 0;
        // Called before registerHotKey with what setSystemAction gave for
        // `name` (empty when nothing was given).
        virtual void describe(const QString & /*name*/, const QString & /*description*/,
                              const QStringList & /*command*/)
        {
        }
        // Set by the centre; the backend calls it, on the main thread, once
        // per press of a registered combination.
        std::function<void(uint32_t id)> pressed;
        // Set by the centre; the backend calls it, on the main thread, when
        // it turns out it cannot take keys after all (a portal without a
        // back end). The centre then moves every hot key to the X11 grab,
        // after the current event.
        std::function<void(const QString &reason)> failed;
    };
    // Tests only: replaces the system's registration. Every registered hot
    // key moves to the new backend; with none, the system's is chosen again
    // at the next registration.
    static void setBackendForTesting(std::unique_ptr<Backend> backend);

    // Whether this is a Wayland session without the desktop portal's global
    // shortcuts or GNOME's custom keybindings, where an X11 grab sees keys
    // only while an X11 window has the focus. Asks the session bus each
    // time: one round trip of at most two seconds.
    static bool hotKeysLocalOnly();

signals:
    // registration() changed: the system's way failed and another took over.
    void registrationChanged();

private:
    HotKeyCenter();
    struct Record;
    Backend &backend();
    void installBackend(std::unique_ptr<Backend> backend);
    void backendFailed(const QString &reason);
    void connectBackend();
    bool registerHotKeyIfNeeded(Record *hk);
    void unregisterHotKeyIfNeeded(Record *hk);
    void hotKeyDown(uint32_t id);
    struct Private;
    std::unique_ptr<Private> d;
};
