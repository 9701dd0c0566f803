// SPDX-License-Identifier: MIT
// Marvane's entry point: start the watchdog beside us, then the toolkit.
#include "MarvaneMain.h"

int main(int argc, char *argv[])
{
    return MarvaneMain(argc, argv);
}
