// SPDX-License-Identifier: MIT
#pragma once

#include "support/MarvaneProcess.h"
#include "support/ProcessHelpers.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A D-Bus session bus of the test's own (dbus-daemon started here and
// stopped at destruction), so that nothing reaches the user's bus.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    bool start();
    // Uses a bus somebody else runs (a desktop session's) instead: start()
    // then starts nothing.
    void adopt(const QString &address) { address_ = address; }
    QString address() const { return address_; }
    // The test's own connection to this bus.
    QDBusConnection connection() const;

private:
    QProcess daemon_;
    QString address_, connectionName_;
};

// What `marvane <verb>` did.
struct CommandResult {
    int exitCode = -1; // -1: did not end in time (then killed)
    QByteArray out, err;
    // Something it started (its process group) outlived it, a forked
    // watchdog for instance.
    bool leftProcesses = false;
};

// Runs the built Marvane with `args` as a script on a terminal would: no X
// display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), `home` as its
// configuration and runtime folder, and `busAddress` as its session bus
// (none when empty).
CommandResult runMarvaneCommand(const QStringList &args, const QString &busAddress,
                                const QString &home, int ms = 20000);

// A row of the process window as the probe sees it on screen.
struct ProbeRow {
    int pid = 0;
    QString name, image; // image: "cpuBurst", "stop" or "-"
    int x = 0, y = 0;    // screen centre of the name cell
};

// The built Marvane on a private session bus, with the test probe loaded
// (LD_PRELOAD), a scratch configuration folder, and the test's own
// connection to its bus.
class MarvaneSession
{
public:
    MarvaneSession();
    ~MarvaneSession();

    // Starts the bus and Marvane; waits until Marvane owns its name and the
    // probe sees its table.
    // With `expectName` false it only waits for the window (the name may
    // belong to somebody else).
    ::testing::AssertionResult start(int ms = 20000, bool expectName = true);
    // SIGTERM, and waits for the end.
    bool quit(int ms = 5000);

    pid_t pid() const { return marvane_ ? marvane_->pid() : -1; }
    QString home() const { return scratch_.path(); }
    PrivateSessionBus &bus() { return bus_; }
    MarvaneProcess *process() { return marvane_.get(); }

    // Settings written into the scratch configuration before Marvane
    // starts. By default the window stays open when another application
    // takes the focus and is shown once Marvane runs, as the tests of the
    // window's contents expect; the shell's own tests turn both off.
    QVariantMap defaults{{QStringLiteral("dontHide"), true}};
    // The introducing page of a first run is a window of its own; tests that
    // want it clear this.
    bool skipIntroducingPage = true;
    bool showWindowAtStart = true;
    // Set (or, with a null value, removed) in Marvane's environment over the
    // session's own, before it starts.
    std::vector<std::pair<QByteArray, QByteArray>> environment;

    // The process window or the corner image as the probe sees it.
    struct WindowState {
        bool shown = false;
        QRect frame;
        bool sliding = false;
    };
    std::optional<WindowState> window() const;
    std::optional<WindowState> corner() const;
    // Waits until the process window is shown (or hidden) and at rest.
    bool waitForWindow(bool shown, int ms = 5000) const;
    // Marvane's standard error so far.
    QByteArray standardError() const;

    // A probe command (see tests/probe); nothing when it does not answer.
    std::optional<QStringList> probe(const QString &command) const;
    QList<ProbeRow> rows() const;
    std::optional<ProbeRow> row(pid_t pid) const;

    // `marvane args...` against this session's bus.
    CommandResult command(const QStringList &args) const;

private:
    ScratchDir scratch_;
    PrivateSessionBus bus_;
    QString probeSocket_;
    std::unique_ptr<MarvaneProcess> marvane_;
};

// The fixture of the end-to-end tests: a MarvaneSession beside the X clients
// the test started, all of them ended afterwards, and a Qt application for
// the test's own bus connection. Skipped without an X server.
class MarvaneSessionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts `program` and ends it with the test.
    pid_t client(const QString &program, const QStringList &args = {});
    // Starts Marvane once, then waits until each of `listed` and Marvane's
    // own window (which joins once the window manager has it) are rows.
    void startWith(std::initializer_list<pid_t> listed);

    MarvaneSession session;
    std::vector<pid_t> clients;
};

// Records the signals of com.brindlemoor.Marvane and its property changes
// as they arrive (the event loop must run, see spinUntil).
class MarvaneSignalRecorder : public QObject
{
    Q_OBJECT
public:
    explicit MarvaneSignalRecorder(QDBusConnection connection);
    QList<QDBusMessage> received;
    // How many signals named `member` came so far.
    int count(const QString &member) const;
    // Whether StateChanged(pid, state) came.
    bool sawState(int pid, const QString &state) const;
    // Whether PropertiesChanged said Visible = `visible`.
    bool sawVisible(bool visible) const;

public slots:
    void record(const QDBusMessage &message) { received.append(message); }
};

// The calls a script makes on com.brindlemoor.Marvane (one pid list each).
QDBusMessage marvaneCall(const QString &method, const QVariantList &arguments = {});
