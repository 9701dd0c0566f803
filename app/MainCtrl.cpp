// SPDX-License-Identifier: MIT
#include "MainCtrl.h"

#include "Globals.h"
#include "MarvyCorner/MarvyCornerCtrl.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessWindow.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "Rules/AutomaticRules.h"
#include "Scripting/MarvaneScriptingService.h"
#include "Tray/MarvaneTrayIcon.h"
#include "app-services/OrbApp.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "core/Engine.h"
#include "foundation/ApplicationState.h"
#include "foundation/UserDefaults.h"
#include "software-update/OrbSoftwareUpdateSteps.h"
#include "workspace/x11/WindowServer.h"

MainCtrl::MainCtrl(QObject *parent) : QObject(parent) {}

void MainCtrl::initialize()
{
    UserDefaults::standardUserDefaults().registerDefaults({{key_AnimateOpeningWindow, false}});
}

void MainCtrl::initGlobalObjects()
{
    MarvaneFillGlobals();
    core = new Engine;
}

void MainCtrl::applicationDidFinishLaunching()
{
    initGlobalObjects();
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
    // The corner image first: it is all that shows once Marvane rests.
    MarvyCornerCtrl::sharedMarvyCornerCtrl();
    OrbAppSteps steps;
    OrbInstallSplashAndIntroducingPageSteps(steps);
    OrbInstallSoftwareUpdateSteps(steps);
    OrbApp::setSteps(std::move(steps));
    OrbApp::appStartWithDelegate(this);
    // Only now, with the lock held: a Marvane still waiting for it must not
    // take the bus name from the one that runs.
    MarvaneScriptingRegister(processWindowCtrl);
    // Rules act only on behalf of the instance that holds the lock.
    RuleEngine::shared().start();
}

void MainCtrl::OrbAppCanStartToInitialize()
{
    // The hot key's target, the shell controller, exists only once the
    // process window's description is loaded.
    openProcessWindow();
    loadHotkeys();
    // The panel's way in, over the same shell and menu.
    if (GUIController *shell = GUIController::sharedGUIController())
        MarvaneTrayIcon::init(shell, processWindowCtrl);
}

void MainCtrl::OrbAppIsRunningForTheFirstTime()
{
    OrbApp::setAutomaticSoftwareUpdateTo(true);
    OrbApp::setAppAtLogin(true, true);
}

void MainCtrl::OrbAppEndedToInitialize()
{
    if (GUIController *shell = GUIController::sharedGUIController())
        shell->hideMarvane();
}

void MainCtrl::openProcessWindow()
{
    if (!processWindowCtrl)
        processWindowCtrl = ProcessWindowCtrl::init(new ProcessWindow);
    if (!processWindowCtrl || !processWindowCtrl->window())
        return;
    // The shell controller wakes with the window's description.
    GUIController::init(processWindowCtrl);
    // Made and drawn once, never mapped off screen: the first click slides
    // it out at once.
    processWindowCtrl->preloadWindow();
    // Parked at once: the window never was on screen, and a click on the
    // corner image while the first run's introducing page is up must show
    // it, not hide what nobody sees. The end of start-up hides it again,
    // which then changes nothing.
    if (GUIController *shell = GUIController::sharedGUIController())
        shell->hideMarvane();
}

void MainCtrl::loadHotkeys()
{
    if (GUIController *shell = GUIController::sharedGUIController())
        shell->registerOpenWindowHotkey();
}
