// SPDX-License-Identifier: MIT
#include "MarvaneStartup.h"

#include "Engine.h"
#include "Globals.h"

void MarvaneStartup()
{
    MarvaneFillGlobals();
    core = new Engine;
    // Taken right after launch; a second Marvane of the same user waits
    // here until the first one has ended.
    core->lockOnFile();
}
