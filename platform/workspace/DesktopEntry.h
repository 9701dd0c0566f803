// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The few keys of a freedesktop .desktop file that name and draw an
// application: what the user calls it, what it runs and its icon.
struct DesktopEntry {
    QString id;             // desktop file id, e.g. "debian-xterm.desktop"
    QString name;           // Name=
    QString exec;           // Exec= as written
    QString program;        // the program Exec= runs (first word, env skipped)
    QString icon;           // Icon=: a theme name or an absolute path
    QString startupWMClass; // StartupWMClass=
    bool noDisplay = false;
    // Exec= passes the program more than field codes (%f, %U ...): a
    // settings dialog or a mode of the application rather than itself.
    bool execHasArguments = false;

    // Reads the [Desktop Entry] group. Answers nothing for files that do
    // not describe a usable application (other types, Hidden=true, no Name
    // or no Exec).
    static std::optional<DesktopEntry> parse(QByteArrayView bytes, const QString &id = {});

    // The program of an Exec= value: the first argument after unquoting,
    // skipping a leading "env VAR=value ..." wrapper.
    static QString programOfExec(const QString &exec);
    // Whether the program of an Exec= value is given arguments other than
    // field codes.
    static bool passesArguments(const QString &exec);
    // The argument vector an Exec= value starts with no files or URLs:
    // unquoted, field codes dropped, "%%" turned into "%".
    static QStringList argumentsOfExec(const QString &exec);
};
