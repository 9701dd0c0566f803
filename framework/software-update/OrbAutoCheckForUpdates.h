// SPDX-License-Identifier: MIT
#pragma once

#include "app-services/OrbApp.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class OrbCheckUpdate;

// The periodic checker: one check every kCheckPeriodMs while automatic
// checks are on. Between two checks it costs one armed timer and nothing
// else. When a check finds a newer version it opens the update window and
// stops, until checking is started again. Main thread only.
class OrbAutoCheckForUpdates : public QObject, public OrbAppUpdateChecker
{
    Q_OBJECT
public:
    static constexpr int kCheckPeriodMs = 1800 * 1000;

    explicit OrbAutoCheckForUpdates(QObject *parent = nullptr);
    ~OrbAutoCheckForUpdates() override;

    // Checks at once when `now`; then (re)arms the one repeating timer.
    void startCheckingNow(bool now) override;
    void stopChecking() override;

    const QTimer &checkTimer() const { return checkTimer_; }

public slots:
    void checkForUpdateNow();
    void softwareUpdateSentInfoAboutNewAppWithVersion(const QString &version,
                                                      const QString &download,
                                                      const QString &whatsNew);

private:
    std::shared_ptr<OrbCheckUpdate> checkUpdate_;
    QTimer checkTimer_;
};
