// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

class ProcRoot;

// pidfds (Linux 5.3): a descriptor that names one process for as long as it
// is held, whatever becomes of its pid number. Every call may run on any
// thread; on failure -1 (or false) with errno set, ENOSYS where the kernel
// or the C library has no pidfds.

// A close-on-exec pidfd of the process that has `pid` now.
int pidfdOpen(int32_t pid);
// 0, or -1 with errno (ESRCH once the process has ended).
int pidfdSendSignal(int pidfd, int sig);

// A pidfd of exactly the process `pid` that started at `startTime` (clock
// ticks after boot, as in its stat line). The descriptor is opened first
// and the start time read after, so a pid reused since the caller saw it
// is never named: then -1 with errno ESRCH, as when it has ended.
int pidfdOpenIfStarted(int32_t pid, uint64_t startTime, const ProcRoot &root);

// Sends `sig` to exactly that process: through a pidfd checked as above,
// or, where there are no pidfds, by number after the same check (the best
// guard then). `beforeSend` runs once the check has passed, just before
// the signal goes. False with errno when nothing was sent.
bool signalIfStarted(int32_t pid, uint64_t startTime, int sig, const ProcRoot &root,
                     const std::function<void()> &beforeSend = {});
