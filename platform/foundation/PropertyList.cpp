// SPDX-License-Identifier: MIT
#include "foundation/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>

namespace {
// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr qint64 kPlistEpoch = 978307200;

// Recurses through containers, adding one to the depth at each level, and copies every value out,
// so the result holds nothing of the libplist tree.
QVariant toVariant(plist_t node, int depth)
{
    // The depth limit bounds the recursion on hostile or broken nesting: the root is depth 0, and
    // a node at depth 65 becomes an invalid variant inside its container.
    if (!node || depth > 64)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Values that fit are handed on as signed; 9223372036854775808, one past INT64_MAX, stays
        // unsigned because a signed cast would make it negative.
        if (u <= uint64_t(INT64_MAX))
            return qint64(u);
        return quint64(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        QString r = QString::fromUtf8(s ? s : "");
        // libplist allocates the string for the caller, so it is freed once QString holds its own
        // copy; the data case does the same.
        free(s);
        return r;
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray r(d, qsizetype(len));
        free(d);
        return r;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The node counts from 2001 and Qt from 1970: sec 1 with usec 500000 gives 978307201 *
        // 1000 + 500 ms, half a second past 2001-01-01 00:00:01 UTC.
        return QDateTime::fromMSecsSinceEpoch((qint64(sec) + kPlistEpoch) * 1000 + usec / 1000,
                                              QTimeZone::utc());
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // The iterator reports its end only through a null value, so this test must come
            // before the insert.
            if (!val) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), toVariant(val, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

// Builds a new node that the caller owns. Appending to an array or setting in a dictionary passes
// ownership to the container, so freeing the root frees the whole tree.
plist_t fromVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        // The reverse of the date case in toVariant; whole milliseconds survive the round trip, so
        // a remainder of 500 ms is written as 500000 microseconds.
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kPlistEpoch * 1000;
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t a = plist_new_array();
        for (const QVariant &item : v.toList())
            plist_array_append_item(a, fromVariant(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        plist_t d = plist_new_dict();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            plist_dict_set_item(d, it.key().toUtf8().constData(), fromVariant(it.value()));
        return d;
    }
    default:
        // Strings land here, and so does every type not listed above, written as whatever text
        // QVariant makes of it; an invalid variant becomes an empty string.
        return plist_new_string(v.toString().toUtf8().constData());
    }
}
} // namespace

QVariant PropertyList::fromData(const QByteArray &bytes)
{
    // The limit is 64 MiB inclusive, which also keeps the size within the uint32_t that the parser
    // takes.
    if (bytes.isEmpty() || bytes.size() > 64 * 1024 * 1024)
        return {};
    plist_t root = nullptr;
#ifdef MARVANE_PLIST_FROM_MEMORY_TELLS_FORMAT
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root, nullptr);
#else
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
#endif
    if (!root)
        return {};
    QVariant v = toVariant(root, 0);
    plist_free(root);
    return v;
}

QVariant PropertyList::fromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An empty file ends up as an invalid variant, just like one that cannot be opened.
    return fromData(f.readAll());
}

QByteArray PropertyList::toXml(const QVariant &value)
{
    plist_t root = fromVariant(value);
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    // Copies len bytes, so the library's buffer can be freed before returning.
    QByteArray out(xml, qsizetype(len));
    free(xml);
    plist_free(root);
    return out;
}
