// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/HotKeyCenter.h"

#include "foundation/NSLog.h"
#include "workspace/hotkeys/GlobalShortcutsPortal.h"
#include "workspace/hotkeys/GnomeKeybindings.h"
#include "workspace/hotkeys/X11KeyGrabs.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <QByteArray>
#include <QMetaObject>
#include <QTimer>

#include <source_location>

namespace {

// A programming error of the caller, written as the assertion handler
// writes one; the call is then refused instead of ending the process.
bool parameterHolds(bool holds, const char *method, const char *condition,
                    std::source_location where = std::source_location::current())
{
    if (!holds)
        NSLogString(QStringLiteral("*** Assertion failure in -[HotKeyCenter %1], "
                                   "AppServices/Hotkeys/HotKeyCenter:%2 "
                                   "Invalid parameter not satisfying: %3")
                        .arg(QLatin1String(method))
                        .arg(where.line())
                        .arg(QLatin1String(condition)));
    return holds;
}

class X11Backend : public HotKeyCenter::Backend
{
public:
    // `global`: an X11 session, where the grab sees every key; under
    // Wayland it sees keys only while an X11 window has the focus.
    explicit X11Backend(bool global) : global_(global)
    {
        QObject::connect(&grabs_, &X11KeyGrabs::pressed, &grabs_, [this](uint32_t id) {
            if (pressed)
                pressed(id);
        });
        // A new layout renames keys: the names shown for combinations are
        // read from the new keymap.
        QObject::connect(&grabs_, &X11KeyGrabs::mappingChanged, &grabs_,
                         [] { X11Keymap::invalidate(); });
    }
    bool registerHotKey(uint32_t id, const QString &, const KeyCombo &combo) override
    {
        return grabs_.grab(id, combo.keyCode(), combo.rawModifiers());
    }
    void unregisterHotKey(uint32_t id) override { grabs_.ungrab(id); }
    HotKeyCenter::Registration registration() const override
    {
        return global_ ? HotKeyCenter::Registration::X11Grab
                       : HotKeyCenter::Registration::X11GrabWhileFocused;
    }

private:
    X11KeyGrabs grabs_;
    bool global_;
};

class PortalBackend : public HotKeyCenter::Backend
{
public:
    PortalBackend()
    {
        QObject::connect(&portal_, &GlobalShortcutsPortal::activated, &portal_,
                         [this](const QString &name) {
                             const auto it = ids_.constFind(name);
                             if (it != ids_.constEnd() && pressed)
                                 pressed(*it);
                         });
        QObject::connect(&portal_, &GlobalShortcutsPortal::failed, &portal_,
                         [this](const QString &reason) {
                             if (failed)
                                 failed(reason);
                         });
    }
    HotKeyCenter::Registration registration() const override
    {
        return HotKeyCenter::Registration::Portal;
    }
    void describe(const QString &name, const QString &description, const QStringList &) override
    {
        descriptions_.insert(name, description);
    }
    // The portal answers later (it may ask the user first), so a sent
    // request counts as registered; a refusal shows in the log only.
    bool takesKey(const KeyCombo &combo) override
    {
        return !GlobalShortcutsPortal::trigger(combo.keyCode(), combo.rawModifiers()).isEmpty();
    }
    bool registerHotKey(uint32_t id, const QString &name, const KeyCombo &combo) override
    {
        const QString trigger =
            GlobalShortcutsPortal::trigger(combo.keyCode(), combo.rawModifiers());
        // The desktop shows the description in its shortcut settings.
        const QString description = descriptions_.value(name);
        if (!portal_.bind(name, description.isEmpty() ? name : description, trigger))
            return false;
        ids_.insert(name, id);
        return true;
    }
    void unregisterHotKey(uint32_t id) override
    {
        const QString name = ids_.key(id);
        if (name.isEmpty())
            return;
        ids_.remove(name);
        portal_.unbind(name);
    }

private:
    GlobalShortcutsPortal portal_;
    QHash<QString, uint32_t> ids_;
    QHash<QString, QString> descriptions_;
};

// GNOME without the portal: a custom keybinding in GNOME's settings runs
// the hot key's command, so presses never come back here.
class GnomeBackend : public HotKeyCenter::Backend
{
public:
    HotKeyCenter::Registration registration() const override
    {
        return HotKeyCenter::Registration::GnomeShortcut;
    }
    void describe(const QString &name, const QString &description,
                  const QStringList &command) override
    {
        actions_.insert(name, {description, command});
    }
    bool takesKey(const KeyCombo &combo) override
    {
        return !GnomeKeybindings::binding(combo.keyCode(), combo.rawModifiers()).isEmpty();
    }
    bool registerHotKey(uint32_t id, const QString &name, const KeyCombo &combo) override
    {
        const Action action = actions_.value(name);
        if (action.command.isEmpty()) {
            NSLogString(QStringLiteral("the hot key %1 has no command for a GNOME keyboard "
                                       "shortcut")
                            .arg(name));
            return false;
        }
        QString error;
        if (!keybindings_.set(name, action.description.isEmpty() ? name : action.description,
                              GnomeKeybindings::binding(combo.keyCode(), combo.rawModifiers()),
                              action.command, &error)) {
            NSLogString(QStringLiteral("the hot key %1 is not a GNOME keyboard shortcut: %2")
                            .arg(name, error));
            return false;
        }
        names_.insert(id, name);
        return true;
    }
    void unregisterHotKey(uint32_t id) override
    {
        const QString name = names_.take(id);
        if (!name.isEmpty())
            keybindings_.remove(name, actions_.value(name).command);
    }

private:
    struct Action {
        QString description;
        QStringList command;
    };
    GnomeKeybindings keybindings_;
    QHash<QString, Action> actions_;
    QHash<uint32_t, QString> names_;
};

// Neither X11 nor the portal: nothing can be global, and the user reads why.
class UnavailableBackend : public HotKeyCenter::Backend
{
public:
    bool registerHotKey(uint32_t, const QString &, const KeyCombo &) override
    {
        if (!told_)
            NSLog("the hot key cannot be global in this session (no GlobalShortcuts portal)");
        told_ = true;
        return false;
    }
    void unregisterHotKey(uint32_t) override {}
    HotKeyCenter::Registration registration() const override
    {
        return HotKeyCenter::Registration::None;
    }

private:
    bool told_ = false;
};

std::unique_ptr<HotKeyCenter::Backend> systemBackend()
{
    // Under Wayland an X11 grab sees keys only while an X11 window has the
    // focus; the portal reaches every application. The portal is asked at
    // most once: it costs a round trip.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // GNOME's own way works on every GNOME release and asks the user
        // nothing; GNOME 43 has no portal for it at all.
        if (GnomeKeybindings::gnomeWaylandSession() && GnomeKeybindings::available()) {
            NSLog("the hot keys are global through GNOME keyboard shortcuts");
            return std::make_unique<GnomeBackend>();
        }
        if (GlobalShortcutsPortal::available()) {
            NSLog("the hot keys are global through the desktop's GlobalShortcuts portal");
            return std::make_unique<PortalBackend>();
        }
        if (X11KeyGrabs::available()) {
            NSLog("the hot key cannot be global in this session (no GlobalShortcuts portal): "
                  "it works only while an X11 window has the focus");
            return std::make_unique<X11Backend>(false);
        }
        return std::make_unique<UnavailableBackend>();
    }
    if (X11KeyGrabs::available())
        return std::make_unique<X11Backend>(true);
    if (GlobalShortcutsPortal::available())
        return std::make_unique<PortalBackend>();
    return std::make_unique<UnavailableBackend>();
}

HotKeyCenter *sharedHKCenter = nullptr;

} // namespace

struct HotKeyCenter::Record {
    bool registered = false;
    bool cannotTake = false; // the backend has no way to take its key
    QString name;
    uint32_t id = 0; // handed to the backend; presses come back with it
    KeyCombo combo;
    QPointer<QObject> target;
    QByteArray action;
};

struct HotKeyCenter::Private {
    bool enabled = true;
    QHash<QString, std::shared_ptr<Record>> hotKeys;
    std::unique_ptr<Backend> backend;
    uint32_t lastId = 0;
    struct Action {
        QString description;
        QStringList command;
    };
    QHash<QString, Action> actions;
};

HotKeyCenter::HotKeyCenter() : d(std::make_unique<Private>()) {}

HotKeyCenter::~HotKeyCenter() = default;

HotKeyCenter *HotKeyCenter::sharedCenter()
{
    // Never released: hot keys live as long as the process.
    if (!sharedHKCenter)
        sharedHKCenter = new HotKeyCenter;
    return sharedHKCenter;
}

void HotKeyCenter::setBackendForTesting(std::unique_ptr<Backend> backend)
{
    sharedCenter()->installBackend(std::move(backend));
}

bool HotKeyCenter::hotKeysLocalOnly()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    if (GnomeKeybindings::gnomeWaylandSession() && GnomeKeybindings::available())
        return false;
    return !GlobalShortcutsPortal::available();
}

HotKeyCenter::Registration HotKeyCenter::registration()
{
    return backend().registration();
}

void HotKeyCenter::setSystemAction(const QString &name, const QString &description,
                                   const QStringList &command)
{
    d->actions.insert(name, {description, command});
}

void HotKeyCenter::backendFailed(const QString &reason)
{
    // Said once: the X11 grab that takes over never fails this way.
    NSLogString(QStringLiteral("the hot key falls back to an X11 grab (%1): it works only "
                               "while an X11 window has the focus")
                    .arg(reason));
    installBackend(X11KeyGrabs::available() ? std::unique_ptr<Backend>(new X11Backend(false))
                                            : std::make_unique<UnavailableBackend>());
    emit registrationChanged();
}

void HotKeyCenter::installBackend(std::unique_ptr<Backend> backend)
{
    for (const auto &hk : std::as_const(d->hotKeys))
        unregisterHotKeyIfNeeded(hk.get());
    d->backend = std::move(backend);
    if (d->backend)
        connectBackend();
    for (const auto &hk : std::as_const(d->hotKeys))
        registerHotKeyIfNeeded(hk.get());
}

void HotKeyCenter::connectBackend()
{
    Backend *b = d->backend.get();
    b->pressed = [this](uint32_t id) { hotKeyDown(id); };
    // Later, not inside the backend's own call; ignored once that backend
    // is gone.
    b->failed = [this, b](const QString &reason) {
        QTimer::singleShot(0, this, [this, b, reason] {
            if (d->backend.get() == b)
                backendFailed(reason);
        });
    };
}

HotKeyCenter::Backend &HotKeyCenter::backend()
{
    if (!d->backend) {
        d->backend = systemBackend();
        connectBackend();
    }
    return *d->backend;
}

bool HotKeyCenter::addHotKey(const QString &name, const KeyCombo &combo, QObject *target,
                             const char *action)
{
    static const char kMethod[] = "addHotKey:combo:target:action:";
    if (!parameterHolds(!name.isEmpty(), kMethod, "name != nil") ||
        !parameterHolds(target != nullptr, kMethod, "target != nil") ||
        !parameterHolds(action != nullptr && *action, kMethod, "action != nil"))
        return false;

    removeHotKey(name);
    auto hk = std::make_shared<Record>();
    hk->name = name;
    hk->combo = combo;
    hk->target = target;
    hk->action = action;
    // Nonzero and unique among the live records: it wraps only after four
    // thousand million additions, and 0 is skipped.
    if (++d->lastId == 0)
        ++d->lastId;
    hk->id = d->lastId;
    d->hotKeys.insert(name, hk);
    // Said once here, not at every re-registration of setEnabled.
    if (combo.keyCode() >= 0 && !combo.isValid())
        NSLogString(QStringLiteral("the hot key %1 (%2) is not registered: it holds none of "
                                   "Super, Alt or Ctrl")
                        .arg(name, QString::fromLatin1(combo.encodeWithCoder())));
    const bool registered = registerHotKeyIfNeeded(hk.get());
    if (hk->cannotTake)
        NSLogString(QStringLiteral("the hot key %1 (%2): the desktop's global shortcuts "
                                   "cannot take this key")
                        .arg(name, combo.userDisplayRep()));
    return registered;
}

void HotKeyCenter::removeHotKey(const QString &name)
{
    const auto it = d->hotKeys.find(name);
    if (it == d->hotKeys.end())
        return;
    const std::shared_ptr<Record> hk = *it;
    unregisterHotKeyIfNeeded(hk.get());
    d->hotKeys.erase(it);
}

QStringList HotKeyCenter::allNames() const
{
    return d->hotKeys.keys();
}

std::optional<KeyCombo> HotKeyCenter::keyComboForName(const QString &name) const
{
    const auto it = d->hotKeys.constFind(name);
    if (it == d->hotKeys.constEnd())
        return std::nullopt;
    return (*it)->combo;
}

bool HotKeyCenter::systemCannotTake(const QString &name) const
{
    const auto it = d->hotKeys.constFind(name);
    return it != d->hotKeys.constEnd() && (*it)->cannotTake;
}

void HotKeyCenter::setEnabled(bool enabled)
{
    if (enabled) {
        d->enabled = true;
        for (const auto &hk : std::as_const(d->hotKeys))
            registerHotKeyIfNeeded(hk.get());
    } else {
        for (const auto &hk : std::as_const(d->hotKeys))
            unregisterHotKeyIfNeeded(hk.get());
        d->enabled = false;
    }
}

bool HotKeyCenter::enabled() const
{
    return d->enabled;
}

bool HotKeyCenter::registerHotKeyIfNeeded(Record *hk)
{
    if (!parameterHolds(hk != nullptr, "_registerHotKeyIfNeeded:", "hk != nil"))
        return false;
    if (!d->enabled || hk->registered || !hk->combo.isValid())
        return true;
    hk->cannotTake = !backend().takesKey(hk->combo);
    if (hk->cannotTake)
        return false;
    const auto action = d->actions.constFind(hk->name);
    if (action != d->actions.constEnd())
        backend().describe(hk->name, action->description, action->command);
    hk->registered = backend().registerHotKey(hk->id, hk->name, hk->combo);
    return hk->registered;
}

void HotKeyCenter::unregisterHotKeyIfNeeded(Record *hk)
{
    if (!parameterHolds(hk != nullptr, "_unregisterHotKeyIfNeeded:", "hk != nil"))
        return;
    if (!hk->registered)
        return;
    backend().unregisterHotKey(hk->id);
    hk->registered = false;
}

void HotKeyCenter::hotKeyDown(uint32_t id)
{
    std::shared_ptr<Record> hk;
    for (const auto &candidate : std::as_const(d->hotKeys)) {
        if (candidate->id == id) {
            hk = candidate;
            break;
        }
    }
    // Only a registered record fires: a press already queued when the key
    // was released from the system must not reach a removed hot key.
    if (!hk || !hk->registered || !hk->target)
        return;
    // The action may remove or replace this hot key: what it needs is
    // held here.
    const QPointer<QObject> target = hk->target;
    const QByteArray action = hk->action;
    const KeyCombo combo = hk->combo;
    if (!QMetaObject::invokeMethod(target.data(), action.constData(), Q_ARG(KeyCombo, combo)))
        NSLogString(QStringLiteral("HotKeyCenter: %1 has no action %2(KeyCombo)")
                        .arg(QLatin1String(target->metaObject()->className()),
                             QString::fromLatin1(action)));
}
