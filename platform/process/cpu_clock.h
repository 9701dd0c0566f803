// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ctime>

// A process's processor clock: nanoseconds its threads, the ended ones
// included, spent on a processor. The clock is named by pid, so a caller
// that keeps one checks by other means that the pid still names the same
// process.

// False when no process has `pid` (or the kernel gives no such clocks).
bool processCpuClock(int32_t pid, clockid_t *out);
// One reading, a single system call; false once the process is gone.
bool readCpuClockNs(clockid_t clock, uint64_t *out);
// The boot-time clock, which process start times are measured against.
uint64_t bootClockNs();
