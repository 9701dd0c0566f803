// SPDX-License-Identifier: MIT
#include "MarvaneStartup.h"

#include "Globals.h"
#include "MarvyCorner/MarvyCornerCtrl.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessWindow.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "Scripting/MarvaneScriptingService.h"
#include "core/Engine.h"
#include "foundation/ApplicationState.h"
#include "workspace/WindowServer.h"

void MarvaneStartup()
{
    MarvaneFillGlobals();
    core = new Engine;
    // Taken right after launch; a second Marvane of the same user waits
    // here until the first one has ended.
    if (core->lockOnFile()) {
        // We waited, so the holder before us is gone, and its watchdog may
        // now be waiting behind us: resume what it may have left frozen, as
        // that watchdog would have. An uncontended start sends nothing.
        core->playAllProcess();
    }
    WindowServer::postScreenChanges(nc);
    NSApplicationPostStateNotifications(nc);

    // From here on only the corner image shows; the process window is made
    // and drawn once now, so the first click slides it out at once.
    MarvyCornerCtrl::sharedMarvyCornerCtrl();
    if (!processWindowCtrl)
        processWindowCtrl = ProcessWindowCtrl::init(new ProcessWindow);
    if (!processWindowCtrl || !processWindowCtrl->window())
        return;
    GUIController *shell = GUIController::init(processWindowCtrl);
    processWindowCtrl->preloadWindow();
    if (shell) {
        shell->hideMarvane();
        shell->registerOpenWindowHotkey();
    }
    if (MarvyCornerCtrl *corner = MarvyCornerCtrl::existingMarvyCornerCtrl())
        corner->showWindow();
    // Only now, with the lock held: a Marvane still waiting for it must not
    // take the bus name from the one that runs.
    MarvaneScriptingRegister(processWindowCtrl);
}
