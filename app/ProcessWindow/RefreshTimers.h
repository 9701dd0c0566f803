// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Making and dropping the process window's refresh timers.
class RefreshTimers
{
public:
    // The interval a timer of `periodSeconds` runs at: periods below 50 ms
    // (zero, negative, NaN) would make the timer spin, so they run at 50 ms
    // and the first such start of each timer logs a line. The stored period
    // itself is left as it is.
    static int timerIntervalMsec(float periodSeconds, const char *timerName);
    // A repeating timer named `name` under `parent` at that interval, not
    // started yet.
    static QTimer *repeating(QObject *parent, const char *name, float periodSeconds);
    // The same, each tick calling `tick` on `parent`.
    template <typename Owner>
    static QTimer *repeating(Owner *parent, const char *name, float periodSeconds,
                             void (Owner::*tick)())
    {
        QTimer *timer = repeating(static_cast<QObject *>(parent), name, periodSeconds);
        QObject::connect(timer, &QTimer::timeout, parent, tick);
        return timer;
    }
    // A started single-shot timer named `name` under `parent` that fires
    // once after `seconds` and then frees itself.
    static QTimer *once(QObject *parent, const char *name, int seconds);
    // The same, unless a timer of that name under `parent` is already due
    // within `withinMs` of then: null, that one stands for both.
    static QTimer *onceUnlessDue(QObject *parent, const char *name, int seconds, int withinMs);
    // Whether a reading at `last` is so recent that the timer `timerName`
    // of `periodSeconds` would only repeat it: under half its interval, and
    // under a second.
    static bool justRead(const QElapsedTimer &last, float periodSeconds, const char *timerName);
    // Stops `timer`, frees it once its events are done and forgets it.
    static void discard(QTimer *&timer);
};
