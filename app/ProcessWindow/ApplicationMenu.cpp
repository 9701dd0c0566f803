// SPDX-License-Identifier: MIT
#include "ProcessWindow/ApplicationMenu.h"

#include "ProcessWindow/GUIController.h"
#include "app-services/OrbUtility.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

// Builds the application menu and looks after the web site address behind one of its entries.
// make() turns each entry into an action that calls one member function of the shell, with the
// shell itself as the argument. webSiteAddress() serves both sides: the menu greys out its entry
// when the address is empty, and openWebSite() checks the scheme before handing the address to the
// desktop.
QString ApplicationMenu::webSiteAddress()
{
    return Bundle::mainBundle()
        .objectForInfoDictionaryKey(QStringLiteral("MarvaneWebSite"))
        .toString();
}

void ApplicationMenu::openWebSite()
{
    // The menu entry is enabled for any non-empty address, so one with an ftp scheme still gets
    // this far and ends in the log. QUrl lowercases the scheme, so "HTTPS" passes the comparison.
    const QUrl url(webSiteAddress());
    if (url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
    else
        NSLog("GUIController:appWebSite: no web site address to open");
}

QMenu *ApplicationMenu::make(GUIController *shell)
{
    // Has no parent, so the caller must delete it.
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("applicationMenu"));
    // The slot's type is left open because checkForUpdates is named through
    // OrbApplicationMenuHandler, the others through GUIController. The object name is not
    // localised, so it can be used to find an action in any language.
    auto add = [menu, shell](const QString &text, const char *name, auto slot, bool available) {
        QAction *a = menu->addAction(NSLocalizedString(text));
        a->setObjectName(QString::fromLatin1(name));
        QObject::connect(a, &QAction::triggered, shell, [shell, slot] { (shell->*slot)(shell); });
        // A command with nothing behind it (no web site in Info.plist) stays
        // in its place, greyed out, so the menu keeps its shape.
        a->setEnabled(available);
    };
    add(QStringLiteral("About Marvane"), "aboutThisApp", &GUIController::aboutThisApp, true);
    add(QStringLiteral("Introducing Marvane"), "IntroducingThisApp",
        &GUIController::IntroducingThisApp, true);
    add(QStringLiteral("Check for Updates…"), "checkForUpdates",
        &OrbApplicationMenuHandler::checkForUpdates, true);
    menu->addSeparator();
    add(QStringLiteral("Preferences…"), "preferences", &GUIController::preferences, true);
    menu->addSeparator();
    add(QStringLiteral("E-mail the Developer…"), "emailTheDeveloper",
        &GUIController::emailTheDeveloper, true);
    // The address is looked up once, when the menu is made.
    add(QStringLiteral("Marvane Web Site"), "appWebSite", &GUIController::appWebSite,
        !webSiteAddress().isEmpty());
    menu->addSeparator();
    add(QStringLiteral("Hide Marvane"), "hideMV", &GUIController::hideMV, true);
    add(QStringLiteral("Hide Others"), "hideOthers", &GUIController::hideOthers, true);
    add(QStringLiteral("Show All"), "showAll", &GUIController::showAll, true);
    menu->addSeparator();
    add(QStringLiteral("Quit Marvane"), "quitMV", &GUIController::quitMV, true);
    return menu;
}
