// SPDX-License-Identifier: MIT
#pragma once

// The argument area in the layout the command-line parser expects: the
// exec path and its 0 byte, 0 bytes up to the next multiple of 8, then
// every argv string and every environment string, each ending in a 0
// byte. Linux hands these out as three files (exe, cmdline, environ).

#include <cstddef>
#include <string_view>

// Writes at most `cap` bytes into `out` and answers how many. The exec
// path loses the " (deleted)" Linux appends for a replaced binary. A
// cmdline or environ whose last string lacks its 0 byte (a process that
// rewrote its own arguments) gets one.
size_t procargs_synthesise(std::string_view exePath, std::string_view cmdline,
                           std::string_view environ, char *out, size_t cap);
