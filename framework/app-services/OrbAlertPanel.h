// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QObject;
class QWidget;

// Alerts with a "do not show again" checkbox. Each alert has a preference
// key chosen by the caller; once the user ticks the box and confirms with the
// default button, later requests answer at once as if the default button had
// been pressed. The suppressed keys live in the user's defaults store.

// Defaults key of the dictionary key -> true of suppressed alerts.
extern const QString OrbAlertPanelDontShowAgainDictionary; // "OrbAlertPanelDontShowAgainDictionary"

// Return codes.
constexpr int OrbAlertDefaultReturn = 1;
constexpr int OrbAlertAlternateReturn = -1;
constexpr int OrbAlertOtherReturn = 1002;

// Shows the application-modal panel and answers the code of the pressed
// button, or 1 at once when the alert is suppressed (0 when the panel cannot
// be made). A null button title means no such button ("OK" for the default).
int OrbRunAlertPanelWithDontShowAgain(const QString &key, const QString &title,
                                      const QString &message, const QString &defaultButton,
                                      const QString &otherButton, const QString &thirdButton);

// Shows the alert as a sheet on `docWindow` and returns at once. The two
// callbacks are method names of `modalDelegate`, invoked as
//   Q_INVOKABLE void name(QWidget *sheet, int returnCode, void *contextInfo);
// did-end first (with the panel), then did-dismiss (with the document
// window). A suppressed alert calls both at once with (docWindow, 1,
// contextInfo). A null name, or a delegate without the method, is skipped.
void OrbBeginAlertSheetWithDontShowAgain(const QString &key, const QString &title,
                                         const QString &defaultButton, const QString &otherButton,
                                         const QString &thirdButton, QWidget *docWindow,
                                         QObject *modalDelegate, const char *didEndSelector,
                                         const char *didDismissSelector, void *contextInfo,
                                         const QString &message);

// True unless the alert is suppressed.
bool OrbIsAlertVisible(const QString &key);
// visible true: forget the suppression; false: suppress the alert.
void OrbSetAlertVisible(const QString &key, bool visible);
void OrbRemoveDontShowAgainPreferenceForPanelWithKey(const QString &key);
void OrbRemoveAllDontShowAgainPreferences();
