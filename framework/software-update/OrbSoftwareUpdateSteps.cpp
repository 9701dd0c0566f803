// SPDX-License-Identifier: MIT
#include "software-update/OrbSoftwareUpdateSteps.h"

#include "app-services/OrbApp.h"
#include "software-update/OrbAutoCheckForUpdates.h"
#include "software-update/OrbSoftwareUpdateCtrl.h"

// Connects the application's steps to the software update code: one lambda hands its caller a new
// OrbAutoCheckForUpdates to own, the other opens the shared window and starts a check.
void OrbInstallSoftwareUpdateSteps(OrbAppSteps &steps)
{
    steps.makeUpdateChecker = []() -> std::unique_ptr<OrbAppUpdateChecker> {
        return std::make_unique<OrbAutoCheckForUpdates>();
    };
    steps.showSoftwareUpdate = [] { OrbSoftwareUpdateCtrl::showSoftwareUpdate(); };
}
