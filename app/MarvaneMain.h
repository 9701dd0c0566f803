// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>

constexpr size_t kWatchdogPathBufferSize = 2048;

// Writes "<bundle>/Contents/Resources/Revivall" into `buffer` as a C string.
// Answers false, writing nothing past the buffer, when it does not fit.
bool MarvaneWatchdogPath(const QString &bundlePath, char *buffer, size_t size);

// Answers false, having said why on standard error, when Marvane cannot
// start here: no platform chosen and no X display that answers.
bool MarvaneCanStart();

// The application's entry point: checks that it can start, forks the
// watchdog before any window-system work of the toolkit, then runs the
// toolkit in the parent. In a child whose exec failed it answers 0 without
// ever reaching the toolkit.
int MarvaneMain(int argc, char *argv[]);

// The toolkit's part: the application object, start-up and the main loop.
int NSApplicationMain(int argc, char *argv[]);
