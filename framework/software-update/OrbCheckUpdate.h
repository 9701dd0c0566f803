// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

struct DistributedNotification;
class DistributedNotificationCenter;

// ---- The update description and its notification -------------------------
extern const QString OrbUpdateKey_BasicInfo;            // "BasicInfo"
extern const QString OrbUpdateKey_VersionNumber;        // "VersionNumber"
extern const QString OrbUpdateKey_HumanReadableVersion; // "HumanReadableVersion"
extern const QString OrbUpdateKey_DownloadPath;         // "DownloadPath"
extern const QString OrbUpdateKey_WhatsNewPath;         // "WhatsNewPath"
extern const QString OrbUpdateKey_AppIdentifier;        // "AppBundleIdentifier"
extern const QString OrbBrindlemoorSoftwareUpdateNotification;
extern const QString OrbBrindlemoorSoftwareNoNewVersion;

// ---- The application's update source in Info.plist -----------------------
extern const QString OrbBrindlemoorSoftwareUpdate; // "OrbBrindlemoorSoftwareUpdate"
extern const QString OrbSoftwareUpdateSource;      // "Software Update Source"
extern const QString OrbCurrentVersion;            // "Current Version"
// Defaults key that points this user's checks at another source; it wins
// over Info.plist (an installed bundle is never written).
extern const QString
    key_SoftwareUpdateSource; // "OrbBrindlemoorSoftwareUpdate: Software Update Source"

// One update check at a time: starts the checker tool BrindlemoorSWUpdate of
// the framework's resources, waits for its notification on this user's
// session bus, compares the announced build number with the application's
// and tells the delegate. Main thread only.
//
// The delegate answers, when it has it, the slot or Q_INVOKABLE
//   softwareUpdateSentInfoAboutNewAppWithVersion(QString version,
//                                                QString download,
//                                                QString whatsNew)
// with (version text, download URL, what's-new URL) for a newer version,
// (OrbBrindlemoorSoftwareNoNewVersion, null, null) when up to date and
// (null, null, null) when the check failed.
class OrbCheckUpdate : public QObject
{
    Q_OBJECT
public:
    // The tool's timeout and start delay in seconds, and how long the client
    // waits for an answer (beyond both, so a tool that ends in time is heard).
    struct Timings {
        int toolTimeout = 15;
        int toolStartDelay = 2;
        int answerWaitMs = 18000;
    };

    ~OrbCheckUpdate() override;

    // The user's source from the defaults store, else the "Software Update
    // Source" entry; null when neither is there.
    static QString brindlemoorSoftwareUpdateSource();
    // "Current Version": -1 without the dictionary, 0 when the entry is
    // missing or no number.
    static qint64 brindlemoorSoftwareCurrentVersion();
    // A build number: an integer, a real (its integer part) or text holding
    // an integer; none for anything else or beyond 64 bits.
    static std::optional<qint64> versionNumberFrom(const QVariant &value);

    // The one checker of the process, made on first use.
    static std::shared_ptr<OrbCheckUpdate> checkUpdateShared();

    // The tool's program and arguments for the next check.
    void prepareTask();
    // Starts a check; a tool still running from an earlier one is stopped
    // first, so there is never more than one.
    void checkForUpdate();
    // The wait is over without an answer.
    void swTimeout();
    // Ends the running check, if any: its tool is stopped and nothing is
    // reported for it.
    void cancelCheck();
    // An incoming notification.
    void demonReply(const DistributedNotification &notification);

    void setDelegate(QObject *delegate);
    QObject *delegate() const { return delegate_.data(); }

    QProcess *brindlemoorSWUpdateDemon() const { return brindlemoorSWUpdateDemon_.get(); }
    bool demonNotificationReceived() const { return demonNotificationReceived_; }
    bool isWaiting() const { return answerTimer_.isActive(); }

    // Tests shorten the waits and point the checks at a private centre.
    static void setTimingsForTesting(const Timings &timings);
    static void setCenterForTesting(DistributedNotificationCenter *center);
    // The shared checker is dropped (after the test's own references).
    static void resetSharedForTesting();

private:
    OrbCheckUpdate();
    void report(const QString &version, const QString &download, const QString &whatsNew);
    void stopDemon();

    std::unique_ptr<QProcess> brindlemoorSWUpdateDemon_;
    bool demonNotificationReceived_ = false;
    QPointer<QObject> delegate_;
    QTimer answerTimer_;
    QString program_;
    QStringList arguments_;
};
