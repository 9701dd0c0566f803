// SPDX-License-Identifier: MIT
#include "core/FreezeLedger.h"

#include "bsd/ProcTable.h"
#include "core/ProcessTree.h"
#include "foundation/NSLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The first line of every ledger written here. parse compares the whole line, so a file that opens
// with anything else yields no entries at all.
constexpr char kHeader[] = "marvane-freeze-ledger 1";
// attachFile looks at a previous owner every 5 ms until its count of time slept reaches 1000 ms:
// at most 200 sleeps and 201 looks.
constexpr int kOwnerPollMs = 5;
constexpr int kOwnerGraceMs = 1000;

// Reads a pid, 1 to INT_MAX. A first character of '1' to '9' also shuts out the signs and blanks
// toInt would accept, and leading zeros such as "007". *out is written only on success.
bool readNumber(const QByteArray &word, int32_t *out)
{
    bool ok = false;
    const int v = word.toInt(&ok);
    // Digits only: "+5", " 5" or "0x5" are not what we write.
    if (!ok || v <= 0 || word.isEmpty() || word.at(0) < '1' || word.at(0) > '9')
        return false;
    *out = v;
    return true;
}

// As readNumber, but a leading 0 is allowed, since ownStart can put 0 in the owner line.
bool readStart(const QByteArray &word, uint64_t *out)
{
    bool ok = false;
    const qulonglong v = word.toULongLong(&ok);
    if (!ok || word.isEmpty() || word.at(0) < '0' || word.at(0) > '9')
        return false;
    *out = v;
    return true;
}

// Only folders of the shape we write: an absolute path without "." or ".."
// steps ending in an application scope, so a damaged file cannot point the
// freezer's write elsewhere.
bool plausibleScope(const QString &folder)
{
    // A newline in the path would split its ledger line in two. Spaces are fine, because the path
    // comes last on its line and parse takes the rest of the line whole.
    if (!folder.startsWith(u'/') || folder.contains(u'\n'))
        return false;
    const QStringList steps = folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &s : steps)
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    // "/" alone has no steps, so emptiness is tested before last() is called. Only the last step
    // has to look like a scope; the ones above it may have any name but "." and "..".
    return !steps.isEmpty() && steps.last().startsWith(QLatin1String("app-")) &&
           steps.last().endsWith(QLatin1String(".scope"));
}

// cpu.max as the kernel writes it: "max" or a quota, then a period.
bool plausibleCpuMax(const QByteArray &quota, const QByteArray &period)
{
    // At most 19 digits, which an unsigned 64-bit number can hold.
    auto digits = [](const QByteArray &w) {
        return !w.isEmpty() && w.size() <= 19 &&
               std::all_of(w.cbegin(), w.cend(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "max 100000" and "20000 100000" pass; "20000 max" does not, as only the quota may be
    // unlimited.
    return (quota == "max" || digits(quota)) && digits(period);
}

// The pid alone could belong to a newer process, so the start time must match too. A zombie counts
// as ended: it runs no code and there is nothing left in it to resume.
bool sameProcessAlive(int32_t pid, uint64_t start)
{
    const auto n = ProcessTree::readOne(*ProcTable::defaultTable(), pid);
    return n && n->startTime == start && !n->zombie();
}

uint64_t ownStart()
{
    // Read once: it names this process for its whole life.
    static const uint64_t start = ProcessTree::startTimeOf(int32_t(::getpid())).value_or(0);
    return start;
}
} // namespace

FreezeLedger &FreezeLedger::shared()
{
    static FreezeLedger ledger;
    return ledger;
}

// The uid in the name keeps users who share one temporary folder apart. For uid 1000, a TMPDIR of
// "/var/tmp//" gives "/var/tmp/marvane-runtime-1000", and "/" gives "/marvane-runtime-1000" with
// no doubled slash.
QString FreezeLedger::fallbackFolder()
{
    // TMPDIR as every program reads it; a relative one means nothing here.
    QString base = qEnvironmentVariable("TMPDIR");
    if (!base.startsWith(u'/'))
        base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base == QLatin1String("/"))
        base.clear();
    return base + QStringLiteral("/marvane-runtime-%1").arg(::geteuid());
}

// Answers an empty string when the folder can be used, else words that complete "<folder> is ...",
// the way defaultPath puts them in its note. Without `create` the folder is only looked at, never
// made or changed.
QString FreezeLedger::folderProblem(const QString &folder, bool create)
{
    const QByteArray path = QFile::encodeName(folder);
    // The folder sits in a place anybody may write to: it is made by us or
    // refused, and looked at through one descriptor opened without
    // following a link, so what is checked is what is used.
    bool made = false;
    if (create) {
        // A folder that is already there is no failure, but `made` stays false: it must pass the
        // checks below as it stands, and its mode is not put right for it.
        if (::mkdir(path.constData(), 0700) == 0)
            made = true;
        else if (errno != EEXIST)
            return QStringLiteral("not to be made (%1)")
                .arg(QString::fromLocal8Bit(strerror(errno)));
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept before lstat, which may overwrite errno.
        const int error = errno;
        // With O_DIRECTORY a link is answered ENOTDIR, not ELOOP.
        struct stat link {
        };
        if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("a symbolic link");
        switch (error) {
        case ELOOP:
            return QStringLiteral("a symbolic link");
        case ENOTDIR:
            return QStringLiteral("not a folder");
        case ENOENT:
            return QStringLiteral("missing");
        default:
            return QStringLiteral("not to be opened (%1)")
                .arg(QString::fromLocal8Bit(strerror(error)));
        }
    }
    struct stat st {
    };
    QString problem;
    if (::fstat(fd, &st) != 0) {
        problem =
            QStringLiteral("not to be read (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    } else if (st.st_uid != ::geteuid()) {
        problem = QStringLiteral("owned by uid %1, not by this user").arg(st.st_uid);
    } else {
        // The umask may have taken bits off what mkdir was asked for.
        if (made && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) == 0)
            st.st_mode = (st.st_mode & ~mode_t(07777)) | 0700;
        // The mask takes in the setuid, setgid and sticky bits, so 01700 is refused just as 0755
        // is.
        if ((st.st_mode & 07777) != 0700)
            problem = QStringLiteral("of mode %1, not 0700")
                          .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
    }
    ::close(fd);
    return problem;
}

// Prefers XDG_RUNTIME_DIR and turns to the fallback folder only when that is unset or has a
// problem. An empty answer means neither will do and the ledger lives in memory. `note` may be
// null; it is left untouched when the runtime folder is used, so an empty note means there is
// nothing to report.
QString FreezeLedger::defaultPath(QString *note)
{
    const QString name = QStringLiteral("/marvane-freeze-ledger");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (runtime.isEmpty()) {
        why = QStringLiteral("XDG_RUNTIME_DIR is not set");
    } else {
        const QString problem = folderProblem(runtime, false);
        if (problem.isEmpty())
            return runtime + name;
        why = QStringLiteral("XDG_RUNTIME_DIR %1 is %2").arg(runtime, problem);
    }
    const QString fallback = fallbackFolder();
    const QString problem = folderProblem(fallback, true);
    if (note)
        *note = problem.isEmpty()
                    ? QStringLiteral("%1; it is kept in %2").arg(why, fallback)
                    : QStringLiteral("%1 and %2 is %3; what Marvane freezes is remembered in "
                                     "memory only and is not resumed should Marvane end "
                                     "abruptly")
                          .arg(why, fallback, problem);
    return problem.isEmpty() ? fallback + name : QString();
}

QList<FreezeEntry> FreezeLedger::attachDefaultFile()
{
    QString note;
    const QString path = defaultPath(&note);
    if (!note.isEmpty())
        NSLogString(QStringLiteral("Freeze ledger: ") + note);
    return attachFile(path);
}

// One line for each entry, the application's pid and start time first: "signal 4100 88231 4107
// 88240" is process 4107 of application 4100. An entry whose scope or cpu.max fails the checks
// parse makes is left out without a log line.
QByteArray FreezeLedger::serialize(int32_t ownerPid, uint64_t ownerStart,
                                   const QList<FreezeEntry> &entries)
{
    QByteArray out = QByteArray(kHeader) + '\n';
    out += "owner " + QByteArray::number(ownerPid) + ' ' + QByteArray::number(ownerStart) + '\n';
    for (const FreezeEntry &e : entries) {
        const QByteArray app = QByteArray::number(e.root) + ' ' + QByteArray::number(e.rootStart);
        if (e.method == FreezeEntry::Method::Signal)
            out += "signal " + app + ' ' + QByteArray::number(e.pid) + ' ' +
                   QByteArray::number(e.start) + '\n';
        else if (e.method == FreezeEntry::Method::Cgroup && plausibleScope(e.cgroup))
            out += "cgroup " + app + ' ' + e.cgroup.toUtf8() + '\n';
        else if (e.method == FreezeEntry::Method::CpuLimit && plausibleScope(e.cgroup)) {
            // The value may still carry the newline the kernel ends it with, hence trimmed(). Just
            // two words are accepted, a quota and a period.
            const QList<QByteArray> v = e.cpuMax.trimmed().split(' ');
            if (v.size() == 2 && plausibleCpuMax(v[0], v[1]))
                out += "cpumax " + app + ' ' + v[0] + ' ' + v[1] + ' ' + e.cgroup.toUtf8() + '\n';
        }
    }
    return out;
}

// A malformed line is logged and skipped, and the lines around it still count. The owner stays 0
// when no valid owner line is found, which attachFile takes as nobody to wait for.
QList<FreezeEntry> FreezeLedger::parse(const QByteArray &text, int32_t *ownerPid,
                                       uint64_t *ownerStart)
{
    *ownerPid = 0;
    *ownerStart = 0;
    QList<FreezeEntry> out;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kHeader) {
        if (!text.isEmpty())
            NSLogString(QStringLiteral("Freeze ledger: unknown format; nothing in it is used"));
        return out;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            continue;
        const QList<QByteArray> w = line.split(' ');
        FreezeEntry e;
        bool ok = false;
        if (w.at(0) == "owner" && w.size() == 3) {
            ok = readNumber(w.at(1), ownerPid) && readStart(w.at(2), ownerStart);
            // The pid may have been read before the start time failed. Half an owner must not be
            // waited for, so the pid is cleared, and the line is then logged as malformed.
            if (!ok)
                *ownerPid = 0;
            if (ok)
                continue;
        } else if (w.at(0) == "signal" && w.size() == 5) {
            e.method = FreezeEntry::Method::Signal;
            ok = readNumber(w.at(1), &e.root) && readStart(w.at(2), &e.rootStart) &&
                 readNumber(w.at(3), &e.pid) && readStart(w.at(4), &e.start);
        } else if (w.at(0) == "cgroup" && w.size() >= 4) {
            e.method = FreezeEntry::Method::Cgroup;
            // The path begins after three words and their three spaces: for "cgroup 4100 88231
            // /..." that is 6 + 4 + 5 + 3 = 18. Taking the rest of the line, not w.at(3), keeps a
            // path with spaces whole.
            const qsizetype at = w.at(0).size() + w.at(1).size() + w.at(2).size() + 3;
            e.cgroup = QString::fromUtf8(line.mid(at));
            ok = readNumber(w.at(1), &e.root) && readStart(w.at(2), &e.rootStart) &&
                 plausibleScope(e.cgroup);
        } else if (w.at(0) == "cpumax" && w.size() >= 6) {
            e.method = FreezeEntry::Method::CpuLimit;
            // Same reckoning over five words, each with the space after it: "cpumax 4100 88231
            // 20000 100000 " puts the path at 31.
            qsizetype at = 0;
            for (int k = 0; k < 5; ++k)
                at += w.at(k).size() + 1;
            e.cgroup = QString::fromUtf8(line.mid(at));
            e.cpuMax = w.at(3) + ' ' + w.at(4);
            ok = readNumber(w.at(1), &e.root) && readStart(w.at(2), &e.rootStart) &&
                 plausibleCpuMax(w.at(3), w.at(4)) && plausibleScope(e.cgroup);
        }
        if (ok)
            out.append(e);
        else
            NSLogString(QStringLiteral("Freeze ledger: skipping malformed line %1: %2")
                            .arg(i + 1)
                            .arg(QString::fromUtf8(line.left(200))));
    }
    return out;
}

// Takes over the ledger at `path` and answers what a gone owner left in it. Those entries are not
// added to entries_, and the write below replaces or removes the file, so the caller has to act on
// the returned list; Engine::lockOnFile hands it to resumeEntries.
QList<FreezeEntry> FreezeLedger::attachFile(const QString &path)
{
    path_ = path;
    if (path_.isEmpty())
        return {};
    QFile f(path_);
    QList<FreezeEntry> left;
    if (f.open(QIODevice::ReadOnly)) {
        int32_t owner = 0;
        uint64_t ownerStart = 0;
        const QList<FreezeEntry> found = parse(f.readAll(), &owner, &ownerStart);
        f.close();
        // The lock is handed over while its holder is still on its way out
        // (the kernel closes its files before it turns into a zombie): an
        // owner that is ending is given a moment to be gone. One that lives
        // on is another Marvane with a ledger of its own.
        bool ownerAlive = owner > 0 && owner != int32_t(::getpid());
        // The owner is looked at before the first sleep, so one already gone costs no wait. The
        // loop ends with ownerAlive true only when the grace has run out.
        for (int waited = 0; ownerAlive; waited += kOwnerPollMs) {
            ownerAlive = sameProcessAlive(owner, ownerStart);
            if (!ownerAlive || waited >= kOwnerGraceMs)
                break;
            ::usleep(kOwnerPollMs * 1000);
        }
        if (ownerAlive) {
            // Another Marvane keeps it; ours stays in memory.
            NSLogString(QStringLiteral("Freeze ledger: %1 belongs to the running Marvane %2; "
                                       "this one keeps its own in memory")
                            .arg(path_)
                            .arg(owner));
            // With no path, later calls to write() leave the other instance's file alone.
            path_.clear();
            return {};
        }
        // An entry this instance holds too is its own freeze, made before the file was attached;
        // handing it back would have the caller resume it.
        for (const FreezeEntry &e : found)
            if (!entries_.contains(e))
                left.append(e);
    }
    // From here the file names this process as owner, or is gone if nothing is held yet.
    write();
    return left;
}

// Entries keep the order they were added in, which Engine::resumeEntries relies on to resume the
// last stopped first. Duplicates are dropped. Answers false only when the file could not be
// written; the entries are held in memory even then.
bool FreezeLedger::add(const QList<FreezeEntry> &entries)
{
    for (const FreezeEntry &e : entries)
        if (!entries_.contains(e))
            entries_.append(e);
    return write();
}

void FreezeLedger::remove(const FreezeEntry &entry)
{
    if (entries_.removeAll(entry) > 0)
        write();
}

// Removes and returns the application's entries whatever their method, in the order they were
// added. Nothing is resumed here: that is up to the caller.
QList<FreezeEntry> FreezeLedger::takeApplication(int32_t root, uint64_t rootStart)
{
    QList<FreezeEntry> taken;
    // takeAt moves the next entry into place i, so i advances only when nothing was taken.
    for (qsizetype i = 0; i < entries_.size();) {
        if (entries_[i].root == root && entries_[i].rootStart == rootStart)
            taken.append(entries_.takeAt(i));
        else
            ++i;
    }
    if (!taken.isEmpty())
        write();
    return taken;
}

// Matches the stopped process itself, not its application, so the rest of the family stays in the
// ledger.
void FreezeLedger::forgetProcess(int32_t pid, uint64_t start)
{
    const qsizetype removed = entries_.removeIf([&](const FreezeEntry &e) {
        return e.method == FreezeEntry::Method::Signal && e.pid == pid && e.start == start;
    });
    if (removed > 0)
        write();
}

bool FreezeLedger::holds(int32_t root, uint64_t rootStart, FreezeEntry::Method m) const
{
    for (const FreezeEntry &e : entries_)
        if (e.root == root && e.rootStart == rootStart && e.method == m)
            return true;
    return false;
}

void FreezeLedger::forgetEnded()
{
    const qsizetype before = entries_.size();
    entries_.removeIf([](const FreezeEntry &e) {
        // Cgroup and CpuLimit entries last as long as the scope's folder, even if the root process
        // has ended: other members may still be frozen or limited in it.
        if (e.method != FreezeEntry::Method::Signal)
            return !QFileInfo(e.cgroup).isDir();
        return !sameProcessAlive(e.pid, e.start);
    });
    if (entries_.size() != before)
        write();
}

// Drops the records only; whatever is stopped stays stopped.
void FreezeLedger::clear()
{
    entries_.clear();
    write();
}

// Brings the file in line with entries_. With no path there is nothing to do, and that counts as
// success.
bool FreezeLedger::write()
{
    if (path_.isEmpty())
        return true;
    const QByteArray file = QFile::encodeName(path_);
    if (entries_.isEmpty()) {
        // Nothing frozen: no file, so nobody after us has anything to do.
        if (::unlink(file.constData()) != 0 && errno != ENOENT)
            perror("Freeze ledger unlink");
        return true;
    }
    const QByteArray text = serialize(int32_t(::getpid()), ownStart(), entries_);
    // Written whole beside the file and renamed over it, so a reader (the
    // watchdog after a crash of ours) sees the old ledger or the new one,
    // never half of one. No fsync: the file must outlast Marvane, not the
    // machine (after a reboot nothing is frozen).
    const QByteArray temp = file + ".new-" + QByteArray::number(::getpid());
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ::fchmod(fd, 0600);
        qsizetype done = 0;
        // write() may take only part of the text, so the loop goes on from `done`. An interrupted
        // call is tried again; a result of 0 counts as failure, so the loop cannot spin.
        while (ok && done < text.size()) {
            const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += n;
        }
        // close() stands first so that it runs even after a failed write. An error from it also
        // stops the rename, which keeps a doubtful file from replacing the old ledger.
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(temp.constData(), file.constData()) == 0;
    }
    // On failure the previous ledger file stays as it was while entries_ holds the newer state;
    // the next change tries again with the full list.
    if (!ok) {
        // Reported before the unlink, which may change errno.
        perror("Freeze ledger write");
        ::unlink(temp.constData());
        NSLogString(QStringLiteral("Freeze ledger: cannot write %1").arg(path_));
    }
    return ok;
}
