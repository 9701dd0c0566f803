// SPDX-License-Identifier: MIT
#include "Globals.h"

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "workspace/Workspace.h"

// Defines the process-wide pointers, null until set; the fill function takes four from shared
// instances and leaves core and processWindowCtrl untouched.
Workspace *ws = nullptr;
NotificationCenter *nc = nullptr;
NotificationCenter *ws_nc = nullptr;
UserDefaults *ud = nullptr;
Engine *core = nullptr;
ProcessWindowCtrl *processWindowCtrl = nullptr;

void MarvaneFillGlobals()
{
    ws = Workspace::sharedWorkspace();
    nc = NotificationCenter::defaultCenter();
    // Without a shared workspace there is no centre to ask, so this stays null.
    ws_nc = ws ? ws->notificationCenter() : nullptr;
    ud = &UserDefaults::standardUserDefaults();
}

UserDefaults &MarvaneDefaults()
{
    return ud ? *ud : UserDefaults::standardUserDefaults();
}
