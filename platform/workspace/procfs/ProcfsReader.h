// SPDX-License-Identifier: MIT
#pragma once

#include "workspace/WorkspaceApplication.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <sys/types.h>

class ProcRoot;

// What the workspace needs to know of a process, read from a /proc tree
// (the real one or a fixture). Facts that change only when the process
// runs another program are read once and kept per pid, start time and
// name, so that listing thirty windows costs thirty small reads of `stat`,
// not two hundred.
class ProcfsReader
{
public:
    struct Facts {
        int pid = 0;
        quint64 startTime = 0;
        int ppid = 0;
        uid_t uid = uid_t(-1);
        char state = 0;
        bool kernelThread = false;
        bool graphical = false; // its environment names a display
        QString executable;     // resolved exe, else the first word of cmdline
        QString commandWord;    // the first word of cmdline as typed
        QString shortName;      // comm

        // The launched application this process is, shown under `name`.
        WorkspaceApplication application(const QString &name) const;
    };

    // `root` is the /proc mount; tests pass a fixture tree.
    explicit ProcfsReader(const QString &root = QStringLiteral("/proc"));

    // Pure parsers over file contents (stat and status: process/).
    static bool environNamesDisplay(QByteArrayView environment);
    static QString firstCommandWord(QByteArrayView cmdline);

    // The numeric entries of the tree.
    QList<int> pids() const;
    // Fresh state and start time, cached rest; none once the process is gone.
    std::optional<Facts> facts(int pid);
    // Forgets processes not in `alive` so that the cache does not grow.
    void forgetAllBut(const QList<int> &alive);

    const QString &root() const { return root_; }

    // The file `name` of process `pid`, at most `limit` bytes; empty when
    // it cannot be read.
    QByteArray readFile(int pid, const char *name, qsizetype limit = 64 * 1024) const;

private:
    QString readExe(int pid) const;

    QString root_;
    std::shared_ptr<const ProcRoot> proc_;
    QHash<int, Facts> cache_;
};
