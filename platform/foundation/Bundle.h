// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A bundle folder: the application's "Marvane.app" (with Contents/Info.plist
// and Contents/Resources) or a framework folder (with Resources/).
class Bundle
{
public:
    explicit Bundle(const QString &path = {});

    // Three levels above the resolved executable: .../Marvane.app.
    static Bundle &mainBundle();
    // Tests run outside the bundle and point the main bundle at the build's.
    static void setMainBundlePath(const QString &path);
    // The bundle folder that holds the shared object containing `symbol`.
    static Bundle bundleContainingAddress(const void *symbol);

    QString bundlePath() const { return path_; }
    QString resourcePath() const;
    QString infoPlistPath() const;
    // The resource "name.type" (type may be empty or part of the name), or
    // empty when the bundle has none.
    QString pathForResource(const QString &name, const QString &type = {}) const;

    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString &key) const;

    // The translation of `key` in the table (default "Localizable") for the
    // user's language; `value`, or the key itself, when there is none.
    QString localizedStringForKey(const QString &key, const QString &value = {},
                                  const QString &table = {}) const;

    bool isValid() const { return !path_.isEmpty(); }

    // Parses the text of a .strings table ("key" = "value"; comments allowed).
    static QHash<QString, QString> parseStringsTable(const QString &text);

private:
    QString path_;
    mutable bool infoLoaded_ = false;
    mutable QVariantMap info_;
    mutable QHash<QString, QHash<QString, QString>> tables_;
};

// The application's own translations (its default table).
QString NSLocalizedString(const QString &key);
