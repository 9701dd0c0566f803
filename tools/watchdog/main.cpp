// SPDX-License-Identifier: MIT
// Revivall: waits for Marvane to end, then resumes every launched
// application so that nothing stays frozen.
#include "core/Engine.h"
#include "foundation/NSLog.h"
#include "process/pidfd.h"
#include "workspace/x11/X11Session.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {
// Marvane, the parent, as a pidfd; -1 where the kernel has none. Opened
// first thing: once Marvane has gone the parent is a reaper that lives on.
int openMarvane()
{
    return pidfdOpen(getppid());
}

// Marvane's head start on the lock. The wait ends early once Marvane has
// ended: nobody is left to take the lock first, and resuming at once is
// what the rest of the wait would have led to anyway. Where its end cannot
// be watched the whole head start is waited out.
void waitForMarvaneHeadStart(int marvane, unsigned seconds)
{
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    const auto msLeft = [&end] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (end.tv_sec - now.tv_sec) * 1000LL + (end.tv_nsec - now.tv_nsec) / 1000000;
    };
    if (marvane >= 0) {
        bool ended = false;
        for (long long left = msLeft(); left > 0 && !ended; left = msLeft()) {
            pollfd p{marvane, POLLIN, 0};
            const int rc = poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno != EINTR)
                break;
            ended = rc > 0;
        }
        close(marvane);
        if (ended)
            return;
    }
    // Whatever is left: the whole wait without a pidfd, the rest of it if
    // the watch failed.
    for (long long left = msLeft(); left > 0; left = msLeft()) {
        timespec t{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        nanosleep(&t, nullptr);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    const int marvane = openMarvane();
    // Leave Marvane's process group and session at once: Ctrl-C in the
    // terminal or a hang-up reaches the whole foreground group, and a
    // watchdog that died with Marvane would leave everything frozen.
    setsid();
    // It runs with Marvane's argument vector; its log lines name it as itself.
    program_invocation_short_name = const_cast<char *>("Revivall");
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    // No event loop runs here; the object only gives the workspace layer
    // the application context some of its code expects.
    QCoreApplication app(argc, argv);

    Engine engine;
    waitForMarvaneHeadStart(marvane, 5);
    // Taking the lock also resumes what Marvane's freeze ledger holds.
    engine.lockOnFile();
    // The launched applications are those with X11 windows. Without an X
    // server the list would be every process of the user, and resuming them
    // all would wake jobs the user stopped on purpose: the ledger, resumed
    // above, is then the whole of it.
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && X11Session().alive();
    if (x11)
        engine.playAllProcess();
    else
        NSLogString(QStringLiteral("no X server answers; resumed only what Marvane froze"));
    return 0;
}
