// SPDX-License-Identifier: MIT
#include "ProcessWindow/BringForward.h"

#include "Globals.h"
#include "foundation/NSLog.h"
#include "workspace/Workspace.h"
#include "workspace/x11/X11Display.h"

#include <QGuiApplication>

// Tests for the chord that asks for the other applications to be hidden, and launches an
// application with or without that step; the two parts share no state.
bool BringForward::isHideOthersChord(Qt::KeyboardModifiers modifiers, bool capsLockOn)
{
    // Compared for equality, not as a mask, so Super+Alt+Shift is refused.
    return !capsLockOn && modifiers == (Qt::MetaModifier | Qt::AltModifier);
}

bool BringForward::hideOthersChordHeld()
{
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    // Qt keeps Caps Lock out of its modifiers; the X server still knows.
    return isHideOthersChord(mods, X11Display::capsLockOn());
}

void BringForward::application(const QString &path, bool hideOthersFirst)
{
    Workspace *workspace = ws ? ws : Workspace::sharedWorkspace();
    if (!workspace)
        return;
    // Hiding comes first, so the launch follows it.
    if (hideOthersFirst) {
        workspace->hideOtherApplications();
        NSLog("hide all");
    }
    workspace->launchApplication(path);
}
