// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists (XML or binary) to and from Qt variants: dictionaries are
// QVariantMap, arrays QVariantList, data QByteArray, dates QDateTime.
namespace PropertyList {
// Answers an invalid variant when the bytes are no property list.
QVariant fromData(const QByteArray &bytes);
QVariant fromFile(const QString &path);
QByteArray toXml(const QVariant &value);
} // namespace PropertyList
