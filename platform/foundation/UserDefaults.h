// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class QSettings;

// The per-user defaults store: an INI file under the user's configuration
// folder, with registration defaults kept in memory only. A value stored by
// the user always wins over a registered one.
class UserDefaults
{
public:
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();

    // The store of this user: $XDG_CONFIG_HOME/Brindlemoor/Marvane.conf.
    static UserDefaults &standardUserDefaults();
    // Points the standard store at another file (tests use a scratch folder).
    static void resetStandardUserDefaults(const QString &filePath = {});

    // $XDG_CONFIG_HOME, or ~/.config when unset or not absolute; created
    // when missing.
    static QString configHome();

    void registerDefaults(const QVariantMap &defaults);

    QVariant objectForKey(const QString &key) const;
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    bool hasStoredObjectForKey(const QString &key) const;

    bool boolForKey(const QString &key) const;
    int integerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;

    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setFloat(float value, const QString &key) { setObject(value, key); }
    void setInteger(int value, const QString &key) { setObject(value, key); }

    bool synchronize();
    QString filePath() const;

    // Moves on at every change a store of this process makes or may read
    // (a write, a removal, a registration, a synchronize, a new store): a
    // value read when it stood at the same count is still the current one.
    static uint64_t changeCount();

private:
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
};
