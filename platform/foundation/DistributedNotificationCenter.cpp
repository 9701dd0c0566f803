// SPDX-License-Identifier: MIT
#include "foundation/DistributedNotificationCenter.h"

#include "foundation/NSLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <algorithm>

// Carries notifications between processes as one D-Bus signal and hands incoming ones to the
// registered handlers. Posting converts the user information to types the bus can carry, measures
// its nesting and only then sends; receiving checks the arguments, converts the information back
// and calls the entries whose name matches. The bus is subscribed to when the first observer is
// added, so a process that only posts never listens. The conversion is not fully symmetric: dates
// come back as text, and values without a bus form are gone.
const QString DistributedNotificationCenter::kPath =
    QStringLiteral("/com/brindlemoor/OrbFramework/DistributedNotificationCenter");
const QString DistributedNotificationCenter::kInterface =
    QStringLiteral("com.brindlemoor.OrbFramework.DistributedNotificationCenter");
const QString DistributedNotificationCenter::kMember = QStringLiteral("Notification");

namespace {

// A value the bus can carry, or an invalid variant for one to leave out.
QVariant toBusValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return QVariant::fromValue(DistributedNotificationCenter::toBusMap(value.toMap()));
    case QMetaType::QVariantList: {
        QVariantList list;
        // Items without a bus form are dropped, which moves the later ones up: 1, invalid, 3
        // travels as 1, 3.
        for (const QVariant &item : value.toList()) {
            const QVariant v = toBusValue(item);
            if (v.isValid())
                list.append(v);
        }
        return QVariant::fromValue(list);
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return value;
    default:
        // Other types travel as text when they convert to it; the invalid result tells the caller
        // to leave the value out.
        return value.canConvert<QString>() ? QVariant(value.toString()) : QVariant();
    }
}

// The bus refuses a message whose containers nest deeper than this, and
// drops the connection of the sender, which then waits on it for good.
constexpr int kMaxBusNesting = 64;

// The containers a value of toBusValue opens on the bus: a dictionary is an
// array of entries of variants, a list an array of variants, text lists
// and data one array.
int busNesting(const QVariant &value)
{
    // Adds a container's own cost to that of its deepest child, so siblings do not add up. A
    // dictionary holding a list of numbers costs 3 + 2 + 0 = 5. Dictionaries nested 21 deep cost
    // 63 and pass the limit of 64; 22 deep cost 66 and do not.
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        int deepest = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            deepest = std::max(deepest, busNesting(it.value()));
        return 3 + deepest;
    }
    case QMetaType::QVariantList: {
        int deepest = 0;
        for (const QVariant &item : value.toList())
            deepest = std::max(deepest, busNesting(item));
        return 2 + deepest;
    }
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return 1;
    default:
        return 0;
    }
}

// Declared ahead because readMap and fromBusValue call each other for nested containers.
QVariant fromBusValue(const QVariant &value);

QVariantMap readMap(const QDBusArgument &arg)
{
    QVariantMap map;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString key;
        QDBusVariant v;
        // A QDBusArgument is read in sequence: each begin needs its matching end, or the next read
        // starts at the wrong place.
        arg.beginMapEntry();
        arg >> key >> v;
        arg.endMapEntry();
        map.insert(key, fromBusValue(v.variant()));
    }
    arg.endMap();
    return map;
}

QVariant fromBusValue(const QVariant &value)
{
    // Unwraps a variant inside a variant until the value itself is reached.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return fromBusValue(value.value<QDBusVariant>().variant());
    // Qt has already turned simple values, text lists and data into plain types; only other
    // composites arrive as a QDBusArgument still to be read.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const QDBusArgument arg = value.value<QDBusArgument>();
    const QString signature = arg.currentSignature();
    if (signature == QLatin1String("a{sv}"))
        return readMap(arg);
    if (signature == QLatin1String("av")) {
        QVariantList list;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant v;
            arg >> v;
            list.append(fromBusValue(v.variant()));
        }
        arg.endArray();
        return list;
    }
    // Nothing of ours sends another composite type: a stranger's is dropped.
    return QVariant();
}

} // namespace

DistributedNotificationCenter::DistributedNotificationCenter(const QDBusConnection &bus,
                                                             QObject *parent)
    : QObject(parent), bus_(bus)
{
}

DistributedNotificationCenter::~DistributedNotificationCenter() = default;

DistributedNotificationCenter *DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter *center =
        new DistributedNotificationCenter(QDBusConnection::sessionBus());
    return center;
}

// Works on one level and reaches deeper ones through toBusValue, which calls back here for nested
// dictionaries. A key whose value has no bus form is left out.
QVariantMap DistributedNotificationCenter::toBusMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant v = toBusValue(it.value());
        if (v.isValid())
            out.insert(it.key(), v);
    }
    return out;
}

QVariantMap DistributedNotificationCenter::fromBusMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), fromBusValue(it.value()));
    return out;
}

bool DistributedNotificationCenter::addObserver(QObject *observer, const QString &name,
                                                Handler handler)
{
    // Subscribes once for all observers. After a failure the flag stays false and the observer is
    // not stored, so a later call tries again.
    if (!listening_) {
        // Any sender: the signal is a broadcast, matched by path and interface.
        listening_ =
            bus_.connect(QString(), kPath, kInterface, kMember, this, SLOT(received(QDBusMessage)));
        if (!listening_) {
            NSLogString(QStringLiteral("DistributedNotificationCenter: cannot listen on the "
                                       "session bus: %1")
                            .arg(bus_.lastError().message()));
            return false;
        }
    }
    // The pointer is stored twice: the plain one identifies the entry for removal, the guarded one
    // turns null when the observer is destroyed.
    observers_.push_back(Entry{observer, observer, name, std::move(handler)});
    return true;
}

void DistributedNotificationCenter::removeObserver(QObject *observer)
{
    std::erase_if(observers_, [observer](const Entry &e) { return e.observer == observer; });
}

bool DistributedNotificationCenter::postNotificationName(const QString &name, const QString &object,
                                                         const QVariantMap &userInfo,
                                                         bool deliverImmediately)
{
    if (!bus_.isConnected()) {
        NSLogString(
            QStringLiteral("DistributedNotificationCenter: no session bus: %1 not sent").arg(name));
        return false;
    }
    const QVariantMap busInfo = toBusMap(userInfo);
    // Checked before sending, because a message nested too deeply would cost this process its bus
    // connection, not just the one notification. The measure is taken on the converted map, whose
    // outer dictionary counts as 3.
    if (busNesting(busInfo) > kMaxBusNesting) {
        NSLogString(QStringLiteral("DistributedNotificationCenter: %1 not sent: its user "
                                   "information is nested too deeply for the bus")
                        .arg(name));
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    // The order and types must match what received() expects: text, text, dictionary.
    signal << name << object << QVariant::fromValue(busInfo);
    if (!bus_.send(signal)) {
        NSLogString(QStringLiteral("DistributedNotificationCenter: %1 not sent: %2")
                        .arg(name, bus_.lastError().message()));
        return false;
    }
    if (deliverImmediately) {
        // Messages leave in order: once the bus answers this call it has
        // read the signal sent before it.
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // Blocks the calling thread for at most 2000 ms. The answer is not looked at, so the
        // return value speaks for the send alone.
        bus_.call(ping, QDBus::Block, 2000);
    }
    return true;
}

void DistributedNotificationCenter::received(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    // Any process on the bus can send this signal, so one of another shape is dropped before its
    // arguments are used.
    if (args.size() != 3 || args[0].typeId() != QMetaType::QString ||
        args[1].typeId() != QMetaType::QString)
        return;
    DistributedNotification n;
    n.name = args[0].toString();
    n.object = args[1].toString();
    // A third argument that is not a dictionary leaves the user information empty, and the
    // notification is still delivered.
    if (args[2].userType() == qMetaTypeId<QDBusArgument>())
        n.userInfo = fromBusValue(args[2]).toMap();
    // A copy: a handler may add or remove observers.
    const std::vector<Entry> entries = observers_;
    // An observer added by a handler waits for the next notification; one removed by a handler is
    // still in the copy and gets this one.
    for (const Entry &e : entries) {
        // Skips an observer destroyed since it registered. An entry registered with a null
        // observer has nothing to guard and is called.
        if (e.observer && !e.guard)
            continue;
        if (e.name.isEmpty() || e.name == n.name)
            e.handler(n);
    }
}
