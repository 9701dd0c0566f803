// SPDX-License-Identifier: MIT
#include "core/ProtectedProcesses.h"

#include "bsd/ProcTable.h"
#include "bsd/sysctl_proc.h"
#include "foundation/SessionBusDaemon.h"
#include "workspace/x11/X11Session.h"

#include <QGuiApplication>

#include <unistd.h>

namespace {
// The desktop's processes rarely change; asking the X server and the bus
// again after this long follows a restarted window manager.
constexpr qint64 kDesktopMaxAgeMs = 3000;
constexpr qint64 kDesktopRecheckMs = 200;

// Only Marvane on a real X11 desktop asks the X server and the bus: the
// watchdog and the command line have no desktop to ask, and tests that run
// offscreen must never reach the display or session bus of the desktop they
// run on.
bool onX11Desktop()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

ProtectedProcesses &ProtectedProcesses::shared()
{
    static ProtectedProcesses instance;
    return instance;
}

void ProtectedProcesses::setDesktopSource(DesktopSource source)
{
    source_ = std::move(source);
    desktop_.clear();
    desktopStarts_.clear();
    age_.invalidate();
    checked_.invalidate();
}

QList<ProtectedProcesses::Desktop> ProtectedProcesses::askTheDesktop()
{
    QList<Desktop> out;
    if (!onX11Desktop())
        return out;
    {
        X11Session x;
        if (x.alive()) {
            if (const int server = x.serverPid(); server > 0)
                out.append({server, QStringLiteral("the X server")});
            if (const int wm = x.windowManagerPid(); wm > 0)
                out.append({wm, QStringLiteral("the window manager")});
        }
    }
    // The session's bus daemon, as the bus itself tells it.
    if (const int32_t daemon = sessionBusDaemonPid(); daemon > 0)
        out.append({daemon, QStringLiteral("the session's D-Bus daemon")});
    return out;
}

const QList<ProtectedProcesses::Desktop> &ProtectedProcesses::desktop()
{
    bool stale = !age_.isValid() || age_.elapsed() > kDesktopMaxAgeMs;
    // One stop asks for every process of a family in a row: what was
    // checked a moment ago still holds.
    if (!stale && checked_.isValid() && checked_.elapsed() < kDesktopRecheckMs)
        return desktop_;
    checked_.start();
    // A desktop process that went (a window manager replaced) is looked for
    // again at once.
    for (qsizetype i = 0; !stale && i < desktop_.size(); ++i) {
        const auto n = ProcessTree::readOne(*ProcTable::defaultTable(), desktop_[i].pid);
        stale = !n || n->startTime != desktopStarts_.value(i);
    }
    if (stale) {
        desktop_ = source_ ? source_() : askTheDesktop();
        desktopStarts_.clear();
        for (const Desktop &d : desktop_) {
            const auto n = ProcessTree::readOne(*ProcTable::defaultTable(), d.pid);
            desktopStarts_.append(n ? n->startTime : 0);
        }
        age_.start();
    }
    return desktop_;
}

QString ProtectedProcesses::desktopReason(const ProcessNode &node)
{
    if (node.pid == int32_t(::getpid()))
        return QStringLiteral("pid %1 is Marvane itself; it does not stop itself").arg(node.pid);
    const QString name = QString::fromStdString(node.comm);
    // The watchdog runs as its own program image; a frozen one could not
    // resume anything.
    if (name == QLatin1String("Revivall"))
        return QStringLiteral("pid %1 is Revivall, Marvane's watchdog; it is never stopped")
            .arg(node.pid);
    bool serverKnown = false;
    for (const Desktop &d : desktop()) {
        serverKnown = serverKnown || d.what == QLatin1String("the X server");
        if (d.pid == node.pid)
            return QStringLiteral("pid %1 is %2; stopping it would freeze the desktop")
                .arg(node.pid)
                .arg(d.what);
    }
    // Without a local connection to tell, an X server is known by its name.
    static const QStringList servers{QStringLiteral("Xorg"), QStringLiteral("Xvfb"),
                                     QStringLiteral("Xwayland"), QStringLiteral("X")};
    if (!serverKnown && servers.contains(name))
        return QStringLiteral("pid %1 is the X server; stopping it would freeze the desktop")
            .arg(node.pid);
    return {};
}

QString ProtectedProcesses::reason(const ProcessNode &node)
{
    if (QString why = desktopReason(node); !why.isEmpty())
        return why;
    if (node.uid != uint32_t(::getuid()))
        return QStringLiteral("pid %1 belongs to another user (uid %2)")
            .arg(node.pid)
            .arg(node.uid);
    return {};
}

QString ProtectedProcesses::reasonForPid(int32_t pid)
{
    const auto n = ProcessTree::readOne(*ProcTable::defaultTable(), pid);
    return n ? reason(*n) : QString();
}

bool ProtectedProcesses::shieldsSubtree(const ProcessNode &node)
{
    return !desktopReason(node).isEmpty();
}
