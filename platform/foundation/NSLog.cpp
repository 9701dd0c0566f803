// SPDX-License-Identifier: MIT
#include "foundation/NSLog.h"

#include <QDateTime>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

// Builds log lines and writes them to standard error, with NSLog formatting its arguments and
// passing the text on to NSLogString.
Q_LOGGING_CATEGORY(lcFoundation, "marvane.platform.foundation")

QString NSLogFormatLine(const QString &message)
{
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The message goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1 %2[%3] %4\n")
        .arg(stamp, QString::fromLocal8Bit(program_invocation_short_name))
        .arg(getpid())
        .arg(message);
}

void NSLogString(const QString &message)
{
    const QByteArray line = NSLogFormatLine(message).toLocal8Bit();
    // One write(2) per line: atomic for lines below PIPE_BUF.
    const char *p = line.constData();
    size_t left = size_t(line.size());
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        // An interrupted write is repeated; after another error the rest of the line is dropped.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

void NSLog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char buffer[1024];
    va_list copy;
    // The first vsnprintf uses up the copy, leaving ap for a second pass. Text of up to 1023 bytes
    // fits the buffer; longer text is formatted again at its exact size plus the closing zero.
    va_copy(copy, ap);
    int n = vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    QString text;
    if (n >= 0 && size_t(n) < sizeof buffer) {
        text = QString::fromLocal8Bit(buffer, n);
    } else if (n >= 0) {
        QByteArray big(n + 1, '\0');
        vsnprintf(big.data(), size_t(n) + 1, format, ap);
        text = QString::fromLocal8Bit(big.constData(), n);
    }
    va_end(ap);
    NSLogString(text);
}
