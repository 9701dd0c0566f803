// SPDX-License-Identifier: MIT
#include "app-services/OrbApp.h"

#include "app-services/OrbUtility.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

// Runs an application's start-up in a fixed order and answers its questions about itself. One
// State object, made on first use, holds the kept names, the delegate, the optional steps and the
// update checker, and the static methods read and change it. appStartWithDelegate stores the
// delegate, loads the settings and goes through appBegin into appEnd, calling the delegate back at
// set moments. Settings that outlast the process live in UserDefaults, and names come from
// Info.plist on first request. setSteps has to come before the start, because a step that is still
// empty when its turn comes is skipped.
const QString OrbAppDictionary = QStringLiteral("OrbApp");
const QString OrbAppName = QStringLiteral("Name");
const QString OrbAppFeedbackEmail = QStringLiteral("Feedback Email");
const QString OrbAppSplashNibFile = QStringLiteral("Splash Nib File");

const QString key_LoadThisApplicationAtLogin = QStringLiteral("OrbApp: Load App At login");
const QString key_OpenSplashAtStartup = QStringLiteral("OrbApp: Open Splash at Startup");
const QString key_FirstTimeUserRunThisApp = QStringLiteral("OrbApp: First Time User Run This App");
const QString key_AutoCheckForUpdates = QStringLiteral("OrbApp: Auto Check For Updates");

const QString OrbAppPreferencesChangedNotification =
    QStringLiteral("OrbAppPreferencesChangedNotification");

namespace {

// Steps whose window or checker is not there yet; each is reported once.
enum class MissingStep {
    Splash,
    CloseSplash,
    Credits,
    IntroducingPage,
    UpdateChecker,
    UpdateWindow
};
// Must match the number of enumerators above, since each one indexes State::reported. The last,
// UpdateWindow, is 5, so six slots are enough; a new enumerator needs a larger count.
constexpr int kMissingStepCount = 6;

// For the three names, null means "not looked up or not found yet", while an empty string is a
// kept value.
struct State {
    QString appName;
    QString appFeedbackEmail;
    QString OrbAppServicesSplashNibName;
    // A delegate that goes away before the process ends is simply gone.
    QPointer<QObject> appDelegate;
    // Stays true until a stored setting or setShowSplashAtStartup says otherwise, so a first run
    // shows the splash.
    bool showSplashAtStartup = true;
    std::unique_ptr<OrbAppUpdateChecker> autoUpdate;
    OrbAppSteps steps;
    bool reported[kMissingStepCount] = {};
};

// Built on the first call, so it is ready even when code that runs before main asks for it.
State &state()
{
    static State s;
    return s;
}

// True when the step can run; otherwise logs the first time and answers false.
template <typename F> bool stepAvailable(const F &function, MissingStep step, const char *message)
{
    if (function)
        return true;
    bool &reported = state().reported[int(step)];
    if (!reported) {
        reported = true;
        NSLogString(QString::fromLatin1(message));
    }
    return false;
}

// A string entry, or null when missing or not a string.
QString stringValue(const QVariant &value)
{
    // Numbers, dates and other types are turned down here, although toString would convert many of
    // them.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return QString();
    QString text = value.toString();
    // A present but empty entry is still present.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// Keeps one checker and makes it on demand. The result is null when there is no maker or the maker
// returned null; nothing is kept then, so the next call tries again and callers must test the
// pointer.
OrbAppUpdateChecker *ensureUpdateChecker()
{
    State &s = state();
    if (!s.autoUpdate &&
        stepAvailable(s.steps.makeUpdateChecker, MissingStep::UpdateChecker,
                      "OrbApp: no periodic update checker yet: automatic checks are skipped"))
        s.autoUpdate = s.steps.makeUpdateChecker();
    return s.autoUpdate.get();
}

} // namespace

QVariant objectInOrbTagInInfoPlistWithKey(const QString &key)
{
    const QVariantMap infoPlist = Bundle::mainBundle().infoDictionary();
    if (infoPlist.isEmpty()) {
        NSLog("objectInOrbTagInInfoPlistWithKey: infoPlist is nil");
        return QVariant();
    }
    const QVariant infoOrbApp = infoPlist.value(OrbAppDictionary);
    // The type is tested because toMap on another type gives an empty map, and a malformed entry
    // would then look like a missing key with nothing in the log.
    if (!infoOrbApp.isValid() || infoOrbApp.typeId() != QMetaType::QVariantMap) {
        NSLog("objectInOrbTagInInfoPlistWithKey: infoOrbApp is nil");
        return QVariant();
    }
    return infoOrbApp.toMap().value(key);
}

// The delegate is set first because appBegin calls it, and the settings are loaded before appBegin
// reads the splash and first-run flags. This can return while the introducing page is still open,
// before the delegate has heard OrbAppEndedToInitialize.
bool OrbApp::appStartWithDelegate(QObject *delegate)
{
    setDelegate(delegate);
    loadUserPreferences();
    appBegin();
    return true;
}

void OrbApp::setDelegate(QObject *delegate)
{
    state().appDelegate = delegate;
}

QObject *OrbApp::appDelegate()
{
    return state().appDelegate.data();
}

void OrbApp::sendMethodToDelegate(const char *name)
{
    QObject *delegate = state().appDelegate.data();
    if (!delegate || !name)
        return;
    // Looked up first: invokeMethod would warn about a method that is missing.
    const QByteArray signature = QByteArray(name) + "()";
    // Qt lists methods by full signature, so "OrbAppCanStartToInitialize" is searched for as
    // "OrbAppCanStartToInitialize()". An overload that takes arguments does not match.
    if (delegate->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    // A direct call has finished when this returns, and the order of the start-up callbacks
    // depends on that.
    QMetaObject::invokeMethod(delegate, name, Qt::DirectConnection);
}

// Call it once per process, because each call moves the first-run flag on. On the first run the
// key is absent, so true is stored; on the second it is present, so false is stored, and it stays
// false. A second call during the first run would end that run's first-time state early.
void OrbApp::loadUserPreferences()
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    // Without a stored choice the login item is left as it is. Passing true for everyStartup keeps
    // the key; false would remove it, and the choice would not be applied at the next start.
    if (ud.hasStoredObjectForKey(key_LoadThisApplicationAtLogin))
        setAppAtLogin(ud.boolForKey(key_LoadThisApplicationAtLogin), true);
    if (ud.hasStoredObjectForKey(key_OpenSplashAtStartup))
        state().showSplashAtStartup = ud.boolForKey(key_OpenSplashAtStartup);
    // Present at all means an earlier run wrote it: from then on it says false.
    ud.setBool(!ud.hasStoredObjectForKey(key_FirstTimeUserRunThisApp), key_FirstTimeUserRunThisApp);
    ud.synchronize();
}

void OrbApp::appBegin()
{
    if (state().showSplashAtStartup)
        showSplash();
    // The splash is still up while the delegate does its work here, since appEnd closes it only
    // afterwards.
    sendMethodToDelegate("OrbAppCanStartToInitialize");
    if (isTheFirstTimeUserRunThisApp())
        sendMethodToDelegate("OrbAppIsRunningForTheFirstTime");
    appEnd();
}

void OrbApp::appEnd()
{
    State &s = state();
    if (s.showSplashAtStartup)
        closeSplash();

    bool pageShown = false;
    if (stepAvailable(s.steps.showIntroducingPageIfNeeded, MissingStep::IntroducingPage,
                      "OrbApp: no introducing page yet: it is not shown"))
        pageShown = s.steps.showIntroducingPageIfNeeded();

    UserDefaults &ud = UserDefaults::standardUserDefaults();
    if (ud.hasStoredObjectForKey(key_AutoCheckForUpdates) &&
        ud.boolForKey(key_AutoCheckForUpdates)) {
        // With the page up the first check waits a period, so that no update
        // window covers the page.
        if (OrbAppUpdateChecker *checker = ensureUpdateChecker())
            checker->startCheckingNow(!pageShown);
    }

    // With no page to wait for, the end is announced now. Otherwise the call comes from whoever
    // closes the page, and without it the delegate never gets OrbAppEndedToInitialize.
    if (!pageShown)
        introducingPageClosed(nullptr);
}

void OrbApp::introducingPageClosed(QObject *page)
{
    Q_UNUSED(page);
    sendMethodToDelegate("OrbAppEndedToInitialize");
}

// Tries the "Name" entry, then CFBundleExecutable. With no "Name" and an executable called "Orb",
// the answer is "Orb" and is kept. A "Name" that is present but empty is kept as well and stops
// the fallback.
QString OrbApp::appName()
{
    State &s = state();
    if (!s.appName.isNull())
        return s.appName;
    s.appName = stringValue(objectInOrbTagInInfoPlistWithKey(OrbAppName));
    if (s.appName.isNull())
        s.appName = stringValue(
            Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleExecutable")));
    if (s.appName.isNull())
        NSLog("OrbApp: appName == nil");
    return s.appName;
}

QString OrbApp::appFeedbackEmail()
{
    State &s = state();
    if (!s.appFeedbackEmail.isNull())
        return s.appFeedbackEmail;
    s.appFeedbackEmail = stringValue(objectInOrbTagInInfoPlistWithKey(OrbAppFeedbackEmail));
    // An empty address reaches nobody: a build without one leaves it empty.
    if (s.appFeedbackEmail.isEmpty())
        s.appFeedbackEmail = QString();
    if (s.appFeedbackEmail.isNull())
        NSLog("OrbApp: appFeedbackEmail == nil");
    return s.appFeedbackEmail;
}

QString OrbApp::appSplashNibFile()
{
    State &s = state();
    if (!s.OrbAppServicesSplashNibName.isNull())
        return s.OrbAppServicesSplashNibName;
    s.OrbAppServicesSplashNibName =
        stringValue(objectInOrbTagInInfoPlistWithKey(OrbAppSplashNibFile));
    if (s.OrbAppServicesSplashNibName.isNull())
        NSLog("OrbApp: OrbAppServicesSplashNibName == nil");
    return s.OrbAppServicesSplashNibName;
}

// A null name clears the kept value, so the next appName call searches Info.plist again.
void OrbApp::setAppName(const QString &name)
{
    state().appName = name;
}

void OrbApp::setFeedbackEmail(const QString &address)
{
    state().appFeedbackEmail = address;
}

void OrbApp::setSplashNib(const QString &nibName)
{
    state().OrbAppServicesSplashNibName = nibName;
}

void OrbApp::showSplash()
{
    State &s = state();
    if (stepAvailable(s.steps.showSplash, MissingStep::Splash,
                      "OrbApp: no splash window yet: the splash is skipped"))
        s.steps.showSplash(appSplashNibFile());
}

// Unlike showSplash, which may pass on a null name, this one falls back to "DefaultSplash". The
// fallback is stored, so appSplashNibFile answers it from then on.
void OrbApp::showSplashAsCredits()
{
    State &s = state();
    if (s.OrbAppServicesSplashNibName.isNull())
        appSplashNibFile();
    if (s.OrbAppServicesSplashNibName.isNull())
        s.OrbAppServicesSplashNibName = QStringLiteral("DefaultSplash");
    if (stepAvailable(s.steps.showSplashAsCredits, MissingStep::Credits,
                      "OrbApp: no credits window yet: the credits are skipped"))
        s.steps.showSplashAsCredits(s.OrbAppServicesSplashNibName);
}

void OrbApp::closeSplash()
{
    State &s = state();
    if (stepAvailable(s.steps.closeSplash, MissingStep::CloseSplash,
                      "OrbApp: no splash window yet: nothing to close"))
        s.steps.closeSplash();
}

bool OrbApp::isAppAtLogin()
{
    return isThisAppAtLogin(true) >= 0;
}

// The stored key and the login item are separate: the key only tells loadUserPreferences to repeat
// the choice at later starts. With everyStartup false the item still changes now, but the key is
// removed.
bool OrbApp::setAppAtLogin(bool on, bool everyStartup)
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    if (everyStartup)
        ud.setBool(on, key_LoadThisApplicationAtLogin);
    else
        ud.removeObjectForKey(key_LoadThisApplicationAtLogin);
    if (on)
        return installThisAppAtLogin(false, true) != 0;
    return removeThisAppAtLogin(true) != 0;
}

// Changes both the stored value and the one in memory, so showSplashAtStartup agrees at once
// without reloading the settings.
void OrbApp::setShowSplashAtStartup(bool show)
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    ud.setBool(show, key_OpenSplashAtStartup);
    state().showSplashAtStartup = show;
    ud.synchronize();
}

bool OrbApp::showSplashAtStartup()
{
    return state().showSplashAtStartup;
}

void OrbApp::writeFeedbackToDeveloper(QObject *sender)
{
    Q_UNUSED(sender);
    const QString version = stringValue(
        Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")));
    // Name "Orb" and version "1.2" give "Orb 1.2 - Feedback". Both values go into one arg call, so
    // a "%2" inside the name is not taken for a placeholder.
    const QString subject = QStringLiteral("%1 %2 - Feedback").arg(appName(), version);
    const QString body = QStringLiteral(
        "Please fill in the information about the Macintosh you are using if this is a bug "
        "report, thanks\n\nModel:\nProcessor:\nRam:\nOthers:\n\n ---- WRITE DOWN HERE YOUR "
        "FEEDBACK ----- \n\n");
    OrbOpenMailerAndSendMessage(appFeedbackEmail(), subject, body);
}

// The choice is stored even when no checker can be made, and appEnd picks it up at the next start.
// Turning it on makes no immediate check; the first one comes after a period.
void OrbApp::setAutomaticSoftwareUpdateTo(bool on)
{
    State &s = state();
    UserDefaults::standardUserDefaults().setBool(on, key_AutoCheckForUpdates);
    if (on) {
        if (OrbAppUpdateChecker *checker = ensureUpdateChecker())
            checker->startCheckingNow(false);
    } else if (s.autoUpdate) {
        // Stopped before it is destroyed; the next switch-on makes a new one.
        s.autoUpdate->stopChecking();
        s.autoUpdate.reset();
    }
}

bool OrbApp::automaticSoftwareUpdate()
{
    return UserDefaults::standardUserDefaults().boolForKey(key_AutoCheckForUpdates);
}

void OrbApp::showSoftwareUpdate()
{
    State &s = state();
    if (stepAvailable(s.steps.showSoftwareUpdate, MissingStep::UpdateWindow,
                      "OrbApp: no software update window yet: it is not shown"))
        s.steps.showSoftwareUpdate();
}

// Reads the store directly, so before loadUserPreferences has run it reports what the previous run
// left there.
bool OrbApp::isTheFirstTimeUserRunThisApp()
{
    return UserDefaults::standardUserDefaults().boolForKey(key_FirstTimeUserRunThisApp);
}

// Replaces the whole set, so a function left empty in the new one is no longer available. A
// checker already made by the old maker stays in use.
void OrbApp::setSteps(OrbAppSteps steps)
{
    state().steps = std::move(steps);
}

// The checker goes first, while the steps that made it are still in place. The reported flags are
// cleared too, so each missing step logs again; values in UserDefaults are not touched.
void OrbApp::resetForTesting()
{
    State &s = state();
    s.autoUpdate.reset();
    s = State();
}
