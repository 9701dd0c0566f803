// SPDX-License-Identifier: MIT
#include "foundation/Bundle.h"

#include "foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <dlfcn.h>

namespace {
// Answers for what lies in a bundle folder: resource paths, the information dictionary and
// translated strings. The main bundle's path is the override when one is set, otherwise it is
// derived from the running executable, and mainBundle() builds a new object when that path has
// changed. Paths are looked up on disk at each call, while the dictionary and each string table
// are read once per object and kept, so a file changed later goes unseen by that object.
QString resolvedExecutable()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString &mainPathOverride()
{
    static QString p;
    return p;
}
} // namespace

Bundle::Bundle(const QString &path) : path_(path) {}

Bundle &Bundle::mainBundle()
{
    static Bundle *bundle = nullptr;
    const QString wanted = !mainPathOverride().isEmpty() ? mainPathOverride() : [] {
        // .../Marvane.app/Contents/bin/Marvane
        QDir d = QFileInfo(resolvedExecutable()).dir();
        // From .../Marvane.app/Contents/bin the first step reaches Contents, the second
        // Marvane.app.
        d.cdUp();
        d.cdUp();
        return d.absolutePath();
    }();
    // The override may be set after the first call, so the path is compared each time. A change
    // deletes the old object with its caches, and references handed out earlier must not be used
    // after that.
    if (!bundle || bundle->path_ != wanted) {
        delete bundle;
        bundle = new Bundle(wanted);
    }
    return *bundle;
}

void Bundle::setMainBundlePath(const QString &path)
{
    mainPathOverride() = path;
}

Bundle Bundle::bundleContainingAddress(const void *symbol)
{
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname)
        return Bundle();
    QString file = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
    return Bundle(QFileInfo(file).absolutePath());
}

QString Bundle::resourcePath() const
{
    if (QFileInfo(path_ + QStringLiteral("/Contents")).isDir())
        return path_ + QStringLiteral("/Contents/Resources");
    return path_ + QStringLiteral("/Resources");
}

QString Bundle::infoPlistPath() const
{
    if (QFileInfo(path_ + QStringLiteral("/Contents")).isDir())
        return path_ + QStringLiteral("/Contents/Info.plist");
    return resourcePath() + QStringLiteral("/Info.plist");
}

QString Bundle::pathForResource(const QString &name, const QString &type) const
{
    // Two dots anywhere in the name are refused, so that it cannot climb out of the resource
    // folder; "a..b" finds nothing either.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return {};
    const QString base = resourcePath() + QLatin1Char('/') + name;
    if (!type.isEmpty()) {
        const QString p = base + QLatin1Char('.') + type;
        return QFileInfo::exists(p) ? p : QString();
    }
    // Without a type only a file counts; with one, a folder of that name is accepted too.
    if (QFileInfo(base).isFile())
        return base;
    return {};
}

QVariantMap Bundle::infoDictionary() const
{
    if (!infoLoaded_) {
        info_ = PropertyList::fromFile(infoPlistPath()).toMap();
        // Set even when the file gave nothing, so a missing one is not looked for again.
        infoLoaded_ = true;
    }
    return info_;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString &key) const
{
    return infoDictionary().value(key);
}

// One index, i, walks the text, and both lambdas advance it. For "k" = "v"; it stands at 3 after
// the key, 9 after the value and 10, the end, after the semicolon. Parsing stops at the first
// thing that is not a closed quoted string; entries read before it are kept, and a repeated key
// takes its last value.
QHash<QString, QString> Bundle::parseStringsTable(const QString &text)
{
    QHash<QString, QString> table;
    const int n = int(text.size());
    int i = 0;
    auto skipSpaceAndComments = [&] {
        for (;;) {
            while (i < n && text[i].isSpace())
                ++i;
            if (i + 1 < n && text[i] == u'/' && text[i + 1] == u'*') {
                int end = int(text.indexOf(QLatin1String("*/"), i + 2));
                i = end < 0 ? n : end + 2;
            } else if (i + 1 < n && text[i] == u'/' && text[i + 1] == u'/') {
                while (i < n && text[i] != u'\n')
                    ++i;
            } else {
                return;
            }
        }
    };
    auto readQuoted = [&](QString &out) -> bool {
        if (i >= n || text[i] != u'"')
            return false;
        ++i;
        out.clear();
        while (i < n && text[i] != u'"') {
            QChar c = text[i++];
            // The escaped character is consumed here, so an escaped quote does not end the string.
            if (c == u'\\' && i < n) {
                QChar e = text[i++];
                if (e == u'n')
                    c = u'\n';
                else if (e == u't')
                    c = u'\t';
                else
                    c = e;
            }
            out.append(c);
        }
        if (i >= n)
            return false;
        ++i;
        return true;
    };
    while (i < n) {
        skipSpaceAndComments();
        QString key, value;
        if (!readQuoted(key))
            break;
        skipSpaceAndComments();
        if (i < n && text[i] == u'=') {
            ++i;
            skipSpaceAndComments();
            if (!readQuoted(value))
                break;
        } else {
            // A key without "=" is its own translation.
            value = key;
        }
        skipSpaceAndComments();
        if (i < n && text[i] == u';')
            ++i;
        table.insert(key, value);
    }
    return table;
}

QString Bundle::localizedStringForKey(const QString &key, const QString &value,
                                      const QString &table) const
{
    const QString name = table.isEmpty() ? QStringLiteral("Localizable") : table;
    auto it = tables_.find(name);
    if (it == tables_.end()) {
        QHash<QString, QString> merged;
        QStringList langs;
        langs << QStringLiteral("en");
        // "de_DE" gives "de".
        const QString lang = QLocale().name().section(u'_', 0, 0);
        if (!lang.isEmpty() && lang != QLatin1String("en"))
            langs << lang;
        // English first, the user's language over it.
        for (const QString &l : langs) {
            QFile f(resourcePath() + QLatin1Char('/') + l + QStringLiteral(".lproj/") + name +
                    QStringLiteral(".strings"));
            // A missing file adds nothing. A later language replaces only the keys it has, so the
            // others keep their English text.
            if (f.open(QIODevice::ReadOnly))
                merged.insert(parseStringsTable(QString::fromUtf8(f.readAll())));
        }
        // Kept even when empty, so absent files are not tried again at each lookup.
        it = tables_.insert(name, merged);
    }
    auto found = it->find(key);
    if (found != it->end())
        return *found;
    return value.isEmpty() ? key : value;
}

QString NSLocalizedString(const QString &key)
{
    return Bundle::mainBundle().localizedStringForKey(key);
}
