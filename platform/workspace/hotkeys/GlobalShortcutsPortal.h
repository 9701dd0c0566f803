// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <cstdint>

class QDBusMessage;

// Global shortcuts through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts), for Wayland sessions where an
// X11 grab sees keys only while an X11 window has the focus.
//
// Main thread only. The portal answers asynchronously (it may ask the user
// first): `bind` only sends the request; `activated` arrives later, from
// the main loop, once per activation of a bound shortcut.
class GlobalShortcutsPortal : public QObject
{
    Q_OBJECT
public:
    // One entry of BindShortcuts' list: (id, {description, preferred_trigger}).
    struct Shortcut {
        QString id;
        QVariantMap properties;
    };

    explicit GlobalShortcutsPortal(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                   QObject *parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Whether `bus` offers the portal's GlobalShortcuts interface; one round
    // trip of at most two seconds.
    static bool available(const QDBusConnection &bus = QDBusConnection::sessionBus());
    // The shortcut in the portal's trigger form ("LOGO+SHIFT+c",
    // "CTRL+ALT+space") for an X11 keycode and the stored modifier masks
    // (0x100 Command, 0x200 Shift, 0x800 Option, 0x1000 Control). The key
    // is named by the keysym the current layout puts on it (X11Keymap), so
    // the portal binds the key the user pressed. Empty when the layout has
    // no keysym there, or without Command, Option or Control.
    static QString trigger(int keyCode, int32_t modifiers);

    // Adds or replaces the shortcut `id` and asks the portal to bind every
    // shortcut of ours: in a new session, which is given them both in
    // CreateSession's options and in BindShortcuts, as back ends read one or
    // the other. The session's handle token is the same at every start.
    // False when the trigger is empty or the bus is not connected.
    bool bind(const QString &id, const QString &description, const QString &trigger);
    // Forgets `id`: its activations are no longer reported, and the portal
    // is told. The portal has no call that unbinds one shortcut: the others
    // are bound again without it in a new session, and once none is left
    // the session, which
    // holds the bindings, is closed (after the current event, so that a
    // replacement bound right after keeps the session).
    void unbind(const QString &id);

signals:
    void activated(const QString &id);
    // The portal lists the interface but cannot serve it: it made no
    // session, or answered a bind with an error (not the user's refusal).
    // `reason` is for the log.
    void failed(const QString &reason);

private slots:
    void response(uint code, const QVariantMap &results, const QDBusMessage &message);
    void portalActivated(const QDBusMessage &message);

private:
    QString nextToken();
    QString requestPath(const QString &token) const;
    void listenForResponse(const QString &path);
    void stopListening(const QString &path);
    void createSession();
    void renewSession();
    void bindAll();
    void closeIfUnused();
    void closeSession();

    QDBusConnection bus_;
    QHash<QString, Shortcut> shortcuts_;
    QString session_;
    QString sessionRequest_;
    bool creatingSession_ = false;
    bool closeQueued_ = false;
    // Request paths whose Response we listen for: each is a match rule on
    // the bus, dropped once its answer came.
    QSet<QString> listening_;
    int tokens_ = 0;
    // Counts changes to shortcuts_, so that a session created for an older
    // set is replaced.
    int generation_ = 0;
    int sessionGeneration_ = 0;
    // The session a renewal closed, while its successor is being created.
    QString replaced_;
};

Q_DECLARE_METATYPE(GlobalShortcutsPortal::Shortcut)

QDBusArgument &operator<<(QDBusArgument &argument, const GlobalShortcutsPortal::Shortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument,
                                GlobalShortcutsPortal::Shortcut &shortcut);
