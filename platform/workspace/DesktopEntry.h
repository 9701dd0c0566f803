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
    QString name;           // Name=, in the user's language where the entry has it
    QString genericName;    // GenericName= ("Web Browser"), localised the same way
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
    // or no Exec). Name and GenericName take the value of the first of
    // `locales` the file translates them to (Name[de_DE], Name[de] ...),
    // else the plain key; see localeCandidates().
    static std::optional<DesktopEntry> parse(QByteArrayView bytes, const QString &id = {},
                                             const QStringList &locales = userLocales());

    // The locale the user reads messages in: LC_ALL, else LC_MESSAGES,
    // else LANG; an empty variable counts as unset.
    static QString messagesLocale();
    // The locale names a translated key is looked for under, best first:
    // for "lang_COUNTRY.ENCODING@MODIFIER" these are lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER and lang (the parts that are missing
    // drop out; the encoding never counts). None for "C", "POSIX" and an
    // empty locale, which read the plain keys.
    static QStringList localeCandidates(const QString &locale);
    // localeCandidates(messagesLocale()).
    static QStringList userLocales();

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
