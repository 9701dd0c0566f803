// SPDX-License-Identifier: MIT
// Revivall: waits for Marvane to end, then resumes every launched
// application so that nothing stays frozen.
#include "core/Engine.h"
#include "foundation/NSLog.h"
#include "workspace/x11/X11Session.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <unistd.h>

int main(int argc, char *argv[])
{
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
    sleep(5);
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
