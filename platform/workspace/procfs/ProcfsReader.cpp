// SPDX-License-Identifier: MIT
#include "workspace/procfs/ProcfsReader.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// PF_KTHREAD of the kernel's task flags.
constexpr quint64 kKernelThreadFlag = 0x00200000;
} // namespace

ProcfsReader::ProcfsReader(const QString &root) : root_(root) {}

std::optional<ProcfsReader::Stat> ProcfsReader::parseStat(QByteArrayView bytes)
{
    // "pid (comm) state ppid ..." where comm may itself hold blanks and
    // parentheses: the name ends at the last ')'.
    const qsizetype open = bytes.indexOf('(');
    qsizetype close = -1;
    for (qsizetype i = bytes.size() - 1; i > open; --i) {
        if (bytes[i] == ')') {
            close = i;
            break;
        }
    }
    if (open <= 0 || close < 0)
        return std::nullopt;
    Stat s;
    bool ok = false;
    s.pid = bytes.first(open).trimmed().toInt(&ok);
    if (!ok || s.pid <= 0)
        return std::nullopt;
    s.comm = QString::fromUtf8(bytes.sliced(open + 1, close - open - 1));
    const QList<QByteArray> f = bytes.sliced(close + 1).toByteArray().simplified().split(' ');
    // After comm: 0 state, 1 ppid, ... 6 flags, ... 19 starttime.
    if (f.size() < 20 || f[0].size() != 1)
        return std::nullopt;
    s.state = f[0][0];
    s.ppid = f[1].toInt();
    s.flags = f[6].toULongLong();
    s.startTime = f[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return s;
}

std::optional<uid_t> ProcfsReader::parseRealUid(QByteArrayView status)
{
    qsizetype at = 0;
    while (at < status.size()) {
        qsizetype end = status.indexOf('\n', at);
        if (end < 0)
            end = status.size();
        QByteArrayView line = status.sliced(at, end - at);
        if (line.startsWith("Uid:")) {
            // "Uid:\treal\teffective\tsaved\tfs"
            const QList<QByteArray> f = line.sliced(4).toByteArray().simplified().split(' ');
            bool ok = false;
            const qulonglong uid = f.value(0).toULongLong(&ok);
            if (ok)
                return uid_t(uid);
            return std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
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
    DIR *d = opendir(QFile::encodeName(root_).constData());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (*n < '1' || *n > '9')
            continue;
        char *end = nullptr;
        long pid = strtol(n, &end, 10);
        if (*end == '\0' && pid > 0 && pid < INT32_MAX)
            out << int(pid);
    }
    closedir(d);
    return out;
}

QByteArray ProcfsReader::readFile(int pid, const char *name, qsizetype limit) const
{
    const QByteArray path = QFile::encodeName(root_) + '/' + QByteArray::number(pid) + '/' + name;
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out;
    char buf[4096];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    ::close(fd);
    return out;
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
    std::optional<Stat> st = parseStat(readFile(pid, "stat"));
    if (!st || st->pid != pid) {
        cache_.remove(pid);
        return std::nullopt;
    }
    auto it = cache_.find(pid);
    if (it == cache_.end() || it->startTime != st->startTime) {
        Facts f;
        f.pid = pid;
        f.startTime = st->startTime;
        f.shortName = st->comm;
        // Kernel threads carry the flag. Their pids say nothing: inside a
        // pid namespace pid 2 and its children are ordinary programs.
        f.kernelThread = st->flags & kKernelThreadFlag;
        if (std::optional<uid_t> uid = parseRealUid(readFile(pid, "status")))
            f.uid = *uid;
        if (!f.kernelThread) {
            const QByteArray cmdline = readFile(pid, "cmdline", 8192);
            f.commandWord = firstCommandWord(cmdline);
            f.executable = readExe(pid);
            // Where the flag is missing, a kernel thread still has neither
            // a command line nor an executable.
            f.kernelThread = cmdline.isEmpty() && f.executable.isEmpty();
            if (f.executable.isEmpty())
                f.executable = f.commandWord;
            if (!f.kernelThread)
                f.graphical = environNamesDisplay(readFile(pid, "environ", 256 * 1024));
        }
        it = cache_.insert(pid, f);
    }
    it->state = st->state;
    it->ppid = st->ppid;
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
