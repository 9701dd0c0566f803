// SPDX-License-Identifier: MIT
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QSettings>

#include <atomic>

namespace {
std::unique_ptr<UserDefaults> &standardSlot()
{
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}

// Relaxed order is enough for a bare counter; it does not publish the stores' contents to other
// threads.
std::atomic<uint64_t> changes{0};
void changed()
{
    changes.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

uint64_t UserDefaults::changeCount()
{
    return changes.load(std::memory_order_relaxed);
}

UserDefaults::UserDefaults(const QString &filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    changed();
}

UserDefaults::~UserDefaults()
{
    changed();
}

QString UserDefaults::configHome()
{
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    QDir().mkpath(home);
    return home;
}

// Opened at first use. The reference is good only until resetStandardUserDefaults destroys the
// store, so don't keep it across that call.
UserDefaults &UserDefaults::standardUserDefaults()
{
    auto &slot = standardSlot();
    if (!slot)
        slot = std::make_unique<UserDefaults>(configHome() +
                                              QStringLiteral("/Brindlemoor/Marvane.conf"));
    return *slot;
}

void UserDefaults::resetStandardUserDefaults(const QString &filePath)
{
    auto &slot = standardSlot();
    // Pending writes reach the old file before the next store opens, which matters when both use
    // the same path.
    if (slot)
        slot->synchronize();
    slot.reset();
    // With an empty path the slot stays empty, and the next standardUserDefaults call opens the
    // user's own file.
    if (!filePath.isEmpty())
        slot = std::make_unique<UserDefaults>(filePath);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    // Merges into earlier registrations: a repeated key takes the new value, the others stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
    changed();
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QVariant v = settings_->value(key);
    if (v.isValid())
        return v;
    return registered_.value(key);
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    // Storing an invalid variant means removal, after which a registered default shows through
    // again.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    settings_->setValue(key, value);
    changed();
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    // QSettings also removes the keys grouped below this one, so removing "a" takes "a/b" with it.
    settings_->remove(key);
    changed();
}

bool UserDefaults::hasStoredObjectForKey(const QString &key) const
{
    // Looks at the settings only; a key that is merely registered answers false.
    return settings_->contains(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // The INI file gives strings back: "true"/"false" and numbers both count.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        // Text that is no integer converts to 0: "2" is true, while "0" and "no" are false.
        return s.toInt() != 0;
    }
    return v.toBool();
}

int UserDefaults::integerForKey(const QString &key) const
{
    // A stored value that does not convert gives 0; the registered default is used only when
    // nothing is stored.
    return objectForKey(key).toInt();
}
float UserDefaults::floatForKey(const QString &key) const
{
    return objectForKey(key).toFloat();
}
QString UserDefaults::stringForKey(const QString &key) const
{
    return objectForKey(key).toString();
}
QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    return objectForKey(key).toMap();
}
QByteArray UserDefaults::dataForKey(const QString &key) const
{
    return objectForKey(key).toByteArray();
}

bool UserDefaults::synchronize()
{
    settings_->sync();
    // Syncing can bring in what another process wrote to the file, so values remembered at the old
    // count must be read again.
    changed();
    return settings_->status() == QSettings::NoError;
}

QString UserDefaults::filePath() const
{
    return settings_->fileName();
}
