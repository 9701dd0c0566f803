// SPDX-License-Identifier: MIT
#pragma once

#include <Qt>

class QString;

// Bringing a listed application to the front from the process window, the
// other applications hidden first when asked.
class BringForward
{
public:
    // The "hide the others too" chord: exactly Super+Alt held, nothing
    // else, Caps Lock included.
    static bool isHideOthersChord(Qt::KeyboardModifiers modifiers, bool capsLockOn);
    // Whether the chord is held now.
    static bool hideOthersChordHeld();
    // Launches (or brings forward) the application at `path` through the
    // workspace, after hiding the other applications when `hideOthersFirst`.
    static void application(const QString &path, bool hideOthersFirst);
};
