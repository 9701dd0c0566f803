// SPDX-License-Identifier: MIT
#include "support/FakeProc.h"

#include <QDir>
#include <QFile>

namespace {

// WriteOnly truncates, so adding a pid again leaves nothing of the older contents.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

} // namespace

void FakeProc::add(const Process &p)
{
    const QString d = QStringLiteral("%1/%2").arg(root()).arg(p.pid);
    QDir().mkpath(d);
    // arg() fills the lowest marker left, so the calls follow the marker numbers, not the field
    // order: ppid is the fourth field but %6, and comes last. The pid fills %1 three times, as
    // process, group and session.
    write(d + "/stat", QStringLiteral("%1 (%2) %3 %6 %1 %1 0 -1 %4 0 0 0 0 0 0 0 0 20 0 1 0 %5 "
                                      "1000 100 18446744073709551615\n")
                           .arg(p.pid)
                           .arg(p.comm)
                           .arg(QChar::fromLatin1(p.state))
                           .arg(p.flags)
                           .arg(p.start)
                           .arg(p.ppid)
                           .toUtf8());
    write(d + "/status",
          QStringLiteral("Name:\t%1\nUid:\t%2\t%2\t%2\t%2\n").arg(p.comm).arg(p.uid).toUtf8());
    write(d + "/environ", p.environ);
    write(d + "/cmdline", p.cmdline);
    // link() does not replace an existing file, so the old link goes first.
    QFile::remove(d + "/exe");
    if (!p.exe.isEmpty())
        QFile::link(p.exe, d + "/exe");
}

void FakeProc::remove(int pid)
{
    QDir(QStringLiteral("%1/%2").arg(root()).arg(pid)).removeRecursively();
}
