// SPDX-License-Identifier: MIT
#include "OrbFrameworkBundle.h"

// Finds the framework's bundle from this function's own address, once, and looks up the
// framework's texts in it.
Bundle &OrbFrameworkBundle()
{
    static Bundle bundle =
        Bundle::bundleContainingAddress(reinterpret_cast<const void *>(&OrbFrameworkBundle));
    return bundle;
}

QString OrbLocalizedString(const QString &key)
{
    return OrbFrameworkBundle().localizedStringForKey(key, {}, QStringLiteral("OrbFrameworkLoc"));
}
