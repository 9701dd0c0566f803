// SPDX-License-Identifier: MIT
#include "ProcessWindow/RefreshTimers.h"

#include <cstdlib>

#include "foundation/NSLog.h"

#include <QSet>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

// Turns periods in seconds into Qt timers and decides when a new timer or reading would be
// superfluous. Both repeating and justRead take their interval from timerIntervalMsec, so a
// corrected period means the same to each. The object name given to a timer is also how
// onceUnlessDue finds it again under its parent. Timers from once are already running and free
// themselves, while those from repeating wait for the caller to start them.
int RefreshTimers::timerIntervalMsec(float periodSeconds, const char *timerName)
{
    static QSet<QString> warned;
    constexpr float kMinimum = 0.05f;
    // INT_MAX / 1000 is 2147483 seconds, so the product in milliseconds still fits an int.
    constexpr float kMaximum = float(INT_MAX / 1000);
    float period = periodSeconds;
    // A period of 0 or less (or NaN) nothing prevents in the store would
    // make the timer fire back to back and eat a processor.
    if (!(period >= kMinimum))
        period = kMinimum;
    else if (period > kMaximum)
        period = kMaximum;
    // NaN differs from everything, so it is reported here too. The set lives as long as the
    // process, which limits the log to one line per timer name.
    if (period != periodSeconds && !warned.contains(QLatin1String(timerName))) {
        warned.insert(QLatin1String(timerName));
        NSLog("%s: a period of %g s cannot be used; running every %g s", timerName,
              double(periodSeconds), double(period));
    }
    return std::max(1, int(std::lround(double(period) * 1000.0)));
}

QTimer *RefreshTimers::repeating(QObject *parent, const char *name, float periodSeconds)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(timerIntervalMsec(periodSeconds, name));
    return timer;
}

QTimer *RefreshTimers::once(QObject *parent, const char *name, int seconds)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setSingleShot(true);
    timer->setInterval(seconds * 1000);
    // The timer is gone soon after it fires, so a caller must not hold on to the plain pointer
    // beyond that.
    QObject::connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    timer->start();
    return timer;
}

QTimer *RefreshTimers::onceUnlessDue(QObject *parent, const char *name, int seconds, int withinMs)
{
    const QList<QTimer *> pending =
        parent->findChildren<QTimer *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    // For 10 seconds and a tolerance of 500 ms, a timer with 10300 ms left is close enough and
    // gives null; one with 9000 ms left does not count.
    for (const QTimer *t : pending)
        if (t->isActive() && std::abs(t->remainingTime() - seconds * 1000) <= withinMs)
            return nullptr;
    return once(parent, name, seconds);
}

bool RefreshTimers::justRead(const QElapsedTimer &last, float periodSeconds, const char *timerName)
{
    // A period of 0.5 s gives a gap of 250 ms; one of 5 s would give 2500 ms and is held to 1000.
    const qint64 gapMs = std::min<qint64>(1000, timerIntervalMsec(periodSeconds, timerName) / 2);
    return last.isValid() && last.elapsed() < gapMs;
}

void RefreshTimers::discard(QTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    // Deleting later lets a timer be discarded from within its own tick; stop above already
    // prevents further ticks.
    timer->deleteLater();
    timer = nullptr;
}
