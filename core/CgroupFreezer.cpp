// SPDX-License-Identifier: MIT
#include "core/CgroupFreezer.h"

#include "foundation/NSLog.h"
#include "process/cgroup_files.h"
#include "process/process_parse.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Works out whether an application's cgroup v2 scope can stand for the application, then reads and
// writes that scope's freeze state and CPU limit. scopeFor takes the process's cgroup text through
// unifiedPath and looksLikeAppScope, compares the scope's processes with the caller's list, and
// hands back the folder that the freezing and CPU calls expect. The hierarchy's root is shared
// state for the whole process: the mount found on first use, unless setRoot has put another in its
// place. Writes that fail are logged with errno and answered with false.
QString &rootOverride()
{
    static QString value;
    return value;
}
bool &rootOverridden()
{
    static bool value = false;
    return value;
}

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}
} // namespace

QString CgroupFreezer::unifiedRoot(const QString &mountsFile)
{
    return QString::fromStdString(mountsFile.isEmpty() ? cgroupUnifiedRoot()
                                                       : cgroupUnifiedRoot(local(mountsFile)));
}

QString CgroupFreezer::root()
{
    if (rootOverridden())
        return rootOverride();
    // Looked up once, at the first call made without an override, and kept for the rest of the
    // run.
    static const QString machine = unifiedRoot();
    return machine;
}

void CgroupFreezer::setRoot(const QString &root)
{
    rootOverride() = root;
    // A null string drops the override and brings the machine's mount back; an empty but non-null
    // one stays in force, and scopeFor then finds no hierarchy.
    rootOverridden() = !root.isNull();
}

QString CgroupFreezer::unifiedPath(const QByteArray &procCgroup)
{
    const std::string_view path = parseCgroup(std::string_view(procCgroup)).unified;
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

bool CgroupFreezer::looksLikeAppScope(const QString &path, uint32_t uid)
{
    const QStringList steps = path.split(u'/', Qt::SkipEmptyParts);
    // The path is later appended to the root, so a ".." step could lead out of the hierarchy.
    if (steps.isEmpty() || steps.contains(QStringLiteral("..")))
        return false;
    static const QRegularExpression scope(QStringLiteral("^app-.+\\.scope$"));
    if (!scope.match(steps.last()).hasMatch())
        return false;
    const QString manager = QStringLiteral("user@%1.service").arg(uid);
    return steps.indexOf(manager) >= 0 && steps.indexOf(manager) < steps.size() - 1;
}

CgroupFreezer::Decision CgroupFreezer::scopeFor(const QString &cgroupRoot,
                                                const QByteArray &procCgroup, uint32_t uid,
                                                const std::vector<int32_t> &members)
{
    if (cgroupRoot.isEmpty() || !QFileInfo(cgroupRoot).isDir())
        return {{}, QStringLiteral("no cgroup v2 hierarchy is mounted")};
    const QString path = unifiedPath(procCgroup);
    if (path.isEmpty())
        return {{}, QStringLiteral("the process is in no cgroup v2 group")};
    if (!looksLikeAppScope(path, uid))
        return {{},
                QStringLiteral("its group %1 is not an app-*.scope of user@%2.service")
                    .arg(path)
                    .arg(uid)};
    // The path brings its own leading slash, so the two are simply joined.
    const QString folder = cgroupRoot + path;
    if (!QFileInfo(folder).isDir())
        return {{}, QStringLiteral("its group %1 is not under %2").arg(path, cgroupRoot)};

    // Every process of the scope and of its sub-groups must be one of the
    // application's, and every one of the application's must be in it.
    const std::vector<int32_t> inScope = cgroupMembers(local(folder));
    // Only the caller's list is sorted here. The scope's list is searched as it comes, so
    // cgroupMembers has to return it in ascending order.
    std::vector<int32_t> sortedMembers = members;
    std::sort(sortedMembers.begin(), sortedMembers.end());
    // With members 10 and 12, a scope holding 10, 11 and 12 is refused because of 11: a freeze
    // would catch a stranger.
    for (int32_t pid : inScope)
        if (!std::binary_search(sortedMembers.begin(), sortedMembers.end(), pid))
            return {{}, QStringLiteral("its scope %1 also holds pid %2").arg(path).arg(pid)};
    // The other direction: a member outside the scope would go on running while the rest is
    // frozen.
    for (int32_t pid : sortedMembers)
        if (!std::binary_search(inScope.begin(), inScope.end(), pid))
            return {{},
                    QStringLiteral("its process %1 is outside its scope %2").arg(pid).arg(path)};

    if (!cgroupFreezerWritable(local(folder)))
        return {{}, QStringLiteral("%1/cgroup.freeze is missing or not writable").arg(path)};
    return {folder, {}};
}

bool CgroupFreezer::setFrozen(const QString &scope, bool frozen)
{
    if (cgroupSetFrozen(local(scope), frozen))
        return true;
    // errno still belongs to the write above; a call put in between could replace it.
    NSLogString(QStringLiteral("cannot %1 the group %2: %3")
                    .arg(frozen ? QStringLiteral("freeze") : QStringLiteral("thaw"), scope,
                         QString::fromLocal8Bit(strerror(errno))));
    return false;
}

bool CgroupFreezer::isFrozen(const QString &scope)
{
    return cgroupIsFrozen(local(scope));
}

bool CgroupFreezer::cpuMaxWritable(const QString &scope)
{
    return cgroupCpuMaxWritable(local(scope));
}

bool CgroupFreezer::setCpuShare(const QString &scope, int percent)
{
    // The kernel's default period; the quota is the share of it.
    constexpr long kPeriodUs = 100'000;
    // 30 percent gives 30000 µs of every 100000, and 150 is clamped to 99. Zero or less gives
    // quota 0, which lifts the limit.
    const long quota = percent > 0 ? kPeriodUs * std::clamp(percent, 1, 99) / 100 : 0;
    if (cgroupSetCpuMax(local(scope), quota, kPeriodUs))
        return true;
    NSLogString(QStringLiteral("cannot set the CPU limit of the group %1: %2")
                    .arg(scope, QString::fromLocal8Bit(strerror(errno))));
    return false;
}

QByteArray CgroupFreezer::cpuMax(const QString &scope)
{
    return QByteArray::fromStdString(cgroupReadCpuMax(local(scope)));
}

bool CgroupFreezer::restoreCpuMax(const QString &scope, const QByteArray &value)
{
    if (cgroupWriteCpuMax(local(scope), value.toStdString()))
        return true;
    NSLogString(QStringLiteral("cannot put back the CPU limit of the group %1: %2")
                    .arg(scope, QString::fromLocal8Bit(strerror(errno))));
    return false;
}
