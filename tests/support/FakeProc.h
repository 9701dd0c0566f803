// SPDX-License-Identifier: MIT
#pragma once

// A /proc tree in a scratch folder, as the workspace's procfs side reads
// it: /proc/<pid>/{stat,status,environ,cmdline,exe} per process.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

class FakeProc
{
public:
    // The user a process belongs to unless it says otherwise.
    static constexpr uid_t kUser = 1000;

    struct Process {
        int pid;
        QString comm;
        char state = 'S';
        int ppid = 1;
        quint64 start = 100;
        uid_t uid = kUser;
        QByteArray environ = QByteArray("DISPLAY=:0\0", 11);
        QByteArray cmdline = {};
        QString exe = {}; // empty: no readable exe link
        quint64 flags = 0;
    };

    QString root() const { return dir_.path(); }
    // Writes (or rewrites) the process's entries.
    void add(const Process &p);
    void remove(int pid);

private:
    QTemporaryDir dir_;
};
