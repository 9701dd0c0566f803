// SPDX-License-Identifier: MIT
#include "MarvaneStartup.h"

#include "MainCtrl.h"

#include <QCoreApplication>

void MarvaneStartup()
{
    MainCtrl::initialize();
    // One delegate for the whole run, owned by the application object.
    auto *delegate = new MainCtrl(QCoreApplication::instance());
    delegate->applicationDidFinishLaunching();
}
