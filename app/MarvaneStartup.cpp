// SPDX-License-Identifier: MIT
#include "MarvaneStartup.h"

#include "Globals.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "Scripting/MarvaneScriptingService.h"
#include "core/Engine.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

    // The process window, shown as an ordinary window near the top left of
    // the screen until the corner shell takes it over.
    if (!processWindowCtrl)
        processWindowCtrl = ProcessWindowCtrl::init();
    if (!processWindowCtrl)
        return;
    QWidget *window = processWindowCtrl->window();
    if (!window)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.left() + 40, area.top() + 40);
    }
    processWindowCtrl->showWindow();
    // Only now, with the lock held: a Marvane still waiting for it must not
    // take the bus name from the one that runs.
    MarvaneScriptingRegister(processWindowCtrl);
}
