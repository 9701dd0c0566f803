// SPDX-License-Identifier: MIT
#pragma once

// Start-up once the application object exists: the globals, the engine and
// its lock, then the process window.
void MarvaneStartup();
