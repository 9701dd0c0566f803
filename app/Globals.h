// SPDX-License-Identifier: MIT
#pragma once

// The process-wide objects, filled once at start-up and kept until the
// process ends.

class Engine;
class NotificationCenter;
class ProcessWindowCtrl;
class UserDefaults;
class Workspace;

extern Workspace *ws;                        // the shared workspace
extern NotificationCenter *nc;               // the process-local centre
extern NotificationCenter *ws_nc;            // the workspace's own centre
extern UserDefaults *ud;                     // the standard defaults store
extern Engine *core;                         // the process control engine
extern ProcessWindowCtrl *processWindowCtrl; // the process window

// The defaults store every setting of Marvane is read from and written to:
// ud once the globals are filled, the shared store before that.
UserDefaults &MarvaneDefaults();

// Fills ws, nc, ws_nc and ud from the shared instances (tests call it after
// installing their fakes).
void MarvaneFillGlobals();
