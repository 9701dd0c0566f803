// SPDX-License-Identifier: MIT
// BrindlemoorSWUpdate: reads the update description of one application and
// announces it to the user's processes, then exits. It runs apart from the
// application so that a slow server never holds the application up, and its
// timeout bounds the whole process.
#include "UpdateFetcher.h"

#include "foundation/DistributedNotificationCenter.h"
#include "foundation/NSLog.h"
#include "software-update/OrbSoftwareUpdateKeys.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

QString budleID;
QString address;
int timout = 0;

// atoi's reading (leading blanks, a sign, digits; 0 without digits), but
// clamped instead of undefined past the range of int.
int atoiClamped(const char *text)
{
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

// Seconds as a timer interval; a negative count waits nothing, a huge one
// as long as a timer can.
std::chrono::milliseconds secondsToInterval(int seconds)
{
    const long long ms = seconds <= 0 ? 0 : 1000LL * seconds;
    return std::chrono::milliseconds(ms > INT_MAX ? INT_MAX : ms);
}

void setNoUpdateNotification()
{
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QString::fromLatin1(OrbUpdateKeys::UpdateNotification), budleID, {}, true);
}

void postAnswer(bool read, const QVariantMap &document)
{
    QVariantMap info = read ? document : QVariantMap();
    info.insert(QString::fromLatin1(OrbUpdateKeys::AppIdentifier), budleID);
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QString::fromLatin1(OrbUpdateKeys::UpdateNotification), QString(), info, true);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4 && argc != 5) {
        std::fputs("Error: wrong input parametets\n"
                   "Usage:\n\t1 Arg: BudleID\n"
                   "\t2 Arg: Internet Address\n"
                   "\t3 Arg: Timeout seconds\n"
                   "\t[opz] 4 Arg: Seconds to wait before check\n",
                   stdout);
        return 1;
    }
    QCoreApplication app(argc, argv);
    budleID = QString::fromLocal8Bit(argv[1]);
    address = QString::fromLocal8Bit(argv[2]);
    timout = atoiClamped(argv[3]);
    const int startLatency = argc == 5 ? atoiClamped(argv[4]) : 0;

    if (!QSslSocket::supportsSsl())
        NSLog("BrindlemoorSWUpdate: no TLS library: https addresses cannot be read");

    UpdateFetcher fetcher;
    QTimer hardTimeout;
    hardTimeout.setSingleShot(true);
    // A coarse timer may fire 5 % early: the bound is the one promised.
    hardTimeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fetcher, &UpdateFetcher::finished, &app,
                     [&](bool read, const QVariantMap &document) {
                         hardTimeout.stop();
                         postAnswer(read, document);
                         QCoreApplication::exit(0);
                     });
    QObject::connect(&hardTimeout, &QTimer::timeout, &app, [&] {
        fetcher.abandon();
        setNoUpdateNotification();
        QCoreApplication::exit(0);
    });

    // The timeout counts from the end of the delay, as the fetch does.
    QTimer::singleShot(secondsToInterval(startLatency), Qt::PreciseTimer, &app, [&] {
        if (timout <= 0) {
            setNoUpdateNotification();
            QCoreApplication::exit(0);
            return;
        }
        hardTimeout.start(secondsToInterval(timout));
        fetcher.start(address);
    });
    return app.exec();
}
