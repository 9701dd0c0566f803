// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One thing Marvane froze: a process it sent SIGSTOP, or a cgroup whose
// freezer it set; or a scope whose cpu.max it lowered, with the value to
// put back. `root` is the listed application the entry belongs to
// (the process itself for the listed one); each process is named by pid and
// start time so that a reused pid is never taken for it.
struct FreezeEntry {
    enum class Method { Signal, Cgroup, CpuLimit };
    Method method = Method::Signal;
    int32_t root = 0;
    uint64_t rootStart = 0;
    int32_t pid = 0; // Signal: the process stopped
    uint64_t start = 0;
    QString cgroup; // Cgroup, CpuLimit: the scope's folder
    // CpuLimit: what cpu.max held before ("max 100000", "50000 100000").
    QByteArray cpuMax;
    bool operator==(const FreezeEntry &) const = default;
};

// What Marvane froze and has not resumed yet, kept so that whoever comes
// after a crash (Revivall, the next start) resumes exactly that. The file
// is written whole and renamed into place, owner-only, before a stop is
// sent; without a file (no private folder to keep it in, or before the lock
// is held) the ledger lives in memory only.
//
// File format, one record a line, fields separated by one blank:
//   marvane-freeze-ledger 1
//   owner <pid> <start>
//   signal <root> <root start> <pid> <start>
//   cgroup <root> <root start> <folder to the end of the line>
//   cpumax <root> <root start> <quota|max> <period> <folder to the end>
// A line that does not read as one of these is skipped with a log line, so
// a kind added later costs an older reader that entry only.
class FreezeLedger
{
public:
    static FreezeLedger &shared();

    // marvane-freeze-ledger in $XDG_RUNTIME_DIR when that is a private
    // folder of ours, else in fallbackFolder() (made when missing), so that
    // Marvane, its watchdog and the next Marvane of the same environment
    // all find it. Empty when neither folder may hold it. `note`, when
    // given, says why the fallback was taken or why there is no file.
    static QString defaultPath(QString *note = nullptr);
    // <$TMPDIR, or /tmp>/marvane-runtime-<uid>.
    static QString fallbackFolder();
    // Why `folder` may not hold the ledger, empty when it may: it must be a
    // folder of this user's, not a symbolic link, with mode 0700. With
    // `create` a missing folder is made so first.
    static QString folderProblem(const QString &folder, bool create);
    // attachFile(defaultPath()), saying in the log where the ledger is when
    // it is not in $XDG_RUNTIME_DIR.
    QList<FreezeEntry> attachDefaultFile();

    // From now on the ledger is kept in `path` (empty: memory only). What
    // the file holds is read first: when its owner is gone, its entries are
    // answered (for the caller to resume) and not kept; when the owner lives
    // (another Marvane) they are kept untouched. This process becomes the
    // owner.
    QList<FreezeEntry> attachFile(const QString &path);
    QString path() const { return path_; }

    const QList<FreezeEntry> &entries() const { return entries_; }
    // Adds entries (skipping ones it holds already) and writes the file.
    bool add(const QList<FreezeEntry> &entries);
    // Removes that one entry, if held, and writes the file.
    void remove(const FreezeEntry &entry);
    // Removes every entry of the application `root`/`rootStart`; answers
    // them in the order they were added.
    QList<FreezeEntry> takeApplication(int32_t root, uint64_t rootStart);
    // Removes the signal entries of the one process `pid`/`start`, whatever
    // its application, in one write: the other entries never leave the file.
    void forgetProcess(int32_t pid, uint64_t start);
    // Whether an entry of application `root`/`rootStart` has method `m`.
    bool holds(int32_t root, uint64_t rootStart, FreezeEntry::Method m) const;
    // Drops the entries whose process or folder has gone, then writes.
    void forgetEnded();
    // Empties the ledger (memory and file); for tests.
    void clear();

    static QByteArray serialize(int32_t ownerPid, uint64_t ownerStart,
                                const QList<FreezeEntry> &entries);
    // Reads `text`; malformed lines are skipped and logged, never taken
    // for a pid. Owner 0/0 when the file names none.
    static QList<FreezeEntry> parse(const QByteArray &text, int32_t *ownerPid,
                                    uint64_t *ownerStart);

private:
    bool write();

    QString path_;
    QList<FreezeEntry> entries_;
};
