// SPDX-License-Identifier: MIT
#include "support/UpdateTestServer.h"

#include "app-services/OrbApp.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "software-update/OrbSoftwareUpdateCtrl.h"
#include "support/MarvaneSession.h"
#include "support/QtTestApp.h"
#include "support/UrlCatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include <QElapsedTimer>

// Gives the update client's tests a local web server and process-wide state of their own. Starting
// the server makes a certificate, launches the helper program and reads two port numbers from its
// output; addresses are built from those ports, so they mean something only after a successful
// start. The scratch object redirects environment, defaults, checker, main bundle and URL handlers
// before a test body and keeps what its teardown needs, so the two calls belong in pairs. Its
// bundle comes from the two free functions at the end, which tests can also call themselves.
UpdateTestServer::UpdateTestServer() = default;

UpdateTestServer::~UpdateTestServer()
{
    // Waiting after the kill reaps the helper before the members are destroyed, so it has ended by
    // the time its certificate folder is removed.
    if (server_.state() != QProcess::NotRunning) {
        server_.kill();
        server_.waitForFinished(3000);
    }
}

bool UpdateTestServer::start(QString *error)
{
    ensureQtApplication();
    const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
    const QString key = dir_.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Merged, so that what openssl prints on its error stream is in the text readAll() gives for
    // the failure message.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // The wait also answers false when openssl could not be started at all; the message then has
    // nothing after its prefix.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    server_.setProgram(QStringLiteral(MARVANE_HELPERS_DIR "/update_server"));
    server_.setArguments({cert, key, localDocument()});
    // Only the error stream goes through to the test's own; standard output stays readable here,
    // as the ports arrive on it.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start();
    QElapsedTimer t;
    t.start();
    // Each wait is at most 100 ms, so the five-second limit is checked even while the helper stays
    // silent.
    while ((http_ == 0 || https_ == 0) && t.elapsed() < 5000) {
        if (!server_.canReadLine() && !server_.waitForReadyRead(100))
            continue;
        // A line such as "http 40001" sets http_ to 40001; a two-word line with another first word
        // sets https_. The lines may come in either order, and lines of another shape are skipped.
        const QList<QByteArray> words = server_.readLine().trimmed().split(' ');
        if (words.size() != 2)
            continue;
        (words[0] == "http" ? http_ : https_) = quint16(words[1].toUInt());
    }
    if (http_ == 0 || https_ == 0) {
        *error = QStringLiteral("update_server gave no ports");
        return false;
    }
    return true;
}

QString UpdateTestServer::url(const QString &path, bool https) const
{
    // The path goes in last: an escape such as "%20" in it would otherwise be taken for a marker
    // by a following arg(). It follows the port directly, so it has to bring its own leading
    // slash.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(https ? https_ : http_)
        .arg(path);
}

QString UpdateTestServer::localDocument() const
{
    return dir_.filePath(QStringLiteral("new-version.plist"));
}

QString startBusAndServer(PrivateSessionBus &bus, UpdateTestServer &server)
{
    QString error;
    // The server is not launched when the bus fails, and the first failure is the one reported.
    if (!bus.start())
        return QStringLiteral("no private session bus");
    if (!server.start(&error))
        return error;
    return QString();
}

void UpdateClientScratch::setUp(const QString &dir, const QByteArray &busAddress,
                                DistributedNotificationCenter *center,
                                const OrbCheckUpdate::Timings &timings, const QString &source,
                                const QStringList &schemes, UrlCatcher *catcher)
{
    const QDir scratch(dir);
    // Read before the next two lines overwrite both variables; tearDown has no other source for
    // the earlier values.
    saved_ = {qgetenv("XDG_CONFIG_HOME"), qgetenv("DBUS_SESSION_BUS_ADDRESS")};
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    UserDefaults::resetStandardUserDefaults(scratch.filePath(QStringLiteral("Marvane.conf")));
    OrbApp::resetForTesting();
    OrbCheckUpdate::setCenterForTesting(center);
    OrbCheckUpdate::setTimingsForTesting(timings);
    useScratchMainBundle(dir, updateInfoPlist(41, source));
    // Kept because tearDown must unregister exactly these schemes. The handler is registered as a
    // bare pointer and a slot name, so the catcher has to live until then.
    schemes_ = schemes;
    for (const QString &scheme : std::as_const(schemes_))
        QDesktopServices::setUrlHandler(scheme, catcher, "open");
}

void UpdateClientScratch::tearDown()
{
    // Handlers go first; from here on the caller may destroy its catcher.
    for (const QString &scheme : std::as_const(schemes_))
        QDesktopServices::unsetUrlHandler(scheme);
    OrbSoftwareUpdateCtrl::resetForTesting();
    OrbApp::resetForTesting();
    OrbCheckUpdate::resetSharedForTesting();
    OrbCheckUpdate::setCenterForTesting(nullptr);
    Bundle::setMainBundlePath(QString());
    UserDefaults::resetStandardUserDefaults();
    qputenv("XDG_CONFIG_HOME", saved_.first);
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved_.second);
}

NotificationRecorder::NotificationRecorder(const QDBusConnection &bus) : center_(bus)
{
    // The lambda appends to `seen`, which is declared before center_ and therefore destroyed after
    // it. The result is kept so that a test can check listening() before it relies on the list.
    listening_ = center_.addObserver(this, QString(),
                                     [this](const DistributedNotification &n) { seen.append(n); });
}

QString updateToolPath()
{
    return QStringLiteral(MARVANE_BUNDLE_DIR
                          "/Contents/Frameworks/OrbFramework/Resources/BrindlemoorSWUpdate");
}

QString useScratchMainBundle(const QString &dir, const QVariantMap &info)
{
    // A new folder each time: a bundle keeps the Info.plist it read.
    static int count = 0;
    // The counter is shared by the whole process, giving bundle0, bundle1 and so on, even when
    // callers pass different folders.
    const QString bundle = QStringLiteral("%1/bundle%2/Marvane.app").arg(dir).arg(count++);
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    QFile f(bundle + QStringLiteral("/Contents/Info.plist"));
    if (f.open(QIODevice::WriteOnly))
        f.write(PropertyList::toXml(info));
    // Closing flushes the plist to disk before the path is announced as the main bundle.
    f.close();
    Bundle::setMainBundlePath(bundle);
    return bundle;
}

QVariantMap updateInfoPlist(const QVariant &currentVersion, const QString &source)
{
    QVariantMap info{
        {QStringLiteral("CFBundleExecutable"), QStringLiteral("Marvane")},
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.brindlemoor.marvane")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("OrbApp"),
         QVariantMap{{QStringLiteral("Name"), QStringLiteral("Marvane")}}}};
    // An invalid version leaves out the whole update dictionary, and with it any source that was
    // passed.
    if (currentVersion.isValid()) {
        QVariantMap update{{QStringLiteral("Current Version"), currentVersion}};
        // Tests for null, not for empty: an empty but non-null source is still written as an
        // entry.
        if (!source.isNull())
            update.insert(QStringLiteral("Software Update Source"), source);
        info.insert(QStringLiteral("OrbBrindlemoorSoftwareUpdate"), update);
    }
    return info;
}
