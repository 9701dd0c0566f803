// SPDX-License-Identifier: MIT
#include "interface/OrbApplicationMenuHandler.h"

#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "foundation/NSLog.h"

OrbApplicationMenuHandler::OrbApplicationMenuHandler(QObject *parent) : QObject(parent) {}

void OrbApplicationMenuHandler::aboutThisApp(QObject *)
{
    // The splash window as credits: a click or another window taking the
    // focus closes it.
    OrbApp::showSplashAsCredits();
}

void OrbApplicationMenuHandler::IntroducingThisApp(QObject *)
{
    // Asked for, so shown whatever its don't-show-again box says.
    OrbIntroducingPage::showBrindlemoorIntroducingPage();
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

void OrbApplicationMenuHandler::emailTheDeveloper(QObject *sender)
{
    OrbApp::writeFeedbackToDeveloper(sender);
}
