// SPDX-License-Identifier: MIT
#include "MarvyCorner/CornerEvents.h"

CornerEvents *CornerEvents::shared()
{
    // Kept for the process's life, as the two objects that use it are.
    static CornerEvents *const channel = new CornerEvents;
    return channel;
}
