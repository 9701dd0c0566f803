// SPDX-License-Identifier: MIT
#include "support/FakePortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

// Exports a portal object tree on a bus and answers its calls from a thread of the object's own.
// start() must run before a client calls; handleMessage() then records what was sent, answers with
// a request path and sends the Response signal on that path. The object moves itself to thread_
// when built, so QtDBus delivers calls there even while the test's thread blocks. The mutex guards
// the records, which the accessors hand out as copies. activate() uses the last session, so a
// CreateSession must have succeeded before it.
FakePortal::FakePortal(const QDBusConnection &bus, Mode mode) : bus_(bus), mode_(mode)
{
    thread_.start();
    moveToThread(&thread_);
}

// The name and the object go first, so no new call is routed here; then the loop ends and is
// joined, because destroying a QThread that still runs aborts the program.
FakePortal::~FakePortal()
{
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
    thread_.quit();
    thread_.wait();
}

bool FakePortal::start()
{
    // SubPath also routes calls on paths below kPath here, which is how a session's Close arrives.
    // The name is claimed last, so a client that sees the service appear finds the object in
    // place.
    return bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath) &&
           bus_.registerService(kService);
}

void FakePortal::activate(const QString &id)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
    // The C++ types fix the signal's signature as object path, string, 64-bit unsigned and map; a
    // plain QString for the session would change it.
    signal << QVariant::fromValue(QDBusObjectPath(session())) << id << qulonglong(1234)
           << QVariantMap();
    bus_.send(signal);
}

GlobalShortcutsPortal::Shortcut FakePortal::lastShortcut(const QString &id) const
{
    // binds() copies under the lock, so the search need not hold it. An id named only in an
    // earlier call is not found.
    const QList<Bind> all = binds();
    if (!all.isEmpty()) {
        for (const auto &s : all.last().shortcuts)
            if (s.id == id)
                return s;
    }
    return {};
}

bool FakePortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString member = message.member();
    if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }
    if (message.interface() == QStringLiteral("org.freedesktop.portal.Session") &&
        member == QStringLiteral("Close")) {
        QMutexLocker lock(&mutex_);
        closed_.append(message.path());
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() != kShortcuts || message.path() != kPath)
        return false;
    const QList<QVariant> args = message.arguments();
    QString sender = message.service();
    // A unique bus name becomes a path element: ":1.42" turns into "1_42", and a handle token "t1"
    // then gives a request path ending in "/1_42/t1".
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QVariantMap options;
    QVariantMap results;
    uint code = 0;
    QMutexLocker lock(&mutex_);
    if (member == QStringLiteral("CreateSession") && args.size() == 1) {
        options = qdbus_cast<QVariantMap>(args[0]);
        sessionOptions_ = options;
        if (mode_ == Mode::GivesNoSession) {
            code = 2;
        } else {
            session_ =
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            sessions_.append(session_);
            results.insert(QStringLiteral("session_handle"), session_);
            held_.clear();
            if (mode_ == Mode::BindsFromCreateSession)
                held_ = qdbus_cast<QList<GlobalShortcutsPortal::Shortcut>>(
                    options.value(QStringLiteral("shortcuts")));
        }
    } else if (member == QStringLiteral("BindShortcuts") && args.size() == 4) {
        Bind bind;
        bind.session = args[0].value<QDBusObjectPath>().path();
        bind.shortcuts = qdbus_cast<QList<GlobalShortcutsPortal::Shortcut>>(args[1]);
        bind.parentWindow = args[2].toString();
        binds_.append(bind);
        options = qdbus_cast<QVariantMap>(args[3]);
        if (mode_ == Mode::BindsFromBindShortcuts)
            held_ = bind.shortcuts;
        // The answer names what the desktop holds, as the portal does.
        QList<GlobalShortcutsPortal::Shortcut> answered;
        // held_ is what the mode accepted, so with BindsFromCreateSession the answer ignores this
        // call's list. Each s is a copy, which leaves the stored properties as they were.
        for (GlobalShortcutsPortal::Shortcut s : std::as_const(held_)) {
            s.properties = {
                {QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                {QStringLiteral("trigger_description"),
                 s.properties.value(QStringLiteral("preferred_trigger"))}};
            answered.append(s);
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(answered));
    } else {
        return false;
    }
    // The records are complete before the client hears anything, so a test that waits for the
    // answer can read them.
    lock.unlock();
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response = QDBusMessage::createSignal(
        request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    connection.send(response);
    return true;
}
