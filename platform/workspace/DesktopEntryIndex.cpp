// SPDX-License-Identifier: MIT
#include "workspace/DesktopEntryIndex.h"

#include "workspace/WorkspaceLogging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {
// The coarsest modification-time granularity we allow for (FAT's 2 s).
constexpr qint64 kStampGranularityMs = 2000;
} // namespace

DesktopEntryIndex::DesktopEntryIndex(const QStringList &applicationDirs) : dirs_(applicationDirs) {}

QStringList DesktopEntryIndex::systemApplicationDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << QDir::cleanPath(home + QStringLiteral("/applications"));
    QString data = qEnvironmentVariable("XDG_DATA_DIRS");
    if (data.isEmpty())
        data = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : data.split(u':', Qt::SkipEmptyParts))
        dirs << QDir::cleanPath(d + QStringLiteral("/applications"));
    dirs.removeDuplicates();
    return dirs;
}

DesktopEntryIndex &DesktopEntryIndex::systemIndex()
{
    static DesktopEntryIndex index(systemApplicationDirs());
    return index;
}

void DesktopEntryIndex::refreshIfStale()
{
    if (lastCheck_.isValid() && lastCheck_.elapsed() < 1000)
        return;
    lastCheck_.start();
    QList<QDateTime> now;
    now.reserve(dirs_.size());
    for (const QString &d : dirs_)
        now << QFileInfo(d).lastModified();
    if (now != stamps_ || !loaded_ || unsettled_) {
        stamps_ = now;
        loaded_ = true;
        const QDateTime readAt = QDateTime::currentDateTime();
        reload();
        // File systems stamp a change with a coarse clock (a kernel tick,
        // whole seconds on some): a file added just after our read, within
        // the stamp's granularity, leaves the folder's stamp where it was.
        // A folder changed that recently is read again at the next check,
        // until its stamp is safely older than our read.
        unsettled_ = std::any_of(now.cbegin(), now.cend(), [&](const QDateTime &t) {
            return t.isValid() && t.msecsTo(readAt) < kStampGranularityMs;
        });
    }
}

void DesktopEntryIndex::reload()
{
    entries_.clear();
    byWMClass_.clear();
    byWMClassLower_.clear();
    byProgramPath_.clear();
    byProgramName_.clear();
    byId_.clear();
    QSet<QString> seenIds;
    // Once per read, not per file.
    const QStringList locales = DesktopEntry::userLocales();
    for (const QString &dir : dirs_) {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            files << it.next();
        // Directory order is arbitrary; sorted names make the choice
        // between two entries for one program the same on every run.
        files.sort();
        for (const QString &path : files) {
            // The desktop file id: relative path with '/' turned into '-'.
            QString id = path.mid(dir.size() + 1);
            id.replace(u'/', u'-');
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Desktop files are small; a huge file is not one of them.
            const QByteArray bytes = f.read(256 * 1024);
            std::optional<DesktopEntry> e = DesktopEntry::parse(bytes, id, locales);
            if (!e)
                continue;
            entries_.append(*e);
        }
    }
    // Several entries may claim one key; the first (highest priority) one
    // wins, so fill the tables walking backwards.
    for (int i = int(entries_.size()) - 1; i >= 0; --i) {
        const DesktopEntry &e = entries_[i];
        byId_[e.id] = i;
        if (!e.startupWMClass.isEmpty()) {
            byWMClass_[e.startupWMClass] = i;
            byWMClassLower_[e.startupWMClass.toLower()] = i;
        }
    }
    // A program may be run by the application's entry and by entries for
    // its settings or a helper mode ("prog --preferences", NoDisplay). The
    // one that starts it plainly and is shown in menus is the application;
    // among equals the first one wins.
    auto rank = [](const DesktopEntry &e) {
        return (e.noDisplay ? 2 : 0) + (e.execHasArguments ? 1 : 0);
    };
    for (int i = 0; i < int(entries_.size()); ++i) {
        const DesktopEntry &e = entries_[i];
        QHash<QString, int> &table = e.program.startsWith(u'/') ? byProgramPath_ : byProgramName_;
        auto it = table.find(e.program);
        if (it == table.end())
            table.insert(e.program, i);
        else if (rank(e) < rank(entries_[*it]))
            *it = i;
    }
    qCDebug(lcWorkspace) << "desktop entries read:" << entries_.size();
}

int DesktopEntryIndex::entryCount()
{
    refreshIfStale();
    return int(entries_.size());
}

const DesktopEntry *DesktopEntryIndex::findByDesktopId(const QStringList &desktopIds)
{
    refreshIfStale();
    for (QString id : desktopIds) {
        // A path is taken for its file name.
        id = id.mid(id.lastIndexOf(u'/') + 1);
        if (id.isEmpty())
            continue;
        if (!id.endsWith(QLatin1String(".desktop")))
            id += QLatin1String(".desktop");
        auto it = byId_.constFind(id);
        if (it != byId_.constEnd())
            return &entries_[*it];
    }
    return nullptr;
}

const DesktopEntry *DesktopEntryIndex::findByWMClass(const QString &wmInstance,
                                                     const QString &wmClass)
{
    refreshIfStale();
    for (const QString &key : {wmClass, wmInstance}) {
        if (key.isEmpty())
            continue;
        auto it = byWMClass_.constFind(key);
        if (it != byWMClass_.constEnd())
            return &entries_[*it];
    }
    for (const QString &key : {wmClass, wmInstance}) {
        if (key.isEmpty())
            continue;
        auto it = byWMClassLower_.constFind(key.toLower());
        if (it != byWMClassLower_.constEnd())
            return &entries_[*it];
    }
    return nullptr;
}

const DesktopEntry *DesktopEntryIndex::findByProgram(const QString &executablePath)
{
    refreshIfStale();
    if (executablePath.isEmpty())
        return nullptr;
    auto it = byProgramPath_.constFind(executablePath);
    if (it != byProgramPath_.constEnd())
        return &entries_[*it];
    const QString fileName = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    it = byProgramName_.constFind(fileName);
    if (it != byProgramName_.constEnd())
        return &entries_[*it];
    return nullptr;
}

const DesktopEntry *DesktopEntryIndex::entryFor(const QString &executablePath,
                                                const QString &commandWord,
                                                const QString &wmInstance, const QString &wmClass,
                                                const QStringList &desktopIds)
{
    // What the window says of itself names its entry exactly.
    if (const DesktopEntry *e = findByDesktopId(desktopIds))
        return e;
    if (const DesktopEntry *e = findByWMClass(wmInstance, wmClass))
        return e;
    if (const DesktopEntry *e = findByProgram(executablePath))
        return e;
    // The resolved executable may be a target behind a symlink the entry
    // names (/usr/bin/x-terminal-emulator ...): try what was typed too.
    if (commandWord != executablePath)
        return findByProgram(commandWord);
    return nullptr;
}

QString DesktopEntryIndex::applicationName(const QString &executablePath,
                                           const QString &commandWord, const QString &wmInstance,
                                           const QString &wmClass, const QString &shortName,
                                           const QStringList &desktopIds)
{
    if (const DesktopEntry *e =
            entryFor(executablePath, commandWord, wmInstance, wmClass, desktopIds))
        return e->name;
    if (!wmClass.isEmpty())
        return wmClass;
    return shortName;
}
