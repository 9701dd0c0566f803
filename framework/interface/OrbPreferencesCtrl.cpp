// SPDX-License-Identifier: MIT
#include "interface/OrbPreferencesCtrl.h"

#include "OrbFrameworkBundle.h"
#include "app-services/OrbApp.h"
#include "foundation/NotificationCenter.h"

#include <QCheckBox>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// Ties three check boxes to the settings kept by OrbApp and builds the window that shows them. A
// click writes the setting through OrbApp and posts a change notification; the controller observes
// that same notification and rereads the boxes while its window is visible. The boxes exist from
// construction, but the window and the column holding the boxes are made on demand. The controller
// pointer is a function static handed out by reference, so the setter, the reset and the
// destructor can overwrite it.
OrbPreferencesCtrl *&singleton()
{
    static OrbPreferencesCtrl *ctrl = nullptr;
    return ctrl;
}
} // namespace

OrbPreferencesCtrl::OrbPreferencesCtrl()
{
    // Parentless until the window adopts them; the window is made later,
    // when the subclass is complete and can answer for its pages.
    loadAppAtLogin_ = new QCheckBox(tr("Open at &login"));
    openSplashAtStartup_ = new QCheckBox(tr("Show the &splash at start-up"));
    checkAutomaticallyForUpdates_ = new QCheckBox(tr("Check for &updates automatically"));
    // clicked, not toggled: update() sets the boxes without applying them.
    connect(loadAppAtLogin_, &QCheckBox::clicked, this, [this] { loadAppAtLoginAct(); });
    connect(openSplashAtStartup_, &QCheckBox::clicked, this,
            [this](bool on) { openSplashAtStartupAct(on); });
    connect(checkAutomaticallyForUpdates_, &QCheckBox::clicked, this,
            [this](bool on) { checkAutomaticallyForUpdatesAct(on); });

    NotificationCenter::defaultCenter()->addObserver(
        this, OrbAppPreferencesChangedNotification,
        [this](const Notification &) { preferecesWereUpdated(); });
}

OrbPreferencesCtrl::~OrbPreferencesCtrl()
{
    // The observer captured this, so it goes first: a notification posted during the teardown
    // below must not reach a half-destroyed controller.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Takes along whatever its pages adopted. The QPointers to those widgets turn null, so the
    // checks below skip them.
    delete window_;
    // Boxes never placed on a page have no parent. One at a time: deleting
    // the column deletes its boxes and clears their pointers.
    const auto deleteIfLoose = [](QWidget *w) {
        if (w && !w->parent())
            delete w;
    };
    deleteIfLoose(settingsView_);
    deleteIfLoose(loadAppAtLogin_);
    deleteIfLoose(openSplashAtStartup_);
    deleteIfLoose(checkAutomaticallyForUpdates_);
    // Compared first, so that deleting a controller that is not the registered one leaves the
    // registered one in place.
    if (singleton() == this)
        singleton() = nullptr;
}

void OrbPreferencesCtrl::sendPreferencesChangedNotification()
{
    NotificationCenter::defaultCenter()->postNotificationName(OrbAppPreferencesChangedNotification);
}

OrbPreferencesCtrl *OrbPreferencesCtrl::preferencesSingleton()
{
    return singleton();
}

void OrbPreferencesCtrl::setPreferencesSingleton(OrbPreferencesCtrl *ctrl)
{
    singleton() = ctrl;
}

void OrbPreferencesCtrl::resetForTesting()
{
    // Deleting null does nothing, so this may be called when no controller was made.
    delete singleton();
    singleton() = nullptr;
}

QString OrbPreferencesCtrl::windowTitlePrefix() const
{
    return QString();
}

OrbTabToolbarWindow *OrbPreferencesCtrl::preferencesWindow()
{
    if (!window_) {
        window_ = new OrbTabToolbarWindow(windowTitlePrefix(), this);
        window_->setObjectName(QStringLiteral("Preferences"));
        // Closing only hides the window, so the next showWindow finds the same window and pages.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        // Runs after window_ is set: an override that calls preferencesWindow() gets this window
        // instead of making a second one.
        awakeFromNib();
    }
    return window_;
}

void OrbPreferencesCtrl::awakeFromNib()
{
    update();
}

QWidget *OrbPreferencesCtrl::frameworkSettingsView()
{
    if (!settingsView_) {
        settingsView_ = new QWidget;
        auto *layout = new QVBoxLayout(settingsView_);
        // The layout already belongs to the column, so adding a box makes the column its parent
        // and owner, even if the box sat on another page before.
        layout->addWidget(loadAppAtLogin_);
        layout->addWidget(openSplashAtStartup_);
        layout->addWidget(checkAutomaticallyForUpdates_);
        layout->addStretch();
    }
    return settingsView_;
}

QIcon OrbPreferencesCtrl::frameworkSettingsIcon()
{
    const QString path = OrbFrameworkBundle().pathForResource(
        QStringLiteral("OrbPreferencesGeneral"), QStringLiteral("svg"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

void OrbPreferencesCtrl::showWindow()
{
    OrbTabToolbarWindow *w = preferencesWindow();
    // Picks up changes made while the window was hidden, which preferecesWereUpdated() ignores.
    update();
    w->show();
    w->raise();
    w->activateWindow();
}

void OrbPreferencesCtrl::update()
{
    openSplashAtStartup_->setChecked(OrbApp::showSplashAtStartup());
    loadAppAtLogin_->setChecked(OrbApp::isAppAtLogin());
    checkAutomaticallyForUpdates_->setChecked(OrbApp::automaticSoftwareUpdate());
}

void OrbPreferencesCtrl::preferecesWereUpdated()
{
    if (window_ && window_->isVisible())
        update();
}

void OrbPreferencesCtrl::loadAppAtLoginAct()
{
    OrbApp::setAppAtLogin(loadAppAtLogin_->isChecked(), true);
    // The box shows what the autostart folder now says, even if writing failed.
    loadAppAtLogin_->setChecked(OrbApp::isAppAtLogin());
    sendPreferencesChangedNotification();
}

void OrbPreferencesCtrl::openSplashAtStartupAct(bool on)
{
    // Applied before the post, so an observer that reads OrbApp on the notification does so after
    // this call.
    OrbApp::setShowSplashAtStartup(on);
    sendPreferencesChangedNotification();
}

void OrbPreferencesCtrl::checkAutomaticallyForUpdatesAct(bool on)
{
    OrbApp::setAutomaticSoftwareUpdateTo(on);
    sendPreferencesChangedNotification();
}
