// SPDX-License-Identifier: MIT
#include "MarvaneMain.h"

#include "Globals.h"
#include "MarvaneStartup.h"
#include "Scripting/MarvaneCommandLine.h"
#include "core/Engine.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "workspace/x11/X11Display.h"

#include "interface/OrbApplication.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool MarvaneWatchdogPath(const QString &bundlePath, char *buffer, size_t size)
{
    const QByteArray path =
        (bundlePath + QStringLiteral("/Contents/Resources/Revivall")).toLocal8Bit();
    if (size == 0 || size_t(path.size()) >= size)
        return false;
    memcpy(buffer, path.constData(), size_t(path.size()) + 1);
    return true;
}

namespace {
int quitPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const int saved = errno;
    const char c = 'q';
    ssize_t ignored = ::write(quitPipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP end Marvane the normal way: the main loop
// returns and the process exits, dropping the lock for the watchdog.
void installQuitSignals(QCoreApplication *app)
{
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char buf[16];
        while (::read(quitPipe[0], buf, sizeof buf) > 0) {
        }
        // exit(), not quit(): quit() first asks every window to close, and a
        // window with an open sheet refuses, so Marvane would ignore the
        // signal while the kill confirmation is up.
        QCoreApplication::exit(0);
    });
    struct sigaction sa {
    };
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
} // namespace

bool MarvaneCanStart()
{
    // Marvane lists windows, grabs its hot key and keeps its corner image on
    // top through X11; under Wayland it runs through XWayland. A platform
    // chosen by the user is the user's to answer for.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fputs("Marvane: no X display to show its window on (DISPLAY is not set).\n"
              "Start it from a desktop session, or use `make run`, which starts a "
              "virtual display.\n",
              stderr);
        return false;
    }
    // Connected and closed again at once: nothing of it is left for the
    // watchdog forked afterwards or for the toolkit.
    if (!X11Display::answers()) {
        fprintf(stderr, "Marvane: the X display %s does not answer.\n",
                qgetenv("DISPLAY").constData());
        return false;
    }
    return true;
}

int NSApplicationMain(int argc, char *argv[])
{
    X11Display::chooseToolkitPlatform();
    // An exception that reaches the application object is one log line,
    // and Marvane goes on.
    OrbApplication app(argc, argv);
    X11Display::forgetToolkitChoices();
    QApplication::setApplicationName(QStringLiteral("Marvane"));
    QApplication::setOrganizationName(QStringLiteral("Brindlemoor"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(QStringLiteral("marvane"));
    const QString icon =
        Bundle::mainBundle().pathForResource(QStringLiteral("marvane"), QStringLiteral("svg"));
    if (!icon.isEmpty())
        QApplication::setWindowIcon(QIcon(icon));
    // Start-up may wait for the lock while another Marvane runs; until it
    // has it, Ctrl-C or a hang-up simply ends this one (it has frozen
    // nothing yet), so the quit signals are caught only afterwards.
    MarvaneStartup();
    installQuitSignals(&app);
    return app.exec();
}

int MarvaneMain(int argc, char *argv[])
{
    // `marvane list`, `marvane stop ...`: a client of the running Marvane,
    // before anything else, so it forks no watchdog and needs no display.
    if (const int verb = MarvaneCommandLine(argc, argv); verb >= 0)
        return verb;
    // Whatever can refuse the start is checked before the watchdog exists:
    // one left behind by a Marvane that never ran would take the free lock
    // and resume what the user stopped on purpose.
    if (!MarvaneCanStart())
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        char path[kWatchdogPathBufferSize];
        if (!MarvaneWatchdogPath(Bundle::mainBundle().bundlePath(), path, sizeof path)) {
            NSLog("Revivall not started: the bundle path is longer than %zu bytes",
                  kWatchdogPathBufferSize - 1);
            return 0;
        }
        execv(path, argv);
        perror("execv Revivall failed");
        return 0;
    }
    // Also when fork failed: Marvane runs, only without its watchdog.
    return NSApplicationMain(argc, argv);
}
