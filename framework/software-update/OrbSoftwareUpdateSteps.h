// SPDX-License-Identifier: MIT
#pragma once

struct OrbAppSteps;

// Fills the periodic checker and the update window steps of `steps` with the
// framework's; the other steps are left as they are.
void OrbInstallSoftwareUpdateSteps(OrbAppSteps &steps);
