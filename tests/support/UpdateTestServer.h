// SPDX-License-Identifier: MIT
#pragma once

#include "foundation/DistributedNotificationCenter.h"
#include "software-update/OrbCheckUpdate.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <utility>

class PrivateSessionBus;
class UrlCatcher;

// The update tests' web server (tests/helpers/update_server) on the
// loopback, plain and over TLS with a self-signed certificate made for the
// run by the openssl command. Stopped at destruction.
class UpdateTestServer
{
public:
    UpdateTestServer();
    ~UpdateTestServer();
    // False (with the reason in `error`) when the server or the certificate
    // could not be made.
    bool start(QString *error);
    QString url(const QString &path, bool https = false) const;
    // A valid document of a newer version as a local file, the target of
    // "/to-file": an address only a reader of local files would follow.
    QString localDocument() const;

private:
    QTemporaryDir dir_;
    QProcess server_;
    quint16 http_ = 0, https_ = 0;
};

// Starts a test suite's private session bus and then its update server:
// why one of them could not start, or an empty text.
QString startBusAndServer(PrivateSessionBus &bus, UpdateTestServer &server);

// What a test of the update client puts around each test body: a scratch
// configuration folder and defaults store under `dir`, `busAddress` as the
// session bus (of this process and of the tools it starts), `center` and
// `timings` for the checker, a scratch main bundle of version 41 whose
// update source is `source`, and every URL of `schemes` caught by
// `catcher`. tearDown puts all of it back.
class UpdateClientScratch
{
public:
    void setUp(const QString &dir, const QByteArray &busAddress,
               DistributedNotificationCenter *center, const OrbCheckUpdate::Timings &timings,
               const QString &source, const QStringList &schemes, UrlCatcher *catcher);
    void tearDown();

private:
    std::pair<QByteArray, QByteArray> saved_;
    QStringList schemes_;
};

// Every distributed notification seen on one bus, in arrival order.
class NotificationRecorder : public QObject
{
    Q_OBJECT
public:
    explicit NotificationRecorder(const QDBusConnection &bus);
    bool listening() const { return listening_; }
    DistributedNotificationCenter &center() { return center_; }
    QList<DistributedNotification> seen;

private:
    DistributedNotificationCenter center_;
    bool listening_ = false;
};

// The update checker tool of the build's framework bundle.
QString updateToolPath();

// A new bundle folder "Marvane.app" under `dir` whose Info.plist is `info`,
// made the main bundle; answers its path.
QString useScratchMainBundle(const QString &dir, const QVariantMap &info);
// Info.plist of an application with the identifier "com.brindlemoor.marvane",
// the update dictionary (when `currentVersion` is valid) holding `source`
// (when not null) and `currentVersion`.
QVariantMap updateInfoPlist(const QVariant &currentVersion, const QString &source);
