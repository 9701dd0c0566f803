// SPDX-License-Identifier: MIT
#include "app-services/OrbAlertPanel.h"

#include "app-services/OrbAlertPanelDontShowAgainController.h"

#include "foundation/UserDefaults.h"

#include <QVariantMap>

// Keeps the alerts the user has silenced in one dictionary of the defaults store and consults it
// before showing anything. Both entry points ask OrbIsAlertVisible first, then load a shared
// controller with the key, texts and buttons, and start it last. The controller's default button
// writes the checkbox back through OrbSetAlertVisible, so the next request with the same key sees
// the choice.
const QString OrbAlertPanelDontShowAgainDictionary =
    QStringLiteral("OrbAlertPanelDontShowAgainDictionary");

int OrbRunAlertPanelWithDontShowAgain(const QString &key, const QString &title,
                                      const QString &message, const QString &defaultButton,
                                      const QString &otherButton, const QString &thirdButton)
{
    if (!OrbIsAlertVisible(key))
        return OrbAlertDefaultReturn;
    OrbAlertPanelDontShowAgainController *panel =
        OrbAlertPanelDontShowAgainController::sharedPanel();
    if (!panel)
        return 0;
    // The controller outlives the alert, so every field is set again, null titles included;
    // otherwise the previous alert's key or buttons would carry over. All of it must precede
    // startModal, which sizes the dialog from these texts.
    panel->setPreferenceKey(key);
    panel->setTitle(title);
    panel->setMessage(message);
    panel->setDefaultButton(defaultButton);
    panel->setOtherButton(otherButton);
    panel->setThirdButton(thirdButton);
    return panel->startModal();
}

void OrbBeginAlertSheetWithDontShowAgain(const QString &key, const QString &title,
                                         const QString &defaultButton, const QString &otherButton,
                                         const QString &thirdButton, QWidget *docWindow,
                                         QObject *modalDelegate, const char *didEndSelector,
                                         const char *didDismissSelector, void *contextInfo,
                                         const QString &message)
{
    if (!OrbIsAlertVisible(key)) {
        // As if the default button had been pressed, without showing
        // anything; there is no panel, so both callbacks get the window.
        OrbAlertPanelDontShowAgainController::invokeSheetCallback(
            modalDelegate, didEndSelector, docWindow, OrbAlertDefaultReturn, contextInfo);
        OrbAlertPanelDontShowAgainController::invokeSheetCallback(
            modalDelegate, didDismissSelector, docWindow, OrbAlertDefaultReturn, contextInfo);
        return;
    }
    OrbAlertPanelDontShowAgainController *sheet =
        OrbAlertPanelDontShowAgainController::sharedSheet();
    if (!sheet)
        return;
    // A different controller from the modal one, so a modal alert can run while a sheet is open
    // without replacing its key and texts.
    sheet->setPreferenceKey(key);
    sheet->setTitle(title);
    sheet->setMessage(message);
    sheet->setDefaultButton(defaultButton);
    sheet->setOtherButton(otherButton);
    sheet->setThirdButton(thirdButton);
    sheet->startSheetAttachedToWindow(docWindow, modalDelegate, didEndSelector, didDismissSelector,
                                      contextInfo);
}

bool OrbIsAlertVisible(const QString &key)
{
    const QVariant stored =
        UserDefaults::standardUserDefaults().objectForKey(OrbAlertPanelDontShowAgainDictionary);
    if (!stored.isValid())
        return true;
    // A stored value that is no dictionary converts to an empty map, so the alert counts as
    // visible.
    const QVariantMap dict = stored.toMap();
    const auto it = dict.constFind(key);
    if (it == dict.constEnd())
        return true;
    // The dictionary records suppression, the answer is visibility: with {"quit": true}, "quit"
    // gives false and an unlisted "save" gives true.
    return !it->toBool();
}

void OrbSetAlertVisible(const QString &key, bool visible)
{
    if (visible) {
        // Visible is stored as the absence of an entry, not as false.
        OrbRemoveDontShowAgainPreferenceForPanelWithKey(key);
        return;
    }
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    // The store holds the dictionary as one value, so it is read, extended and written back whole
    // to keep the other alerts' entries.
    QVariantMap dict = ud.dictionaryForKey(OrbAlertPanelDontShowAgainDictionary);
    dict.insert(key, true);
    ud.setObject(dict, OrbAlertPanelDontShowAgainDictionary);
}

void OrbRemoveDontShowAgainPreferenceForPanelWithKey(const QString &key)
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    const QVariant stored = ud.objectForKey(OrbAlertPanelDontShowAgainDictionary);
    // With nothing stored there is nothing to forget, and no empty dictionary is written.
    if (!stored.isValid())
        return;
    QVariantMap dict = stored.toMap();
    dict.remove(key);
    ud.setObject(dict, OrbAlertPanelDontShowAgainDictionary);
}

void OrbRemoveAllDontShowAgainPreferences()
{
    UserDefaults::standardUserDefaults().removeObjectForKey(OrbAlertPanelDontShowAgainDictionary);
}
