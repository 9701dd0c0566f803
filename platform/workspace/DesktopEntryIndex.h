// SPDX-License-Identifier: MIT
#pragma once

#include "workspace/DesktopEntry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The desktop entries of the applications folders, read once and kept:
// naming a window must not read a hundred files. A folder is read again
// only when its modification time changes (checked at most once a second),
// or while its last change is too recent for the stamp to tell.
class DesktopEntryIndex
{
public:
    // Folders in priority order; an id found in an earlier folder hides
    // the same id in later ones, as the XDG menu rules say.
    explicit DesktopEntryIndex(const QStringList &applicationDirs);

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS/applications.
    static QStringList systemApplicationDirs();
    // One index of the system folders for the whole process.
    static DesktopEntryIndex &systemIndex();

    // The entry whose desktop file id is one of `desktopIds` (given without
    // ".desktop"), in that order; none when no id names an entry.
    const DesktopEntry *findByDesktopId(const QStringList &desktopIds);
    // The entry whose StartupWMClass equals the window's class or instance
    // (exact first, then ignoring case); none when nothing matches.
    const DesktopEntry *findByWMClass(const QString &wmInstance, const QString &wmClass);
    // The entry whose Exec= program is this executable: an absolute Exec=
    // path must equal it, a bare program name must equal its file name.
    // Of several such entries the one that starts the program with no
    // arguments beyond field codes and is shown in menus wins.
    const DesktopEntry *findByProgram(const QString &executablePath);

    // The name rule of the workspace: the desktop entry's Name=, in the
    // user's language as DesktopEntry::parse reads it (matched by
    // the window's own desktop ids, then its class, then the program),
    // else the window class, else the kernel's short name of the process.
    QString applicationName(const QString &executablePath, const QString &commandWord,
                            const QString &wmInstance, const QString &wmClass,
                            const QString &shortName, const QStringList &desktopIds = {});
    // The matching entry by the same rule, for its icon.
    const DesktopEntry *entryFor(const QString &executablePath, const QString &commandWord,
                                 const QString &wmInstance, const QString &wmClass,
                                 const QStringList &desktopIds = {});

    int entryCount();

private:
    void refreshIfStale();
    void reload();

    QStringList dirs_;
    QList<QDateTime> stamps_;
    QElapsedTimer lastCheck_;
    bool loaded_ = false;
    bool unsettled_ = false; // a folder changed too close to the last read
    QList<DesktopEntry> entries_;
    QHash<QString, int> byWMClass_;      // exact StartupWMClass
    QHash<QString, int> byWMClassLower_; // lower-cased
    QHash<QString, int> byProgramPath_;  // absolute Exec= programs
    QHash<QString, int> byProgramName_;  // bare Exec= programs and file names
    QHash<QString, int> byId_;           // desktop file ids
};
