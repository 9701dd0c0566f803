// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class DesktopEntryIndex;

// The cgroup unit a desktop makes for an application it launches, in the
// freedesktop naming: "app[-<launcher>]-<desktop id>-<random>.scope" or
// "app[-<launcher>]-<desktop id>[@<random>].service", the id escaped the
// systemd way ("-" as "\x2d"). GNOME writes "app-gnome-<id>-<pid>.scope",
// KDE Plasma "app-<id>-<random>.scope", Flatpak "app-flatpak-<id>-<n>.scope".
struct ApplicationScope {
    QString unit;
    QString launcher; // empty when the unit names none
    // The desktop ids it may stand for, likeliest first: a launcher that did
    // not escape the dashes of its id leaves "app-firefox-esr-1.scope", read
    // as launcher "firefox" and id "esr" as well as id "firefox-esr".
    QStringList desktopIds;

    static std::optional<ApplicationScope> fromUnit(QStringView unit);
    // The process's cgroup path from the contents of /proc/<pid>/cgroup:
    // the unified hierarchy's line ("0::"), else systemd's named one.
    static QString cgroupPath(QByteArrayView cgroupFile);
    // systemd's unit name escapes undone ("\x2d" -> "-").
    static QString unescape(QStringView name);
};

// Which Wayland clients are applications, and what they are called. A
// compositor's clients include its own helpers, portals, input methods,
// panels and other session services; none of them should be frozen from a
// list of applications. The rule:
//
//   1. The process's desktop entry is the first found of: the entry of the
//      application scope of its own (a scope its parent is not in, so a
//      program started from a terminal is not taken for the terminal), the
//      entry in GIO_LAUNCHED_DESKTOP_FILE when GIO_LAUNCHED_DESKTOP_FILE_PID
//      is its own pid (children inherit both), the entry whose Exec= runs
//      its executable.
//   2. With an entry, it is an application unless the entry says
//      NoDisplay (portals, autostarted services and helpers do), and is
//      called by the entry's Name=.
//   3. Without one, it is an application when it has an application scope
//      of its own, and is called by its executable's file name.
class WaylandNaming
{
public:
    // What the rule reads of one process: the raw contents of its files.
    struct Process {
        int pid = 0;
        QString executable;  // resolved exe
        QString commandWord; // argv[0] as typed
        QString shortName;   // the kernel's comm
        QByteArray cgroup;   // /proc/<pid>/cgroup
        // /proc/<ppid>/cgroup; empty when unreadable (then the scope is
        // taken as its own).
        QByteArray parentCgroup;
        QByteArray environment; // /proc/<pid>/environ
    };

    enum class Source { None, Scope, LaunchedDesktopFile, Exec };
    struct Verdict {
        bool application = false;
        QString name;
        QString desktopId; // of the entry used, with ".desktop"; empty without one
        Source source = Source::None;
    };

    static Verdict judge(const Process &process, DesktopEntryIndex &index);

    // The application scope the process has of its own; none when its
    // cgroup is no application scope or its parent shares it.
    static std::optional<ApplicationScope> ownScope(QByteArrayView cgroup,
                                                    QByteArrayView parentCgroup);
    // GIO_LAUNCHED_DESKTOP_FILE when GIO_LAUNCHED_DESKTOP_FILE_PID is `pid`.
    static QString launchedDesktopFile(QByteArrayView environment, int pid);
};
