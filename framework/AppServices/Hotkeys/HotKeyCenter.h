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
        // Set by the centre; the backend calls it, on the main thread, once
        // per press of a registered combination.
        std::function<void(uint32_t id)> pressed;
    };
    // Tests only: replaces the system's registration. Every registered hot
    // key moves to the new backend; with none, the system's is chosen again
    // at the next registration.
    static void setBackendForTesting(std::unique_ptr<Backend> backend);

    // Whether this is a Wayland session without the desktop portal's global
    // shortcuts, where an X11 grab sees keys only while an X11 window has
    // the focus. Asks the session bus each time: one round trip of at most
    // two seconds.
    static bool hotKeysLocalOnly();

private:
    HotKeyCenter();
    struct Record;
    Backend &backend();
    void installBackend(std::unique_ptr<Backend> backend);
    bool registerHotKeyIfNeeded(Record *hk);
    void unregisterHotKeyIfNeeded(Record *hk);
    void hotKeyDown(uint32_t id);
    struct Private;
    std::unique_ptr<Private> d;
};
