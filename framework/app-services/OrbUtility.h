// SPDX-License-Identifier: MIT
#pragma once

#include <sys/time.h>

// Plain functions over platform services the framework needs. They keep no
// state of their own.

// Fills `now` with the current time of a monotonic clock: only differences
// between two stamps mean anything, and a clock the user or NTP sets back
// must not make a difference negative. Logs the failure code when the clock
// cannot be read (and leaves `now` as it was).
void OrbSaveTimeStampIn(timeval *now);

// Milliseconds since `earlier` (a stamp of OrbSaveTimeStampIn), never
// negative: the absolute value of the difference, truncated. 0 when the
// clock cannot be read.
int OrbGetTimeDiffFromTimeStamp(const timeval *earlier);
