// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class GUIController;
class QMenu;

// The application menu, as the corner image's context menu and the window
// bar's menu button show it: each command one action of the shell
// controller, named after it.
class ApplicationMenu
{
public:
    // A new menu (no parent) whose commands go to `shell`.
    static QMenu *make(GUIController *shell);
    // The product's web page as the bundle's description gives it; empty
    // when it gives none.
    static QString webSiteAddress();
    // Opens that page in the user's browser; only an http or https address
    // is opened, anything else is logged.
    static void openWebSite();
};
