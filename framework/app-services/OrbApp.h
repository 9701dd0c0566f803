// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;

// ---- The application's description in Info.plist --------------------------
// The dictionary of the main bundle's Info.plist the framework reads, and
// the entries it uses.
extern const QString OrbAppDictionary;    // "OrbApp"
extern const QString OrbAppName;          // "Name"
extern const QString OrbAppFeedbackEmail; // "Feedback Email"
extern const QString OrbAppSplashNibFile; // "Splash Nib File"

// ---- The framework's settings in the defaults store ------------------------
// Each holds a boolean.
extern const QString key_LoadThisApplicationAtLogin; // "OrbApp: Load App At login"
extern const QString key_OpenSplashAtStartup;        // "OrbApp: Open Splash at Startup"
extern const QString key_FirstTimeUserRunThisApp;    // "OrbApp: First Time User Run This App"
extern const QString key_AutoCheckForUpdates;        // "OrbApp: Auto Check For Updates"

// Posted by the preference windows when a framework setting changed.
extern const QString OrbAppPreferencesChangedNotification; // "OrbAppPreferencesChangedNotification"

// The entry `key` of the "OrbApp" dictionary of the main bundle's Info.plist;
// an invalid value when the bundle has no Info.plist, no such dictionary
// (both logged) or no such entry (not logged).
QVariant objectInOrbTagInInfoPlistWithKey(const QString &key);

// The periodic update checker as the facade drives it: started with a check
// at once (then one every period) or with the first check after one period,
// and stopped.
class OrbAppUpdateChecker
{
public:
    virtual ~OrbAppUpdateChecker() = default;
    virtual void startCheckingNow(bool now) = 0;
    virtual void stopChecking() = 0;
};

// The windows and the checker the start-up sequence and the menus drive.
// Each step whose function is empty is skipped, with one log line the first
// time; the delegate still gets every callback at its moment.
struct OrbAppSteps {
    // Shows the splash from the window description of that name, and closes it.
    std::function<void(const QString &nibName)> showSplash;
    std::function<void()> closeSplash;
    // Shows the splash as a credits window that closes itself.
    std::function<void(const QString &nibName)> showSplashAsCredits;
    // Shows the introducing page when it is due and answers whether it did.
    // A page that was shown calls OrbApp::introducingPageClosed when the user
    // closes it.
    std::function<bool()> showIntroducingPageIfNeeded;
    // Makes the periodic update checker.
    std::function<std::unique_ptr<OrbAppUpdateChecker>()> makeUpdateChecker;
    // Shows the software update window.
    std::function<void()> showSoftwareUpdate;
};

// The framework's entry point for the application: its description, the
// start-up sequence with the delegate's callbacks, the framework's settings
// and a few services for the menus. It has no instances; its state lives
// until the process ends. Main thread only.
//
// The delegate may have any of these argument-less slots or Q_INVOKABLE
// methods, called by name and skipped when missing:
//   OrbAppCanStartToInitialize      settings loaded, splash up: build here
//   OrbAppIsRunningForTheFirstTime  right after, on this user's first run only
//   OrbAppEndedToInitialize         at the end: at once, or once the user
//                                   closed the introducing page
class OrbApp
{
public:
    OrbApp() = delete;

    // Runs the start-up sequence once; always true.
    static bool appStartWithDelegate(QObject *delegate);
    static void setDelegate(QObject *delegate);
    static QObject *appDelegate();
    // Calls the argument-less method `name` on the delegate when there is a
    // delegate and it has such a method; silently nothing otherwise.
    static void sendMethodToDelegate(const char *name);

    static void loadUserPreferences();
    static void appBegin();
    static void appEnd();
    // The introducing page was closed (the page itself is not used).
    static void introducingPageClosed(QObject *page);

    // Looked up once and kept; a value still missing is looked up (and
    // logged) again on the next call. Null when missing.
    static QString appName();
    // An empty address counts as missing.
    static QString appFeedbackEmail();
    static QString appSplashNibFile();
    // Replace the kept value; Info.plist is then no longer read for it.
    static void setAppName(const QString &name);
    static void setFeedbackEmail(const QString &address);
    static void setSplashNib(const QString &nibName);

    static void showSplash();
    static void showSplashAsCredits();
    static void closeSplash();

    static bool isAppAtLogin();
    // Opens (or no longer opens) the application at login; with
    // `everyStartup` the choice is stored and applied again at each start.
    // Answers the login item's result.
    static bool setAppAtLogin(bool on, bool everyStartup);

    static void setShowSplashAtStartup(bool show);
    static bool showSplashAtStartup();

    // A new mail to the developer in the user's mail program.
    static void writeFeedbackToDeveloper(QObject *sender);

    static void setAutomaticSoftwareUpdateTo(bool on);
    static bool automaticSoftwareUpdate();
    static void showSoftwareUpdate();

    // Decided when the settings are loaded, fixed for the rest of the process.
    static bool isTheFirstTimeUserRunThisApp();

    // The windows and checker of the steps above.
    static void setSteps(OrbAppSteps steps);

    // Back to the values of a fresh process (no delegate, nothing kept, no
    // checker, no steps), so each test case starts from the same state.
    static void resetForTesting();
};
