// SPDX-License-Identifier: MIT
#include "core/CgroupFreezer.h"

#include "foundation/NSLog.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <unistd.h>

namespace {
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

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
} // namespace

QString CgroupFreezer::unifiedRoot(const QString &mountsFile)
{
    // "<source> <mount point> <type> ...": the first cgroup2 mount.
    for (const QByteArray &line : readAll(mountsFile).split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() >= 3 && w.at(2) == "cgroup2")
            return QString::fromUtf8(w.at(1));
    }
    return {};
}

QString CgroupFreezer::root()
{
    if (rootOverridden())
        return rootOverride();
    static const QString machine = unifiedRoot();
    return machine;
}

void CgroupFreezer::setRoot(const QString &root)
{
    rootOverride() = root;
    rootOverridden() = !root.isNull();
}

QString CgroupFreezer::unifiedPath(const QByteArray &procCgroup)
{
    for (const QByteArray &line : procCgroup.split('\n'))
        if (line.startsWith("0::"))
            return QString::fromUtf8(line.mid(3));
    return {};
}

bool CgroupFreezer::looksLikeAppScope(const QString &path, uint32_t uid)
{
    const QStringList steps = path.split(u'/', Qt::SkipEmptyParts);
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
    const QString folder = cgroupRoot + path;
    if (!QFileInfo(folder).isDir())
        return {{}, QStringLiteral("its group %1 is not under %2").arg(path, cgroupRoot)};

    // Every process of the scope and of its sub-groups must be one of the
    // application's, and every one of the application's must be in it.
    std::vector<int32_t> inScope;
    QStringList files{folder + QStringLiteral("/cgroup.procs")};
    QDirIterator sub(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (sub.hasNext())
        files.append(sub.next() + QStringLiteral("/cgroup.procs"));
    for (const QString &file : files)
        for (const QByteArray &word : readAll(file).split('\n'))
            if (const int pid = word.trimmed().toInt(); pid > 0)
                inScope.push_back(pid);
    std::vector<int32_t> sortedMembers = members;
    std::sort(sortedMembers.begin(), sortedMembers.end());
    std::sort(inScope.begin(), inScope.end());
    inScope.erase(std::unique(inScope.begin(), inScope.end()), inScope.end());
    for (int32_t pid : inScope)
        if (!std::binary_search(sortedMembers.begin(), sortedMembers.end(), pid))
            return {{}, QStringLiteral("its scope %1 also holds pid %2").arg(path).arg(pid)};
    for (int32_t pid : sortedMembers)
        if (!std::binary_search(inScope.begin(), inScope.end(), pid))
            return {{},
                    QStringLiteral("its process %1 is outside its scope %2").arg(pid).arg(path)};

    const QByteArray freeze = QFile::encodeName(folder + QStringLiteral("/cgroup.freeze"));
    if (::access(freeze.constData(), W_OK) != 0)
        return {{}, QStringLiteral("%1/cgroup.freeze is missing or not writable").arg(path)};
    return {folder, {}};
}

bool CgroupFreezer::setFrozen(const QString &scope, bool frozen)
{
    QFile f(scope + QStringLiteral("/cgroup.freeze"));
    // Unbuffered: the kernel takes the value in the one write.
    if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && f.write(frozen ? "1" : "0", 1) == 1)
        return true;
    NSLogString(QStringLiteral("cannot %1 the group %2: %3")
                    .arg(frozen ? QStringLiteral("freeze") : QStringLiteral("thaw"), scope,
                         f.errorString()));
    return false;
}

bool CgroupFreezer::isFrozen(const QString &scope)
{
    for (const QByteArray &line : readAll(scope + QStringLiteral("/cgroup.events")).split('\n'))
        if (line.startsWith("frozen "))
            return line.mid(7).trimmed() == "1";
    return false;
}
