// SPDX-License-Identifier: MIT
#include "workspace/GlobalShortcutsPortal.h"

#include "workspace/WorkspaceLogging.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>

#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Unlike kInterface, which lives on the fixed kPath, this interface sits on a separate object for
// each call, at the path requestPath() works out.
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Bits of the modifiers argument as trigger() tests them. Command is written as LOGO and Option as
// ALT in the portal's trigger text; 0x1200 holds Control and Shift and so gives CTRL+SHIFT.
constexpr int32_t kCommandMask = 0x100;
constexpr int32_t kShiftMask = 0x200;
constexpr int32_t kOptionMask = 0x800;
constexpr int32_t kControlMask = 0x1000;

// The keys a hot key is usually made of, by X11 keycode (evdev + 8), named
// as XKB names their keysyms on the "us" layout: the portal wants a key
// name, and a combination stores only the keycode.
const char *keyName(int keyCode)
{
    static const char *const kRow1[] = {"1", "2", "3", "4", "5",     "6",
                                        "7", "8", "9", "0", "minus", "equal"};
    static const char *const kRow2[] = {"q", "w", "e", "r", "t",           "y",
                                        "u", "i", "o", "p", "bracketleft", "bracketright"};
    static const char *const kRow3[] = {"a", "s", "d", "f",         "g",          "h",
                                        "j", "k", "l", "semicolon", "apostrophe", "grave"};
    static const char *const kRow4[] = {"z", "x", "c",     "v",      "b",
                                        "n", "m", "comma", "period", "slash"};
    static const char *const kFunction[] = {"F1", "F2", "F3", "F4", "F5",
                                            "F6", "F7", "F8", "F9", "F10"};
    // Each range is exactly as long as its table, so the subtraction stays in bounds: 10 gives "1"
    // and 21, index 11, gives "equal". Change a range and its table together.
    if (keyCode >= 10 && keyCode <= 21)
        return kRow1[keyCode - 10];
    if (keyCode >= 24 && keyCode <= 35)
        return kRow2[keyCode - 24];
    if (keyCode >= 38 && keyCode <= 49)
        return kRow3[keyCode - 38];
    if (keyCode >= 52 && keyCode <= 61)
        return kRow4[keyCode - 52];
    if (keyCode >= 67 && keyCode <= 76)
        return kFunction[keyCode - 67];
    // Keys whose codes fall outside the runs above. F11 and F12 are here because 95 and 96 do not
    // follow on from F10 at 76.
    switch (keyCode) {
    case 9:
        return "Escape";
    case 22:
        return "BackSpace";
    case 23:
        return "Tab";
    case 36:
        return "Return";
    case 51:
        return "backslash";
    case 65:
        return "space";
    case 95:
        return "F11";
    case 96:
        return "F12";
    case 110:
        return "Home";
    case 111:
        return "Up";
    case 112:
        // Prior and Next are the keysym names of Page Up and Page Down.
        return "Prior";
    case 113:
        return "Left";
    case 114:
        return "Right";
    case 115:
        return "End";
    case 116:
        return "Down";
    case 117:
        return "Next";
    case 118:
        return "Insert";
    case 119:
        return "Delete";
    default:
        // No name makes trigger() return an empty string, which bind() in turn refuses.
        return nullptr;
    }
}

// Reads a handle sent either as an object path or as a plain string, since toString() alone would
// give nothing for a path. A missing value comes out empty, which response() takes as no session.
QString handleText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// Writes the structure QtDBus sends for each element of the BindShortcuts list. The field order is
// the wire format, so it must stay the same here and in the reading operator.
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

// Sets up what the later calls rely on. The types must be registered before bindAll() puts a list
// of shortcuts in a message, or QtDBus cannot marshal it. Activated is subscribed to once, before
// there is a session; portalActivated() drops signals until response() has stored one.
GlobalShortcutsPortal::GlobalShortcutsPortal(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus)
{
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                 SLOT(portalActivated(QDBusMessage)));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    // NoBlock sends Close without waiting for an answer, so destruction does not hang on a slow
    // portal.
    if (!session_.isEmpty() && bus_.isConnected())
        bus_.call(QDBusMessage::createMethodCall(kService, session_,
                                                 QStringLiteral("org.freedesktop.portal.Session"),
                                                 QStringLiteral("Close")),
                  QDBus::NoBlock);
}

bool GlobalShortcutsPortal::available(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // Only the kind of reply counts, not the version number: an error means the property could not
    // be read. The call blocks the caller, for up to two seconds.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Builds the text bind() takes as its trigger, modifiers first in a fixed order and the key last:
// keycode 38 with 0x1800 gives "CTRL+ALT+a". An unknown key, or no modifier at all, gives an empty
// string.
QString GlobalShortcutsPortal::trigger(int keyCode, int32_t modifiers)
{
    const char *key = keyName(keyCode);
    if (!key || modifiers <= 0)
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
    parts << QLatin1String(key);
    return parts.join(QLatin1Char('+'));
}

// Stores the shortcut, replacing one with the same id, and starts the exchange with the portal.
// True means only that the request was taken up: the portal's answer comes later, and a refusal is
// just logged in response().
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
    // Without a session the shortcut waits in shortcuts_, and response() binds all that have
    // gathered there once the session exists.
    if (session_.isEmpty())
        createSession();
    else
        bindAll();
    return true;
}

// Sends the remaining shortcuts as a new list; an unknown id sends nothing. After the last one is
// removed no call is made, and portalActivated() ignores the id because it is no longer in
// shortcuts_.
void GlobalShortcutsPortal::unbind(const QString &id)
{
    if (shortcuts_.remove(id) && !session_.isEmpty() && !shortcuts_.isEmpty())
        bindAll();
}

QString GlobalShortcutsPortal::nextToken()
{
    return QStringLiteral("marvane_%1_%2").arg(::getpid()).arg(++tokens_);
}

QString GlobalShortcutsPortal::requestPath(const QString &token) const
{
    // The portal names its Request object after our unique name and the
    // token; listening there before the call cannot miss a fast Response.
    QString sender = bus_.baseService();
    // Drops the leading colon and replaces the dots, as in ":1.42" to "1_42", because neither
    // character is allowed in a D-Bus object path.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void GlobalShortcutsPortal::listenForResponse(const QString &path)
{
    // All requests share one slot. It takes the message as its last parameter so that response()
    // can tell by the path which request is answered.
    bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                 SLOT(response(uint, QVariantMap, QDBusMessage)));
}

void GlobalShortcutsPortal::createSession()
{
    // One session request at a time: a bind() made while it is pending only adds to shortcuts_.
    if (creatingSession_)
        return;
    creatingSession_ = true;
    const QString token = nextToken();
    sessionRequest_ = requestPath(token);
    listenForResponse(sessionRequest_);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CreateSession"));
    // Two separate tokens: the first names the Request object we listen on, the second goes into
    // the handle of the session itself.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), nextToken()}};
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // This reply carries only the path of the request; the session handle arrives in response().
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            qCWarning(lcWorkspace)
                << "GlobalShortcuts CreateSession failed:" << reply.error().message();
            // Clearing the flag lets the next bind() try again, and the shortcuts stored so far
            // are still there for it.
            creatingSession_ = false;
            return;
        }
        // An older portal may answer with a Request path of its own.
        const QString path = reply.value().path();
        if (path != sessionRequest_) {
            sessionRequest_ = path;
            listenForResponse(path);
        }
    });
}

// Sends every stored shortcut in one call. Needs a session, as session_ goes out as an object
// path; bind(), unbind() and response() check that first.
void GlobalShortcutsPortal::bindAll()
{
    // A new token gives this call a path other than sessionRequest_, which is how response() knows
    // the answer is not for the session.
    const QString token = nextToken();
    listenForResponse(requestPath(token));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("BindShortcuts"));
    const QList<Shortcut> list = shortcuts_.values();
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(list) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // Catches only a call that failed outright; whether the portal accepted the shortcuts is
    // reported to response().
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            qCWarning(lcWorkspace)
                << "GlobalShortcuts BindShortcuts failed:" << w->error().message();
    });
}

void GlobalShortcutsPortal::response(uint code, const QVariantMap &results,
                                     const QDBusMessage &message)
{
    // Anything but the awaited session answer is taken as the result of a bindAll(), where code 0
    // is success and needs no action.
    if (message.path() != sessionRequest_ || !creatingSession_) {
        if (code != 0)
            qCWarning(lcWorkspace)
                << "the GlobalShortcuts portal did not bind the shortcuts, code" << code;
        return;
    }
    creatingSession_ = false;
    session_ = code == 0 ? handleText(results.value(QStringLiteral("session_handle"))) : QString();
    if (session_.isEmpty()) {
        qCWarning(lcWorkspace) << "the GlobalShortcuts portal gave no session, code" << code;
        return;
    }
    // The list may have been emptied by unbind() while the session was being created.
    if (!shortcuts_.isEmpty())
        bindAll();
}

void GlobalShortcutsPortal::portalActivated(const QDBusMessage &message)
{
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || session_.isEmpty())
        return;
    const QString session = handleText(args[0]);
    const QString id = args[1].toString();
    // The subscription is not limited to one session, so the handle is compared as well as the id.
    if (session == session_ && shortcuts_.contains(id))
        emit activated(id);
}
