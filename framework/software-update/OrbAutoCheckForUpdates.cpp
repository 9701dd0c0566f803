// SPDX-License-Identifier: MIT
#include "software-update/OrbAutoCheckForUpdates.h"

#include "software-update/OrbCheckUpdate.h"
#include "software-update/OrbSoftwareUpdateCtrl.h"

#include <QWidget>

OrbAutoCheckForUpdates::OrbAutoCheckForUpdates(QObject *parent) : QObject(parent)
{
    checkTimer_.setInterval(kCheckPeriodMs);
    // Half an hour need not be exact; a coarse timer lets the system batch
    // the wake-up with others.
    checkTimer_.setTimerType(Qt::CoarseTimer);
    connect(&checkTimer_, &QTimer::timeout, this, &OrbAutoCheckForUpdates::checkForUpdateNow);
}

OrbAutoCheckForUpdates::~OrbAutoCheckForUpdates()
{
    checkTimer_.stop();
    if (checkUpdate_ && checkUpdate_->delegate() == this)
        checkUpdate_->setDelegate(nullptr);
}

void OrbAutoCheckForUpdates::startCheckingNow(bool now)
{
    if (now)
        checkForUpdateNow();
    // start() on a running timer re-arms the same one: never two.
    checkTimer_.start();
}

void OrbAutoCheckForUpdates::stopChecking()
{
    checkTimer_.stop();
}

void OrbAutoCheckForUpdates::checkForUpdateNow()
{
    checkUpdate_ = OrbCheckUpdate::checkUpdateShared();
    // A check the user started in the update window is left to finish:
    // taken over, its answer would come here and the window would wait for
    // good. The next period checks again.
    QObject *other = checkUpdate_->delegate();
    if (checkUpdate_->isWaiting() && other && other != this)
        return;
    checkUpdate_->setDelegate(this);
    checkUpdate_->checkForUpdate();
}

void OrbAutoCheckForUpdates::softwareUpdateSentInfoAboutNewAppWithVersion(const QString &version,
                                                                          const QString &download,
                                                                          const QString &whatsNew)
{
    // Up to date and failed checks stay silent.
    if (version.isNull() || version == OrbBrindlemoorSoftwareNoNewVersion)
        return;
    OrbSoftwareUpdateCtrl *ctrl =
        OrbSoftwareUpdateCtrl::showSoftwareUpdateWithVersion(version, download, whatsNew);
    if (ctrl && ctrl->window()) {
        ctrl->window()->raise();
        ctrl->window()->activateWindow();
    }
    stopChecking();
}
