// SPDX-License-Identifier: MIT
#pragma once

#include "foundation/Bundle.h"

// OrbFramework's own bundle: the folder holding libOrbFramework.so, found
// from the library's own address, never from the application's.
Bundle &OrbFrameworkBundle();

// A text of the framework's table "OrbFrameworkLoc"; the key when untranslated.
QString OrbLocalizedString(const QString &key);
