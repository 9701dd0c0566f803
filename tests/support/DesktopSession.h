// SPDX-License-Identifier: MIT
#pragma once

#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <utility>
#include <vector>

// A real desktop of the test's own, as WestonSession is a Weston: GNOME
// Shell (headless, one virtual monitor) or KWin (virtual backend), each
// with XWayland, on a session bus of its own (and, for GNOME, an empty
// system bus of its own), with a scratch HOME and XDG folders and a private
// runtime folder (0700). Nothing of the user's display, bus or settings is
// reached. Everything it starts (the compositor and its group, the buses,
// the services a test asks for) is ended at stop() or destruction, each by
// the pid it was started as.
class DesktopSession
{
public:
    enum class Desktop { Gnome, Kde };

    explicit DesktopSession(Desktop desktop);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Whether the desktop's programs are installed; `why` says what is
    // missing.
    static bool available(Desktop desktop, QString *why = nullptr);

    // Monitors of 1280x800 side by side the compositor makes, before
    // start(); one by default.
    void setMonitors(int count) { monitors_ = count; }

    // Starts the buses and the compositor; waits until its Wayland socket,
    // its XWayland display and its own bus name are there.
    bool start(int ms = 60000);
    void stop();
    QString failure() const { return failure_; }
    QString log() const;
    // How long each step of start() took, for a failure's message: a
    // desktop that came up slowly explains a test that timed out after it.
    QString startTimes() const { return startTimes_; }

    Desktop desktop() const { return desktop_; }
    pid_t pid() const { return pid_; }
    pid_t xwaylandPid() const { return xwayland_; }
    // Absolute, so a process with another XDG_RUNTIME_DIR still finds it.
    QString socketPath() const;
    QString xDisplay() const { return xDisplay_; }
    QString xAuthority() const { return xAuthority_; }
    QString runtimeDir() const { return runtime_.path(); }
    PrivateSessionBus &bus() { return sessionBus_; }

    // What a client of this desktop needs in its environment: the displays,
    // XAUTHORITY, the bus, XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE.
    std::vector<std::pair<QByteArray, QByteArray>> environment() const;
    // Sets environment() in this process until restore() or destruction.
    void exportToEnvironment();
    void restore();

    // Starts `program` (a desktop service: the portal, a settings daemon)
    // with environment() and `extra` on top, its output in the session's
    // log folder; ended with the session. Answers its pid, or -1.
    pid_t startService(const QString &program, const QStringList &args = {},
                       const std::vector<std::pair<QByteArray, QByteArray>> &extra = {});
    const std::vector<pid_t> &services() const { return services_; }
    // Runs `program` to its end as a service would run (the desktop's
    // HOME, settings and runtime folder), for at most `ms`.
    ProgramRun run(const QString &program, const QStringList &args, int ms = 10000);

    // The whole screen as a PNG file.
    bool screenshot(const QString &path);

    // The workspace (0-based) through EWMH on XWayland, as a pager would.
    bool switchToWorkspace(int index);
    int currentWorkspace() const;

    // GNOME: presses `keysyms` down in order and lets them go in reverse,
    // as a keyboard does, through mutter's remote desktop API.
    bool pressKeys(const std::vector<quint32> &keysyms);
    // KDE: kglobalaccel's component names, and invoking every shortcut of
    // one of them as its key press would.
    QStringList shortcutComponents();
    QStringList shortcutsOf(const QString &component);
    bool invokeShortcut(const QString &component, const QString &shortcut);

private:
    bool startCompositor();
    bool waitForXwayland(int ms);

    Desktop desktop_;
    ScratchDir home_, runtime_, logs_;
    PrivateSessionBus sessionBus_, systemBus_;
    QString xDisplay_, xAuthority_, failure_, remoteSession_, startTimes_;
    pid_t pid_ = -1, xwayland_ = -1;
    int monitors_ = 1;
    std::vector<pid_t> services_;
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> saved_;
};
