// SPDX-License-Identifier: MIT
#include "workspace/procfs/ProcfsReader.h"

#include "process/ProcRoot.h"

#include <QFile>
#include <QSet>

#include <cstring>
#include <unistd.h>

ProcfsReader::ProcfsReader(const QString &root)
    : root_(root), proc_(std::make_shared<const ProcRoot>(QFile::encodeName(root).toStdString()))
{
}

bool ProcfsReader::environNamesDisplay(QByteArrayView environment)
{
    qsizetype at = 0;
    while (at < environment.size()) {
        qsizetype end = environment.indexOf('\0', at);
        if (end < 0)
            end = environment.size();
        QByteArrayView var = environment.sliced(at, end - at);
        for (const char *key : {"DISPLAY=", "WAYLAND_DISPLAY="}) {
            // An empty value names no display.
            if (var.startsWith(key) && var.size() > qsizetype(strlen(key)))
                return true;
        }
        at = end + 1;
    }
    return false;
}

QString ProcfsReader::firstCommandWord(QByteArrayView cmdline)
{
    qsizetype end = cmdline.indexOf('\0');
    QByteArrayView first = end < 0 ? cmdline : cmdline.first(end);
    // Programs that rewrite their title put everything into argv[0],
    // separated by blanks.
    const qsizetype blank = first.indexOf(' ');
    if (blank >= 0)
        first = first.first(blank);
    return QString::fromLocal8Bit(first);
}

QList<int> ProcfsReader::pids() const
{
    QList<int> out;
    proc_->forEachPid([&](int32_t pid) { out << int(pid); });
    return out;
}

QByteArray ProcfsReader::readFile(int pid, const char *name, qsizetype limit) const
{
    std::string out;
    if (limit <= 0 || !proc_->readOf(pid, name, size_t(limit), &out))
        return {};
    return QByteArray::fromStdString(out);
}

QString ProcfsReader::readExe(int pid) const
{
    const QByteArray path = QFile::encodeName(root_) + '/' + QByteArray::number(pid) + "/exe";
    char buf[4096];
    ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    QByteArray target(buf, n);
    // An executable replaced on disk (an upgrade) keeps running; the
    // kernel marks the old file, the path is still the application's.
    if (target.endsWith(" (deleted)"))
        target.chop(10);
    return QFile::decodeName(target);
}

WorkspaceApplication ProcfsReader::Facts::application(const QString &name) const
{
    WorkspaceApplication a;
    a.pid = pid;
    a.startTime = startTime;
    a.path = executable;
    a.commandWord = commandWord;
    a.name = name;
    return a;
}

std::optional<ProcfsReader::Facts> ProcfsReader::facts(int pid)
{
    ProcessStat st;
    if (!proc_->stat(pid, &st)) {
        cache_.remove(pid);
        return std::nullopt;
    }
    auto it = cache_.find(pid);
    // exec keeps the pid and start time and changes the rest: a process
    // read between fork and exec (a launcher's copy) would stay that copy.
    // Its name in `stat`, read each time anyway, tells that it ran a new
    // program.
    if (it == cache_.end() || it->startTime != st.starttime ||
        it->shortName != QString::fromUtf8(st.comm)) {
        Facts f;
        f.pid = pid;
        f.startTime = st.starttime;
        f.shortName = QString::fromUtf8(st.comm);
        // Kernel threads carry the flag. Their pids say nothing: inside a
        // pid namespace pid 2 and its children are ordinary programs.
        f.kernelThread = st.flags & kProcessKernelThreadFlag;
        if (uint32_t ruid, euid; proc_->statusUids(pid, &ruid, &euid))
            f.uid = uid_t(ruid);
        if (!f.kernelThread) {
            const QByteArray cmdline = readFile(pid, "cmdline", 8192);
            f.commandWord = firstCommandWord(cmdline);
            f.executable = readExe(pid);
            // Where the flag is missing, a kernel thread still has neither
            // a command line nor an executable.
            f.kernelThread = cmdline.isEmpty() && f.executable.isEmpty();
            if (f.executable.isEmpty())
                f.executable = f.commandWord;
            if (!f.kernelThread) {
                const QByteArray environment = readFile(pid, "environ", 256 * 1024);
                // Caught inside exec: the new program's name is set before
                // its arguments and environment are there. Not kept, so
                // the next listing reads the process again.
                if (cmdline.isEmpty() && environment.isEmpty()) {
                    f.state = st.state;
                    f.ppid = st.ppid;
                    return f;
                }
                f.graphical = environNamesDisplay(environment);
            }
        }
        it = cache_.insert(pid, f);
    }
    it->state = st.state;
    it->ppid = st.ppid;
    return *it;
}

void ProcfsReader::forgetAllBut(const QList<int> &alive)
{
    const QSet<int> keep(alive.begin(), alive.end());
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (keep.contains(it.key()))
            ++it;
        else
            it = cache_.erase(it);
    }
}
