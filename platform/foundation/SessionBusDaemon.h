// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The pid of the session bus's own daemon, as the bus tells it
// (GetConnectionUnixProcessID of org.freedesktop.DBus); 0 when there is no
// session bus or it does not say. Connects to the session bus of the
// calling process's environment, so the caller decides whether it may.
int32_t sessionBusDaemonPid();
