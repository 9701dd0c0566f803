// SPDX-License-Identifier: MIT
#pragma once

#include "support/ProcessHelpers.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <utility>
#include <vector>

// A Wayland session of the test's own, as scripts/run-under-x makes an X
// one: a headless Weston with XWayland on a socket of a private name, in a
// private runtime folder (mode 0700), stopped at destruction (SIGTERM to
// the process group it started, SIGKILL after 3 s). Weston starts XWayland
// when the first X client connects.
class WestonSession
{
public:
    WestonSession();
    ~WestonSession();
    WestonSession(const WestonSession &) = delete;
    WestonSession &operator=(const WestonSession &) = delete;

    // Whether weston with its headless backend and XWayland is installed;
    // `why` says what is missing.
    static bool available(QString *why = nullptr);

    // "weston 14.0.2", as the weston that runs says of itself.
    static QString version();

    // Starts Weston; waits until its socket and its X display are there.
    bool start(int ms = 15000);
    void stop();
    QString failure() const { return failure_; }
    // Whether the Weston started here still runs. Once it ended on its own,
    // ending() says how ("killed by signal 11"); it is then reaped and not
    // signalled again.
    bool running();
    QString ending() const { return ending_; }

    pid_t pid() const { return pid_; }
    QString runtimeDir() const { return runtime_.path(); }
    // Absolute: WAYLAND_DISPLAY may name the socket by its path, so that a
    // process with another XDG_RUNTIME_DIR still finds it.
    QString socketPath() const;
    // ":N", XWayland's display.
    QString xDisplay() const { return xDisplay_; }
    // The processes Weston runs beside itself (its shell, its keyboard,
    // XWayland once started): its children.
    std::vector<pid_t> children() const;
    QString log() const;

    // Sets WAYLAND_DISPLAY (the socket's path) and DISPLAY (XWayland) in
    // this process's environment until destruction, or restore() is
    // called, which puts the earlier values back.
    void exportToEnvironment();
    void restore();

private:
    ScratchDir runtime_;
    QString socketName_, xDisplay_, failure_, ending_;
    pid_t pid_ = -1;
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> saved_;
};
