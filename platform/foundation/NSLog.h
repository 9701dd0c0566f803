// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>

// The classic log line: "date time app[pid] message", written to standard
// error in one piece so lines from several processes never interleave.
void NSLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void NSLogString(const QString &message);

// Formats one log line without writing it (tests read the exact form).
QString NSLogFormatLine(const QString &message);

Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
