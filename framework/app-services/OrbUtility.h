// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include <sys/time.h>

// Plain functions over platform services the framework needs. They keep no
// state of their own. Main thread only.

// ---- Opening at login ------------------------------------------------------
// The login items are the user's XDG autostart folder,
// $XDG_CONFIG_HOME/autostart, read as the list of its *.desktop files in
// file-name order; an index is a position in that list. An entry is this
// application's when its Exec program is this executable (by path, compared
// canonically) or when its file name is "marvane.desktop" (by name). An
// entry with Hidden=true is a deleted one: it never matches and is never
// touched, and neither is any file that does not match.

// Writes "marvane.desktop" after removing one old matching entry. Always 1.
int installThisAppAtLogin(bool hide, bool matchByName);
// Deletes the first matching entry only. 1 when one was deleted, else 0.
int removeThisAppAtLogin(bool matchByName);
// The index of the first matching entry, or -1.
int isThisAppAtLogin(bool matchByName);

// The autostart folder (created when missing).
QString OrbLoginItemsFolder();
// The file name install writes, "marvane.desktop".
QString OrbLoginItemFileName();
// The text of the entry that opens `executablePath` at login; `hide` is kept
// as X-Marvane-Hide.
QString OrbLoginItemText(const QString &executablePath, bool hide);
// `path` as one Exec argument: quoted and escaped when it holds blanks or
// other reserved characters, '%' doubled, then escaped as a string value.
QString OrbExecArgumentForPath(const QString &path);
// The program an Exec value (as it stands in the file) runs, unquoted and
// unescaped, or empty.
QString OrbProgramOfExecValue(const QString &execValue);

// ---- Handing off to the desktop --------------------------------------------

// Opens a new message in the user's mail program.
void OrbOpenMailerAndSendMessage(const QString &address, const QString &subject,
                                 const QString &body);
// The mailto URL of such a message: address, subject and body each
// percent-encoded, so '&', '#', '?', '%' and line breaks stay part of their
// field.
QUrl OrbMailtoURL(const QString &address, const QString &subject, const QString &body);

// Opens the URL in the user's default program for its scheme when the text
// is an absolute, valid URL; logs and does nothing otherwise. Callers that
// pass text from the network check the scheme themselves.
void OrbOpenURLWithString(const QString &urlText);

// `source` with every occurrence of `find` replaced, left to right, no
// overlap; `source` itself when `find` is empty or does not occur.
QString OrbExchangeStringWithString(const QString &source, const QString &find,
                                    const QString &replacement);

// ---- Taskbar entry and relaunch --------------------------------------------
// Whether the application shows in the taskbar and window switcher. The
// user's choice lives in the defaults store under "NSUIElement" ("1" = no
// entry, "0" = entry); Info.plist's "NSUIElement" is the default. The bundle
// itself is never written.

bool OrbIsAppIconVisibleInDock();
// Stores the choice and relaunches the application, which reads it at start.
void OrbSetAppIconVisibleInDock(bool visible);

// Starts a new instance of this executable with the same arguments and asks
// this one to quit; the new one waits for the lock as any second instance
// does. When the new instance cannot be started this one stays.
void restartApplication();

// What restartApplication uses to start the new instance; answers whether it
// was started. Tests put their own in so nothing is started or quit; an
// empty function restores QProcess::startDetached.
using OrbRelaunchStarter =
    std::function<bool(const QString &program, const QStringList &arguments)>;
void OrbSetRelaunchStarter(OrbRelaunchStarter starter);

// ---- Time stamps -----------------------------------------------------------

// Fills `now` with the current time of a monotonic clock: only differences
// between two stamps mean anything, and a clock the user or NTP sets back
// must not make a difference negative. Logs the failure code when the clock
// cannot be read (and leaves `now` as it was).
void OrbSaveTimeStampIn(timeval *now);

// Milliseconds since `earlier` (a stamp of OrbSaveTimeStampIn), never
// negative: the absolute value of the difference, truncated. 0 when the
// clock cannot be read.
int OrbGetTimeDiffFromTimeStamp(const timeval *earlier);
