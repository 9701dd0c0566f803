// SPDX-License-Identifier: MIT
#include "software-update/OrbCheckUpdate.h"

#include "OrbFrameworkBundle.h"
#include "foundation/Bundle.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"
#include "software-update/OrbSoftwareUpdateKeys.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QVariantMap>

#include <cmath>
#include <limits>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// Looks for a newer release by running a helper tool and waiting for its answer as a distributed
// notification. checkForUpdate prepares the process, arms the wait timer and starts the tool. The
// check then ends in demonReply, in swTimeout or in the handler for a failed start, and the
// outcome goes through report to a slot of the delegate, found by name. A null version means that
// the check failed. All callers of checkUpdateShared work on one checker, so they share its
// delegate, its process and its demonNotificationReceived_ flag.
const QString OrbUpdateKey_BasicInfo = QString::fromLatin1(OrbUpdateKeys::BasicInfo);
const QString OrbUpdateKey_VersionNumber = QString::fromLatin1(OrbUpdateKeys::VersionNumber);
const QString OrbUpdateKey_HumanReadableVersion =
    QString::fromLatin1(OrbUpdateKeys::HumanReadableVersion);
const QString OrbUpdateKey_DownloadPath = QString::fromLatin1(OrbUpdateKeys::DownloadPath);
const QString OrbUpdateKey_WhatsNewPath = QString::fromLatin1(OrbUpdateKeys::WhatsNewPath);
const QString OrbUpdateKey_AppIdentifier = QString::fromLatin1(OrbUpdateKeys::AppIdentifier);
const QString OrbBrindlemoorSoftwareUpdateNotification =
    QString::fromLatin1(OrbUpdateKeys::UpdateNotification);
// Reported in place of a version when the application is up to date; a null string is kept for
// failure.
const QString OrbBrindlemoorSoftwareNoNewVersion = QString::fromLatin1(OrbUpdateKeys::NoNewVersion);

// The main bundle's info dictionary holds a dictionary under this key, and the next two keys are
// looked up inside it.
const QString OrbBrindlemoorSoftwareUpdate = QStringLiteral("OrbBrindlemoorSoftwareUpdate");
const QString OrbSoftwareUpdateSource = QStringLiteral("Software Update Source");
const QString OrbCurrentVersion = QStringLiteral("Current Version");
// User defaults key whose value takes precedence over the source named in the bundle.
const QString key_SoftwareUpdateSource =
    QStringLiteral("OrbBrindlemoorSoftwareUpdate: Software Update Source");

namespace {

// State kept apart from the checker: the timings and the centre survive resetSharedForTesting,
// which drops only the checker.
struct Shared {
    std::shared_ptr<OrbCheckUpdate> checker;
    OrbCheckUpdate::Timings timings;
    DistributedNotificationCenter *center = nullptr;
};

// Never destroyed at exit: the checker and its process are Qt objects that
// must not outlive the application object in a static destructor.
Shared &shared()
{
    static Shared *s = new Shared;
    return *s;
}

DistributedNotificationCenter *center()
{
    // Resolved at each call, so observers must be removed before s.center changes; afterwards the
    // removal would go to the wrong centre.
    Shared &s = shared();
    return s.center ? s.center : DistributedNotificationCenter::defaultCenter();
}

QVariantMap updateDictionary(bool *present)
{
    // An entry of another type counts as absent too. The flag lets the caller tell a missing
    // dictionary from one that lacks a key.
    const QVariant dict =
        Bundle::mainBundle().objectForInfoDictionaryKey(OrbBrindlemoorSoftwareUpdate);
    *present = dict.typeId() == QMetaType::QVariantMap;
    return dict.toMap();
}

QString stringOrNull(const QVariant &value)
{
    // Does not convert: a number 12 gives a null string, not "12".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

OrbCheckUpdate::OrbCheckUpdate()
{
    answerTimer_.setSingleShot(true);
    // Never before the tool's own end (delay + timeout), which a coarse
    // timer could undercut.
    answerTimer_.setTimerType(Qt::PreciseTimer);
    connect(&answerTimer_, &QTimer::timeout, this, &OrbCheckUpdate::swTimeout);
    // Registered for the checker's whole life, not per check, so demonReply can also be called
    // when no check is under way.
    center()->addObserver(this, OrbBrindlemoorSoftwareUpdateNotification,
                          [this](const DistributedNotification &n) { demonReply(n); });
    demonNotificationReceived_ = false;
}

OrbCheckUpdate::~OrbCheckUpdate()
{
    // The callback holds a bare this, so it must be gone before the object is.
    center()->removeObserver(this);
    stopDemon();
}

std::shared_ptr<OrbCheckUpdate> OrbCheckUpdate::checkUpdateShared()
{
    Shared &s = shared();
    if (!s.checker)
        s.checker = std::shared_ptr<OrbCheckUpdate>(new OrbCheckUpdate);
    return s.checker;
}

// A source stored by the user wins, unless it is blank after trimming; then the bundle's entry is
// used. With neither the result is null, and prepareTask leaves the source out of the arguments.
QString OrbCheckUpdate::brindlemoorSoftwareUpdateSource()
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    if (ud.hasStoredObjectForKey(key_SoftwareUpdateSource)) {
        const QString mine = ud.stringForKey(key_SoftwareUpdateSource).trimmed();
        if (!mine.isEmpty())
            return mine;
    }
    bool present = false;
    const QVariantMap dict = updateDictionary(&present);
    return stringOrNull(dict.value(OrbSoftwareUpdateSource));
}

qint64 OrbCheckUpdate::brindlemoorSoftwareCurrentVersion()
{
    bool present = false;
    const QVariantMap dict = updateDictionary(&present);
    // -1 says that there is no version dictionary, which demonReply reports to the user. A
    // dictionary with a missing or unreadable version gives 0 instead, so any positive release
    // number counts as newer.
    if (!present)
        return -1;
    return versionNumberFrom(dict.value(OrbCurrentVersion)).value_or(0);
}

std::optional<qint64> OrbCheckUpdate::versionNumberFrom(const QVariant &value)
{
    // 2^63 is exact as a double, while the largest qint64 is not and would round up to it. Hence
    // the upper bound is excluded below and the lower one is allowed.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Refused rather than converted, as the value would turn negative.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        // Drops the fraction towards zero, so 12.9 becomes 12. NaN and infinities pass through
        // trunc and are refused by the next test.
        const double whole = std::trunc(value.toDouble());
        if (!std::isfinite(whole) || whole < -kTwoTo63 || whole >= kTwoTo63)
            return std::nullopt;
        return qint64(whole);
    }
    case QMetaType::QString: {
        bool ok = false;
        // The whole trimmed text must be a decimal integer: " 42 " gives 42, while "1.2" and an
        // empty text give no number.
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }
    default:
        return std::nullopt;
    }
}

void OrbCheckUpdate::prepareTask()
{
    // Ends the tool of an earlier check first, so this checker has at most one running.
    stopDemon();
    brindlemoorSWUpdateDemon_ = std::make_unique<QProcess>();
    // The tool writes where the application writes.
    brindlemoorSWUpdateDemon_->setProcessChannelMode(QProcess::ForwardedChannels);
    // The tool reads end of file at once instead of sharing the application's input.
    brindlemoorSWUpdateDemon_->setStandardInputFile(QProcess::nullDevice());
    // The tool ends with the application, however the application ends
    // (a SIGKILL included): nobody would be left to hear its answer.
    const pid_t application = getpid();
    // Runs in the child between fork and exec, where only simple system calls are allowed; the
    // parent's id is therefore taken beforehand and captured.
    brindlemoorSWUpdateDemon_->setChildProcessModifier([application] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the application died before prctl took effect, no signal will come. A changed parent
        // id reveals that case. _exit skips the exit handlers copied from the application.
        if (getppid() != application)
            _exit(0);
    });
    connect(brindlemoorSWUpdateDemon_.get(), &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) {
                // Other errors, such as a crash of the tool, leave the timer running, and
                // swTimeout then ends the check.
                if (error != QProcess::FailedToStart)
                    return;
                NSLogString(QStringLiteral("OrbCheckUpdate: cannot start %1: %2")
                                .arg(program_, brindlemoorSWUpdateDemon_->errorString()));
                // Nothing will answer: say so now rather than at the end of the wait.
                answerTimer_.stop();
                if (!demonNotificationReceived_)
                    report(QString(), QString(), QString());
            });

    program_ = OrbFrameworkBundle().resourcePath() + QStringLiteral("/BrindlemoorSWUpdate");
    const Timings &t = shared().timings;
    const QString identifier = stringOrNull(
        Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier")));
    const QString source = brindlemoorSoftwareUpdateSource();
    arguments_.clear();
    // The list ends at the first missing value; the tool then refuses to run.
    if (!identifier.isEmpty()) {
        arguments_ << identifier;
        // The tool gets one argument without a source and four with it, in this fixed order.
        if (!source.isEmpty())
            arguments_ << source << QString::number(t.toolTimeout)
                       << QString::number(t.toolStartDelay);
    }
    brindlemoorSWUpdateDemon_->setProgram(program_);
    brindlemoorSWUpdateDemon_->setArguments(arguments_);
}

void OrbCheckUpdate::checkForUpdate()
{
    prepareTask();
    // Each check stands on its own: a later check that hangs must still end
    // in a failure, even after an earlier one was answered.
    demonNotificationReceived_ = false;
    // Armed before the start, because the handler for a failed start stops this timer. Armed
    // afterwards, it could report the same failure a second time.
    answerTimer_.start(shared().timings.answerWaitMs);
    // A list of arguments, no shell: the source is passed as it is.
    brindlemoorSWUpdateDemon_->start();
}

void OrbCheckUpdate::swTimeout()
{
    // The tool is not stopped here, and an answer that arrives later still goes through
    // demonReply.
    if (delegate_ && !demonNotificationReceived_) {
        report(QString(), QString(), QString());
        NSLog("Brindlemoor Software Update failed to communicate with his partner");
    }
}

void OrbCheckUpdate::demonReply(const DistributedNotification &notification)
{
    const QVariantMap &info = notification.userInfo;
    const QVariant identifier = info.value(OrbUpdateKey_AppIdentifier);
    const QVariant mine =
        Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier"));
    // Answers meant for other applications, and every no-answer form (which
    // has no user info), end here.
    if (!identifier.isValid() || identifier.typeId() != QMetaType::QString ||
        mine.typeId() != QMetaType::QString || identifier.toString() != mine.toString())
        return;
    demonNotificationReceived_ = true;
    // The flag and the timer are settled before the message box below, whose event loop could
    // otherwise let swTimeout report as well.
    answerTimer_.stop();

    if (!delegate_) {
        QStringList entries;
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            entries << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
        NSLogString(QStringLiteral("OrbCheckUpdate: no delegate has been set.\nNo:%1 \nto "
                                   "forward the msg:\n%2")
                        .arg(identifier.toString(), entries.join(QLatin1Char('\n'))));
        return;
    }

    const qint64 current = brindlemoorSoftwareCurrentVersion();
    const QVariant basicValue = info.value(OrbUpdateKey_BasicInfo);
    // An answer for this application without a proper description is a failed check, not an
    // up-to-date one.
    if (basicValue.typeId() != QMetaType::QVariantMap)
        return report(QString(), QString(), QString());
    const QVariantMap basic = basicValue.toMap();
    if (current == -1) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Current version is not set"),
                        QStringLiteral("Brindlemoor software update can't check if a new "
                                       "version is available online"),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        // Blocks until the user closes the box; the delegate hears of the failure only after that.
        box.exec();
        return report(QString(), QString(), QString());
    }
    // A missing number is 0, so up to date; one that is there but no number
    // says nothing about the release, so the check has failed.
    const QVariant number = basic.value(OrbUpdateKey_VersionNumber);
    const std::optional<qint64> latest =
        number.isValid() ? versionNumberFrom(number) : std::optional<qint64>(0);
    if (!latest) {
        NSLogString(QStringLiteral("OrbCheckUpdate: the update description's %1 is no number: %2")
                        .arg(OrbUpdateKey_VersionNumber, number.toString()));
        return report(QString(), QString(), QString());
    }
    // Strictly greater: with 120 installed, 120 is up to date and 121 is new. If the readable
    // version is no string, the delegate gets a null version, the same as for a failure.
    if (*latest > current)
        return report(stringOrNull(basic.value(OrbUpdateKey_HumanReadableVersion)),
                      stringOrNull(basic.value(OrbUpdateKey_DownloadPath)),
                      stringOrNull(basic.value(OrbUpdateKey_WhatsNewPath)));
    report(OrbBrindlemoorSoftwareNoNewVersion, QString(), QString());
}

void OrbCheckUpdate::report(const QString &version, const QString &download,
                            const QString &whatsNew)
{
    // Read at the moment of reporting, since the message box's event loop may have run code that
    // changed the delegate.
    QObject *d = delegate_.data();
    if (!d)
        return;
    const char *name = "softwareUpdateSentInfoAboutNewAppWithVersion";
    // A delegate without a method of exactly this signature is passed over silently. The name here
    // and the one in the line above must be changed together.
    if (d->metaObject()->indexOfMethod(
            "softwareUpdateSentInfoAboutNewAppWithVersion(QString,QString,QString)") < 0)
        return;
    // A direct call: the delegate's method has run to its end before report returns.
    QMetaObject::invokeMethod(d, name, Qt::DirectConnection, Q_ARG(QString, version),
                              Q_ARG(QString, download), Q_ARG(QString, whatsNew));
}

// Ends the wait and the tool without reporting anything to the delegate.
void OrbCheckUpdate::cancelCheck()
{
    answerTimer_.stop();
    stopDemon();
}

void OrbCheckUpdate::setDelegate(QObject *delegate)
{
    delegate_ = delegate;
}

void OrbCheckUpdate::stopDemon()
{
    if (!brindlemoorSWUpdateDemon_)
        return;
    QProcess *p = brindlemoorSWUpdateDemon_.get();
    // Killing the tool raises an error signal; disconnected first, it cannot reach the handler of
    // a process being discarded.
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        // Our own child, started for an earlier check: its answer is no
        // longer wanted.
        p->kill();
        // Lets the killed tool finish before the object goes, holding up the calling thread for at
        // most one second.
        p->waitForFinished(1000);
    }
    brindlemoorSWUpdateDemon_.reset();
}

void OrbCheckUpdate::setTimingsForTesting(const Timings &timings)
{
    // Takes effect at the next check; one already running keeps the timer and arguments it started
    // with.
    shared().timings = timings;
}

void OrbCheckUpdate::setCenterForTesting(DistributedNotificationCenter *c)
{
    Shared &s = shared();
    if (s.checker) {
        // center() still yields the old centre here and the new one after the assignment, so the
        // observer moves from one to the other. A null c selects the default centre.
        center()->removeObserver(s.checker.get());
        s.center = c;
        // A bare pointer, because a shared one inside the callback would keep the checker alive;
        // its destructor removes the callback.
        OrbCheckUpdate *checker = s.checker.get();
        center()->addObserver(
            checker, OrbBrindlemoorSoftwareUpdateNotification,
            [checker](const DistributedNotification &n) { checker->demonReply(n); });
        return;
    }
    s.center = c;
}

void OrbCheckUpdate::resetSharedForTesting()
{
    // Drops only this reference: a checker still held elsewhere lives on, while the next
    // checkUpdateShared makes a new one.
    shared().checker.reset();
}
