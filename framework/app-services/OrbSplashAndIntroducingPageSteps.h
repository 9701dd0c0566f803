// SPDX-License-Identifier: MIT
#pragma once

struct OrbAppSteps;

// Fills the splash, credits and introducing page steps of `steps` with the
// framework's windows; a page shown at start-up reports its closing to
// OrbApp::introducingPageClosed. The other steps are left as they are.
void OrbInstallSplashAndIntroducingPageSteps(OrbAppSteps &steps);
