// SPDX-License-Identifier: MIT
#pragma once

#include "interface/OrbTabToolbarWindow.h"

#include <QCheckBox>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The base of an application's preferences window: a tab toolbar window
// whose pages the subclass gives (it is the window's delegate), and the
// framework's three settings (open at login, splash at start-up, automatic
// update checks) as check boxes the subclass places on one of its pages,
// for instance through frameworkSettingsView(). A box applies its setting
// through OrbApp at once and posts OrbAppPreferencesChangedNotification; the
// boxes follow changes made elsewhere while the window is visible, and at
// every showWindow. One controller per process. Main thread only.
class OrbPreferencesCtrl : public QObject, public OrbTabToolbarWindowDelegate
{
    Q_OBJECT
public:
    OrbPreferencesCtrl();
    ~OrbPreferencesCtrl() override;

    static void sendPreferencesChangedNotification();

    // Makes the controller on first use, as a `Ctrl`, and shows its window.
    // The controller lives until the process ends (or resetForTesting); a
    // controller of another class made earlier answers null here.
    template <typename Ctrl = OrbPreferencesCtrl> static Ctrl *openPreferences()
    {
        if (!preferencesSingleton())
            setPreferencesSingleton(new Ctrl());
        OrbPreferencesCtrl *ctrl = preferencesSingleton();
        ctrl->showWindow();
        return qobject_cast<Ctrl *>(ctrl);
    }
    static OrbPreferencesCtrl *preferencesSingleton();
    // Deletes the controller and its window.
    static void resetForTesting();

    // The window, made on first use: the window asks this controller (through
    // the subclass) for its pages then.
    OrbTabToolbarWindow *preferencesWindow();
    bool isWindowLoaded() const { return window_ != nullptr; }

    void showWindow();
    void update();

    QCheckBox *loadAppAtLogin() const { return loadAppAtLogin_; }
    QCheckBox *openSplashAtStartup() const { return openSplashAtStartup_; }
    QCheckBox *checkAutomaticallyForUpdates() const { return checkAutomaticallyForUpdates_; }
    // The three boxes in one column, made on first call; a subclass puts it
    // on a page.
    QWidget *frameworkSettingsView();
    // The framework's icon for the page holding those boxes; null when the
    // framework bundle lacks it.
    static QIcon frameworkSettingsIcon();

protected:
    // The title prefix of the window; the page's label follows it.
    virtual QString windowTitlePrefix() const;
    // Called once the window is made and the boxes are set.
    virtual void awakeFromNib();

private:
    static void setPreferencesSingleton(OrbPreferencesCtrl *ctrl);
    void preferecesWereUpdated();
    void loadAppAtLoginAct();
    void openSplashAtStartupAct(bool on);
    void checkAutomaticallyForUpdatesAct(bool on);

    QPointer<OrbTabToolbarWindow> window_;
    QPointer<QCheckBox> loadAppAtLogin_;
    QPointer<QCheckBox> openSplashAtStartup_;
    QPointer<QCheckBox> checkAutomaticallyForUpdates_;
    QPointer<QWidget> settingsView_;
};
