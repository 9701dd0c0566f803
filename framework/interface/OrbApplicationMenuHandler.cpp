// SPDX-License-Identifier: MIT
#include "interface/OrbApplicationMenuHandler.h"

#include "app-services/OrbApp.h"
#include "foundation/NSLog.h"

OrbApplicationMenuHandler::OrbApplicationMenuHandler(QObject *parent) : QObject(parent) {}

// The splash, the introducing page and the feedback mail
// belong to the application services facade, which is not part of the
// framework yet. Until it is, each of these commands says in the log that it
// was reached, and the application keeps their menu items disabled.

void OrbApplicationMenuHandler::aboutThisApp(QObject *)
{
    // Will be: OrbApp::showSplashAsCredits(), the splash window as credits.
    NSLog("OrbApplicationMenuHandler:aboutThisApp");
}

void OrbApplicationMenuHandler::IntroducingThisApp(QObject *)
{
    // Will be: OrbIntroducingPage::showBrindlemoorIntroducingPage(), shown
    // whatever its don't-show-again setting says.
    NSLog("OrbApplicationMenuHandler:IntroducingThisApp");
}

void OrbApplicationMenuHandler::preferences(QObject *)
{
    NSLog("OrbApplicationMenuHandler:preferences");
}

void OrbApplicationMenuHandler::checkForUpdates(QObject *)
{
    // The update window with a manual check; a window already open goes
    // back to its checking page and checks again.
    OrbApp::showSoftwareUpdate();
}

void OrbApplicationMenuHandler::appWebSite(QObject *) {}

void OrbApplicationMenuHandler::emailTheDeveloper(QObject *)
{
    // Will be: OrbApp::writeFeedbackToDeveloper(sender), a feedback mail.
    NSLog("OrbApplicationMenuHandler:emailTheDeveloper");
}
