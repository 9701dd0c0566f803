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

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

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

// The bound on the whole process, kept by a thread that does nothing else:
// a bus call or a reply that blocks the main thread cannot hold it off. It
// ends the process a little after the main thread's own timeout, which
// posts the no-answer form when it can.
void armWatchdog(int delaySeconds, int timeoutSeconds)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(std::max(delaySeconds, 0)) +
                          seconds(std::max(timeoutSeconds, 0)) + milliseconds(500);
    std::thread([deadline] {
        std::this_thread::sleep_until(deadline);
        static const char line[] = "BrindlemoorSWUpdate: still running at the end of its "
                                   "timeout: ended\n";
        // Only what is safe while another thread may hold any lock.
        ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
        (void)ignored;
        _exit(0);
    }).detach();
}

void setNoUpdateNotification()
{
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QString::fromLatin1(OrbUpdateKeys::UpdateNotification), budleID, {}, true);
}

void postAnswer(bool read, const QVariantMap &document)
{
    const QString identifierKey = QString::fromLatin1(OrbUpdateKeys::AppIdentifier);
    const QString name = QString::fromLatin1(OrbUpdateKeys::UpdateNotification);
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    QVariantMap info = read ? document : QVariantMap();
    info.insert(identifierKey, budleID);
    // A document the bus refuses (the centre says why) is still an answer:
    // one that read nothing, so the application hears the check failed.
    if (!center->postNotificationName(name, QString(), info, true) && read && center->isConnected())
        center->postNotificationName(name, QString(), {{identifierKey, budleID}}, true);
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

    armWatchdog(startLatency, timout);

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
