// SPDX-License-Identifier: MIT
#include "workspace/wayland/WaylandNaming.h"

#include "process/process_parse.h"
#include "workspace/DesktopEntry.h"
#include "workspace/DesktopEntryIndex.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// The value of `key` ("NAME=") in a NUL-separated environment; none when
// it is not there.
std::optional<QByteArrayView> environValue(QByteArrayView environment, QByteArrayView key)
{
    qsizetype at = 0;
    while (at < environment.size()) {
        qsizetype end = environment.indexOf('\0', at);
        if (end < 0)
            end = environment.size();
        const QByteArrayView var = environment.sliced(at, end - at);
        if (var.startsWith(key))
            return var.sliced(key.size());
        at = end + 1;
    }
    return std::nullopt;
}

// A desktop file named by a path that is not in the applications folders
// (GIO launches entries from anywhere). Read once per path.
const DesktopEntry *entryOfFile(const QString &path)
{
    static QHash<QString, std::optional<DesktopEntry>> read;
    auto it = read.find(path);
    if (it == read.end()) {
        std::optional<DesktopEntry> e;
        QFile f(path);
        // Desktop files are small; a huge file is not one of them.
        if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly))
            e = DesktopEntry::parse(f.read(256 * 1024), QFileInfo(path).fileName());
        // The table only grows with the paths of launched entries; a bound
        // keeps a stream of odd environments from growing it for ever.
        if (read.size() > 256)
            read.clear();
        it = read.insert(path, e);
    }
    return it->has_value() ? &**it : nullptr;
}

} // namespace

QString ApplicationScope::unescape(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'\\' && i + 3 < name.size() && name[i + 1] == u'x') {
            bool ok = false;
            const uint c = name.sliced(i + 2, 2).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(c));
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

std::optional<ApplicationScope> ApplicationScope::fromUnit(QStringView unit)
{
    QStringView rest;
    bool scope = false;
    if (unit.startsWith(u"app-") && unit.endsWith(u".scope")) {
        rest = unit.sliced(4, unit.size() - 4 - 6);
        scope = true;
    } else if (unit.startsWith(u"app-") && unit.endsWith(u".service")) {
        rest = unit.sliced(4, unit.size() - 4 - 8);
    } else {
        return std::nullopt;
    }
    if (scope) {
        // A scope always ends in "-<random>".
        const qsizetype dash = rest.lastIndexOf(u'-');
        if (dash <= 0 || dash == rest.size() - 1)
            return std::nullopt;
        rest = rest.first(dash);
    } else if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        rest = rest.first(at);
    }
    if (rest.isEmpty())
        return std::nullopt;
    ApplicationScope s;
    s.unit = unit.toString();
    // Dashes of the id are escaped, so an unescaped one ends the launcher.
    const qsizetype dash = rest.indexOf(u'-');
    if (dash > 0 && dash < rest.size() - 1) {
        s.launcher = unescape(rest.first(dash));
        s.desktopIds << unescape(rest.sliced(dash + 1));
    }
    s.desktopIds << unescape(rest);
    return s;
}

QString ApplicationScope::cgroupPath(QByteArrayView cgroupFile)
{
    const CgroupPaths p =
        parseCgroup(std::string_view(cgroupFile.data(), size_t(cgroupFile.size())));
    // A hybrid layout (cgroup v1) keeps systemd's tree apart.
    const std::string_view path = p.hasUnified ? p.unified : p.systemd;
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

std::optional<ApplicationScope> WaylandNaming::ownScope(QByteArrayView cgroup,
                                                        QByteArrayView parentCgroup)
{
    const QString path = ApplicationScope::cgroupPath(cgroup);
    if (path.isEmpty())
        return std::nullopt;
    std::optional<ApplicationScope> scope =
        ApplicationScope::fromUnit(QStringView(path).sliced(path.lastIndexOf(u'/') + 1));
    if (!scope)
        return std::nullopt;
    // Everything started inside an application's scope stays in it: the
    // shell of a terminal, and what is started from there.
    const QString parentPath = ApplicationScope::cgroupPath(parentCgroup);
    if (!parentPath.isEmpty() && parentPath == path)
        return std::nullopt;
    return scope;
}

QString WaylandNaming::launchedDesktopFile(QByteArrayView environment, int pid)
{
    const std::optional<QByteArrayView> file =
        environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE=");
    const std::optional<QByteArrayView> owner =
        environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID=");
    if (!file || file->isEmpty() || !owner)
        return {};
    bool ok = false;
    if (owner->toByteArray().toInt(&ok) != pid || !ok)
        return {};
    return QFile::decodeName(file->toByteArray());
}

WaylandNaming::Verdict WaylandNaming::judge(const Process &process, DesktopEntryIndex &index)
{
    Verdict v;
    const DesktopEntry *entry = nullptr;
    const std::optional<ApplicationScope> scope = ownScope(process.cgroup, process.parentCgroup);
    if (scope) {
        entry = index.findByDesktopId(scope->desktopIds);
        if (entry)
            v.source = Source::Scope;
    }
    if (!entry) {
        const QString file = launchedDesktopFile(process.environment, process.pid);
        if (!file.isEmpty()) {
            entry = index.findByDesktopId({file});
            if (!entry && file.startsWith(u'/') && file.endsWith(QLatin1String(".desktop")))
                entry = entryOfFile(file);
            if (entry)
                v.source = Source::LaunchedDesktopFile;
        }
    }
    if (!entry) {
        entry = index.findByProgram(process.executable);
        // What was typed may be a symlink the entry names.
        if (!entry && process.commandWord != process.executable)
            entry = index.findByProgram(process.commandWord);
        if (entry)
            v.source = Source::Exec;
    }
    if (entry) {
        v.application = !entry->noDisplay;
        v.name = entry->name;
        v.desktopId = entry->id;
        return v;
    }
    v.application = scope.has_value();
    const QString &exe = process.executable.isEmpty() ? process.commandWord : process.executable;
    v.name = exe.mid(exe.lastIndexOf(u'/') + 1);
    if (v.name.isEmpty())
        v.name = process.shortName;
    return v;
}
