// SPDX-License-Identifier: MIT
#include "workspace/hotkeys/GlobalShortcutsPortal.h"

#include "workspace/WorkspaceLogging.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>
#include <QTimer>

namespace {

// Registers global shortcuts with the desktop portal over D-Bus and reports their activation.
// bind() and unbind() edit shortcuts_, and renewSession() replaces the session with one carrying
// the whole set. Answers arrive later in response(), which stores the session handle and calls
// bindAll(), or starts again if generation_ moved on meanwhile. creatingSession_ keeps a single
// creation in flight, and listening_ holds the request paths whose Response signal is connected.
// portalActivated() passes on activations for ids still in shortcuts_.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// The session's handle token. Some back ends (KDE's) name the component the
// user sees in the shortcut settings after it: it stays the same across
// starts, so the user's changes there are kept.
const QString kSessionToken = QStringLiteral("marvane");

constexpr int32_t kCommandMask = 0x100;
constexpr int32_t kShiftMask = 0x200;
constexpr int32_t kOptionMask = 0x800;
constexpr int32_t kControlMask = 0x1000;

// Takes a handle sent as an object path or as a plain string, so that either form can be compared
// with session_ as text.
QString handleText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// The field order here must match operator>> below, as the structure carries no field names.
QDBusArgument &operator<<(QDBusArgument &argument, const GlobalShortcutsPortal::Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument,
                                GlobalShortcutsPortal::Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

GlobalShortcutsPortal::GlobalShortcutsPortal(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus)
{
    // QtDBus can marshal these types only once they are registered, and both createSession() and
    // bindAll() send a list of them.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                 SLOT(portalActivated(QDBusMessage)));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    // closeSession() leaves the request of a session still being created connected, so the loop
    // after it drops that one too. It walks a copy because stopListening() removes from
    // listening_.
    closeSession();
    for (const QString &path : QSet<QString>(listening_))
        stopListening(path);
}

bool GlobalShortcutsPortal::available(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    // Blocks the caller for up to 2 seconds. Any regular reply counts as available; the version
    // itself is not examined.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString GlobalShortcutsPortal::trigger(int keyCode, int32_t modifiers)
{
    // Shift alone (0x200) is refused, as is a key without modifiers. 0x300 is command plus shift,
    // so a key named k gives "LOGO+SHIFT+k".
    if (keyCode < 0 || modifiers <= 0 || !(modifiers & (kCommandMask | kOptionMask | kControlMask)))
        return {};
    const QString key = X11Keymap::keysymName(uint32_t(keyCode));
    if (key.isEmpty())
        return {};
    QStringList parts;
    if (modifiers & kCommandMask)
        parts << QStringLiteral("LOGO");
    if (modifiers & kControlMask)
        parts << QStringLiteral("CTRL");
    if (modifiers & kOptionMask)
        parts << QStringLiteral("ALT");
    if (modifiers & kShiftMask)
        parts << QStringLiteral("SHIFT");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

// True means only that the request was accepted; a portal failure is reported later through
// failed(). Binding an id again replaces its description and trigger.
bool GlobalShortcutsPortal::bind(const QString &id, const QString &description,
                                 const QString &trigger)
{
    if (trigger.isEmpty() || id.isEmpty() || !bus_.isConnected())
        return false;
    Shortcut s;
    s.id = id;
    s.properties.insert(QStringLiteral("description"), description);
    s.properties.insert(QStringLiteral("preferred_trigger"), trigger);
    shortcuts_.insert(id, s);
    renewSession();
    return true;
}

void GlobalShortcutsPortal::unbind(const QString &id)
{
    if (!shortcuts_.remove(id))
        return;
    if (!shortcuts_.isEmpty()) {
        renewSession();
        return;
    }
    // The close waits for the event loop. If bind() runs before then, closeIfUnused() finds
    // shortcuts_ filled and leaves the session alone; closeQueued_ prevents a second timer.
    if (!closeQueued_) {
        closeQueued_ = true;
        QTimer::singleShot(0, this, &GlobalShortcutsPortal::closeIfUnused);
    }
}

void GlobalShortcutsPortal::renewSession()
{
    // A session takes its shortcuts once: KDE's back end reads them from
    // CreateSession only, and the portal lets BindShortcuts run once per
    // session. Any change is a new session holding every shortcut.
    ++generation_;
    // generation_ is raised before this test so that response() notices the change. If creation
    // began at 3 and two binds raise it to 5, a single renewal covers both.
    if (creatingSession_)
        return; // redone when the session being created arrives (response())
    // Until the new session arrives, the desktop may still report the
    // kept shortcuts on the old one.
    replaced_ = session_;
    // replaced_ has to be copied before this call, which clears session_.
    closeSession();
    createSession();
}

void GlobalShortcutsPortal::closeIfUnused()
{
    closeQueued_ = false;
    if (shortcuts_.isEmpty())
        closeSession();
}

void GlobalShortcutsPortal::closeSession()
{
    // Answers to binds in the closed session mean nothing now; a session
    // still being created is closed when it arrives (response()).
    for (const QString &path : QSet<QString>(listening_)) {
        // Without this exception the creation's answer would be lost, creatingSession_ would stay
        // true and no later session could be created.
        if (!(creatingSession_ && path == sessionRequest_))
            stopListening(path);
    }
    if (session_.isEmpty())
        return;
    // The answer to Close is not waited for; session_ is cleared even when the bus is gone.
    if (bus_.isConnected())
        bus_.call(
            QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")),
            QDBus::NoBlock);
    session_.clear();
}

QString GlobalShortcutsPortal::nextToken()
{
    // Unique per request: the portal scopes request paths by our bus name.
    return QStringLiteral("marvane_%1").arg(++tokens_);
}

QString GlobalShortcutsPortal::requestPath(const QString &token) const
{
    // The portal names its Request object after our unique name and the
    // token; listening there before the call cannot miss a fast Response.
    QString sender = bus_.baseService();
    // A unique name such as ":1.42" becomes "1_42", so token "marvane_3" gives a path ending in
    // "/request/1_42/marvane_3".
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void GlobalShortcutsPortal::listenForResponse(const QString &path)
{
    if (listening_.contains(path))
        return;
    // Recorded only if the connection succeeded, so listening_ names just what has to be
    // disconnected.
    if (bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                     SLOT(response(uint, QVariantMap, QDBusMessage))))
        listening_.insert(path);
}

void GlobalShortcutsPortal::stopListening(const QString &path)
{
    // A path that is not connected is ignored, so calling this twice for one request does no harm.
    if (listening_.remove(path))
        bus_.disconnect(kService, path, kRequest, QStringLiteral("Response"), this,
                        SLOT(response(uint, QVariantMap, QDBusMessage)));
}

void GlobalShortcutsPortal::createSession()
{
    if (creatingSession_)
        return;
    creatingSession_ = true;
    // Remembers which state of shortcuts_ this request carries; response() compares it with
    // generation_.
    sessionGeneration_ = generation_;
    const QString token = nextToken();
    sessionRequest_ = requestPath(token);
    listenForResponse(sessionRequest_);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), kSessionToken},
                        {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts_.values())}};
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // No Response will follow a failed call, so the flag is reset here to let a later bind()
        // try again. shortcuts_ is kept, and that attempt sends the full set.
        if (reply.isError()) {
            qCWarning(lcWorkspace)
                << "GlobalShortcuts CreateSession failed:" << reply.error().message();
            creatingSession_ = false;
            stopListening(sessionRequest_);
            emit failed(QStringLiteral("CreateSession failed: %1").arg(reply.error().message()));
            return;
        }
        // An older portal may answer with a Request path of its own.
        const QString path = reply.value().path();
        // response() recognises the creation's answer by this path, so sessionRequest_ must follow
        // the one the portal chose.
        if (path != sessionRequest_) {
            stopListening(sessionRequest_);
            sessionRequest_ = path;
            listenForResponse(path);
        }
    });
}

// Needs session_ to be set, so it runs only from response() once the handle has arrived and the
// shortcuts are unchanged.
void GlobalShortcutsPortal::bindAll()
{
    const QString token = nextToken();
    const QString request = requestPath(token);
    listenForResponse(request);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("BindShortcuts"));
    const QList<Shortcut> list = shortcuts_.values();
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(list) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                // Logged without emitting failed(): the session stays open, and a back end that
                // read the shortcuts from CreateSession can still report them.
                if (reply.isError()) {
                    qCWarning(lcWorkspace)
                        << "GlobalShortcuts BindShortcuts failed:" << reply.error().message();
                    stopListening(request);
                    return;
                }
                const QString path = reply.value().path();
                if (path != request) {
                    stopListening(request);
                    listenForResponse(path);
                }
            });
}

void GlobalShortcutsPortal::response(uint code, const QVariantMap &results,
                                     const QDBusMessage &message)
{
    // One answer per request.
    stopListening(message.path());
    // Both kinds of request end up here. Anything but the pending creation's path is treated as
    // the answer to a BindShortcuts call.
    if (message.path() != sessionRequest_ || !creatingSession_) {
        if (code == 0) {
            QStringList bound;
            for (const Shortcut &s :
                 qdbus_cast<QList<Shortcut>>(results.value(QStringLiteral("shortcuts"))))
                bound << s.id + QLatin1Char('=') +
                             s.properties.value(QStringLiteral("trigger_description")).toString();
            qCInfo(lcWorkspace).noquote()
                << "the GlobalShortcuts portal bound:" << bound.join(QStringLiteral(", "));
            return;
        }
        qCWarning(lcWorkspace) << "the GlobalShortcuts portal did not bind the shortcuts, code"
                               << code;
        // 1 is the user saying no; 2 is a portal that cannot serve.
        if (code == 2)
            emit failed(QStringLiteral("the GlobalShortcuts portal did not bind the shortcuts, "
                                       "code %1")
                            .arg(code));
        return;
    }
    // Reset before the branches below, because renewSession() goes no further while it is set.
    creatingSession_ = false;
    // A nonzero code and a missing handle both leave session_ empty, and so share the failure
    // path.
    session_ = code == 0 ? handleText(results.value(QStringLiteral("session_handle"))) : QString();
    if (session_.isEmpty()) {
        qCWarning(lcWorkspace) << "the GlobalShortcuts portal gave no session, code" << code;
        emit failed(
            QStringLiteral("the GlobalShortcuts portal gave no session, code %1").arg(code));
        return;
    }
    // Emptiness is tested first: unbinding the last shortcut does not raise generation_, so the
    // comparison alone could miss it and bind an empty set.
    if (shortcuts_.isEmpty())
        closeSession(); // everything was unbound while it was being created
    else if (sessionGeneration_ != generation_)
        renewSession(); // the shortcuts changed while it was being created
    else
        bindAll();
}

void GlobalShortcutsPortal::portalActivated(const QDBusMessage &message)
{
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    const QString session = handleText(args[0]);
    const QString id = args[1].toString();
    // While a new session is being created session_ is empty, so the old handle in replaced_ is
    // accepted instead. Once creation ends, only session_ counts.
    const bool ours = (!session_.isEmpty() && session == session_) ||
                      (creatingSession_ && !replaced_.isEmpty() && session == replaced_);
    // The id is checked as well, since a session can outlive the unbinding of its shortcuts until
    // the queued close runs.
    if (ours && shortcuts_.contains(id))
        emit activated(id);
}
