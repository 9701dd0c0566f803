// SPDX-License-Identifier: MIT
// The built Marvane under a real X server with real clients, driven with
// real input (xdotool): stop, play, kill with and without the confirmation,
// and a client that starts while the window is shown. Marvane's test
// control socket only says where rows and buttons are.
#include "OrbAlertPanel.h"
#include "ProcessHelpers.h"
#include "UserDefaults.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <optional>

namespace {

// One line of the "rows" reply, split at its tabs. x and y are the point to click for that row,
// passed unchanged to xdotool, so they are screen coordinates.
struct Row {
    int pid = 0;
    QString name, marker;
    int x = 0, y = 0;
};

// Each test starts its clients and Marvane as real processes, then alternates between asking the
// control socket where something is and clicking there. The effect is checked twice where it
// matters: on the process itself and on the row Marvane shows for it.
class MarvaneWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GoogleTest runs TearDown after a skip too; it then finds marvane still at -1 and no
        // clients.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (run under scripts/run-under-x)";
        socketPath = scratch.path() + QStringLiteral("/control.sock");
    }
    void TearDown() override
    {
        // The guard matters: kill(-1, ...) would signal every process the user may signal. SIGTERM
        // gives Marvane five seconds to quit by itself before it is killed.
        if (marvane > 0) {
            ::kill(marvane, SIGTERM);
            if (!waitFor([&] { return processGone(marvane); }, 5000))
                killAndReap(marvane);
        }
        for (pid_t p : clients)
            killAndReap(p);
    }

    void startMarvane()
    {
        // The child takes its environment at the spawn, so the two variables are changed only
        // around it. Clients started before or after do not see them.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit());
        qputenv("MARVANE_TEST_CONTROL", socketPath.toLocal8Bit());
        marvane = spawnProcess(QStringLiteral(MARVANE_BUNDLE_DIR "/Contents/bin/Marvane"));
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qunsetenv("MARVANE_TEST_CONTROL");
        ASSERT_GT(marvane, 0);
        // The content of the answer does not matter. A complete reply shows that Marvane is up and
        // serving its socket; until then query() gives nullopt and the wait asks again.
        ASSERT_TRUE(waitFor([&] { return query(QStringLiteral("reloads")).has_value(); }, 15000))
            << "Marvane's window did not come up";
    }
    // Records the pid at once, so that TearDown ends the client even when an assertion leaves the
    // test early.
    pid_t client(const QString &program, const QStringList &args = {})
    {
        const pid_t p = spawnProcess(program, args);
        clients.push_back(p);
        return p;
    }

    // Sends one command on a connection of its own and collects the reply up to the closing line
    // with a single dot. An empty list means Marvane answered with nothing; nullopt means no
    // connection within 200 ms or no complete reply within two seconds. The sheet checks depend on
    // that difference.
    std::optional<QStringList> query(const QString &command)
    {
        QLocalSocket s;
        s.connectToServer(socketPath);
        if (!s.waitForConnected(200))
            return std::nullopt;
        s.write((command + u'\n').toUtf8());
        s.flush();
        QStringList lines;
        QByteArray buffer;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000) {
            // A wait can time out while bytes are already buffered, so only an empty buffer goes
            // round again.
            if (!s.waitForReadyRead(100) && s.bytesAvailable() == 0)
                continue;
            buffer += s.readAll();
            // Decoding waits for the whole reply, so a UTF-8 character split between two reads
            // stays intact. For example "a\nb\n.\n" splits into a, b and the dot, and dropping the
            // last leaves a and b.
            if (buffer.endsWith(".\n")) {
                lines = QString::fromUtf8(buffer).split(u'\n', Qt::SkipEmptyParts);
                lines.removeLast();
                return lines;
            }
        }
        return std::nullopt;
    }
    // No answer gives an empty list here, the same as no rows, so callers that need a row poll for
    // it.
    QList<Row> rows()
    {
        QList<Row> out;
        for (const QString &line : query(QStringLiteral("rows")).value_or(QStringList())) {
            const QStringList f = line.split(u'\t');
            // Lines without exactly six fields are dropped. Field 0 is not used.
            if (f.size() == 6)
                out.append({f[1].toInt(), f[2], f[3], f[4].toInt(), f[5].toInt()});
        }
        return out;
    }
    // Asks Marvane afresh on each call, so the coordinates are those of the moment and not of an
    // earlier layout.
    std::optional<Row> row(pid_t pid)
    {
        for (const Row &r : rows())
            if (r.pid == pid)
                return r;
        return std::nullopt;
    }
    bool waitForRow(pid_t pid, int ms)
    {
        return waitFor([&] { return row(pid).has_value(); }, ms);
    }
    // Returns when xdotool has finished; --sync holds the click back until the pointer has moved.
    static void click(int x, int y)
    {
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(x),
                                                      QString::number(y), "click", "1"});
    }
    // Clicks the row until it is the selection: the window manager may
    // still be placing the window when the first click lands.
    void clickRow(pid_t pid)
    {
        // The reply must be this one pid and nothing else; a missing answer or a selection of
        // several rows does not match.
        const QStringList wanted{QString::number(pid)};
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Read again for each attempt, since the row moves with the window.
            const auto r = row(pid);
            ASSERT_TRUE(r.has_value()) << pid;
            click(r->x, r->y);
            if (waitFor([&] { return query(QStringLiteral("selected")) == wanted; }, 500))
                return;
        }
        FAIL() << "row of " << pid << " could not be selected";
    }
    void clickButton(const char *name)
    {
        // The reply is a single line with x and y separated by a tab.
        const auto a = query(QStringLiteral("button ") + QLatin1String(name));
        ASSERT_TRUE(a && a->size() == 1) << name;
        const QStringList f = a->first().split(u'\t');
        click(f[0].toInt(), f[1].toInt());
    }

    ScratchDir scratch;
    QString socketPath;
    // -1 while there is no process for TearDown to end. A test that reaps Marvane itself has to
    // set it back.
    pid_t marvane = -1;
    std::vector<pid_t> clients;
};

TEST_F(MarvaneWindowTest, StopPlayKillAndANewClient)
{
    // Both run before Marvane does, so they come from its first listing; the xterm below covers a
    // later arrival.
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startMarvane();
    ASSERT_TRUE(waitForRow(logo, 5000));
    ASSERT_TRUE(waitForRow(eyes, 5000));

    clickRow(logo);
    clickButton("stop");
    // 'T' is the kernel's letter for a stopped process. The row's marker is checked separately, as
    // it has to follow the state.
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) == 'T'; }, 1000));
    EXPECT_TRUE(waitFor([&] { return row(logo) && row(logo)->marker == "stop"; }, 1000));

    // The row of logo is still selected, so the button acts on it without another click.
    clickButton("play");
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) != 'T'; }, 1000));
    EXPECT_TRUE(waitFor([&] { return row(logo) && row(logo)->marker != "stop"; }, 1000));

    // Kill asks first; the default button of the sheet confirms.
    clickRow(eyes);
    clickButton("kill");
    std::optional<QStringList> sheet;
    // The reply is empty until a sheet is open; then its first line starts with the x and y of the
    // button to click.
    ASSERT_TRUE(waitFor(
        [&] {
            sheet = query(QStringLiteral("sheet"));
            return sheet && !sheet->isEmpty();
        },
        2000))
        << "no confirmation sheet";
    EXPECT_NE(processStateLetter(eyes), 0) << "alive while the question is open";
    const QStringList f = sheet->first().split(u'\t');
    click(f[0].toInt(), f[1].toInt());
    EXPECT_TRUE(waitFor([&] { return processGone(eyes); }, 1000));
    EXPECT_TRUE(waitFor([&] { return !row(eyes).has_value(); }, 1000)) << "its row goes";

    // A client started while the window is shown is listed within a second.
    const pid_t term = client(QStringLiteral("xterm"));
    // Serves the failure message only; the limit is the 1000 ms given to waitForRow.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(waitForRow(term, 1000)) << "after " << t.elapsed() << " ms";
}

TEST_F(MarvaneWindowTest, KillWithoutQuestionOnceSuppressed)
{
    {
        // This is the file Marvane will read, because startMarvane makes the scratch directory its
        // XDG_CONFIG_HOME. It has to be written and synchronized before Marvane starts.
        UserDefaults::resetStandardUserDefaults(scratch.path() +
                                                QStringLiteral("/Brindlemoor/Marvane.conf"));
        OrbSetAlertVisible(QStringLiteral("alwaysAskB4Killing"), false);
        UserDefaults::standardUserDefaults().synchronize();
        UserDefaults::resetStandardUserDefaults();
    }
    const pid_t logo = client(QStringLiteral("xlogo"));
    startMarvane();
    ASSERT_TRUE(waitForRow(logo, 5000));
    clickRow(logo);
    clickButton("kill");
    EXPECT_TRUE(waitFor([&] { return processGone(logo); }, 1000));
    const auto sheet = query(QStringLiteral("sheet"));
    // An answer is required as well as an empty one, so a silent socket does not pass for "nothing
    // was asked".
    EXPECT_TRUE(sheet && sheet->isEmpty()) << "nothing was asked";
    EXPECT_TRUE(waitFor([&] { return !row(logo).has_value(); }, 1000));
}

TEST_F(MarvaneWindowTest, QuitsOnSigtermWhileTheKillQuestionIsOpen)
{
    // A signal from the session or the terminal ends Marvane at once, also
    // while a sheet holds its window.
    const pid_t logo = client(QStringLiteral("xlogo"));
    startMarvane();
    ASSERT_TRUE(waitForRow(logo, 5000));
    clickRow(logo);
    clickButton("kill");
    // The signal must not go out before the sheet is open, or this would only test an ordinary
    // quit.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto sheet = query(QStringLiteral("sheet"));
            return sheet && !sheet->isEmpty();
        },
        2000));
    ::kill(marvane, SIGTERM);
    // waitpid is called here to get the exit status: a death by the signal itself would not count
    // as WIFEXITED. The starting value of -1 is no normal exit either, so a timeout fails the
    // check too.
    int status = -1;
    EXPECT_TRUE(waitFor([&] { return waitpid(marvane, &status, WNOHANG) == marvane; }, 2000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The pid has been reaped and may be reused, so TearDown must not signal it.
    marvane = -1;
    EXPECT_NE(processStateLetter(logo), 0) << "nothing was killed";
}
} // namespace
