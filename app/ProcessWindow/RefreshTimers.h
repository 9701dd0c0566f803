// SPDX-License-Identifier: MIT
#pragma once

class QObject;
class QTimer;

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
    // A started single-shot timer named `name` under `parent` that fires
    // once after `seconds` and then frees itself.
    static QTimer *once(QObject *parent, const char *name, int seconds);
    // Stops `timer`, frees it once its events are done and forgets it.
    static void discard(QTimer *&timer);
};
