// SPDX-License-Identifier: MIT
// The built Marvane under a real X server with real clients, driven with
// real input (xdotool): stop, play, kill with and without the confirmation,
// and a client that starts while the window is shown. Marvane runs on a
// private session bus with the test probe loaded, which only says where
// rows and buttons are and what each row shows.
#include "app-services/OrbAlertPanel.h"
#include "foundation/UserDefaults.h"
#include "support/MarvaneSession.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/wait.h>

namespace {
// What a test waits for at most; a sound run takes a fraction of it, a
// loaded machine several times what an idle one does.
constexpr int kDeadlineMs = 5000;

class MarvaneWindowTest : public MarvaneSessionTest
{
protected:
    void startMarvane() { ASSERT_TRUE(session.start()); }

    std::optional<QStringList> query(const QString &command) { return session.probe(command); }
    // Presses the open sheet's default button once the sheet is at rest (it
    // slides down from the window's title), and again while it stays open.
    ::testing::AssertionResult confirmSheet()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QString at, before;
            const bool atRest = waitFor(
                [&] {
                    const auto s = query(QStringLiteral("sheet"));
                    at = s && !s->isEmpty() ? s->first() : QString();
                    const bool still = !at.isEmpty() && at == before;
                    before = at;
                    return still;
                },
                kDeadlineMs, 100);
            if (!atRest)
                return ::testing::AssertionFailure() << "no sheet at rest";
            const QStringList f = at.split(u'\t');
            click(f[0].toInt(), f[1].toInt());
            if (waitFor(
                    [&] {
                        const auto s = query(QStringLiteral("sheet"));
                        return s && s->isEmpty();
                    },
                    2000))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the sheet stays after three clicks";
    }
    std::optional<ProbeRow> row(pid_t pid) { return session.row(pid); }
    bool waitForRow(pid_t pid, int ms)
    {
        return waitFor([&] { return row(pid).has_value(); }, ms);
    }
    static void click(int x, int y)
    {
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(x),
                                                      QString::number(y), "click", "1"});
    }
    // Clicks the row until it is the selection: the window manager may
    // still be placing the window when the first click lands.
    void clickRow(pid_t pid)
    {
        const QStringList wanted{QString::number(pid)};
        for (int attempt = 0; attempt < 5; ++attempt) {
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
        const auto a = query(QStringLiteral("button ") + QLatin1String(name));
        ASSERT_TRUE(a && a->size() == 1) << name;
        const QStringList f = a->first().split(u'\t');
        click(f[0].toInt(), f[1].toInt());
    }
};

TEST_F(MarvaneWindowTest, StopPlayKillAndANewClient)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    const pid_t eyes = client(QStringLiteral("xeyes"));
    startMarvane();
    ASSERT_TRUE(waitForRow(logo, 5000));
    ASSERT_TRUE(waitForRow(eyes, 5000));

    clickRow(logo);
    clickButton("stop");
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) == 'T'; }, kDeadlineMs));
    EXPECT_TRUE(waitFor([&] { return row(logo) && row(logo)->image == "stop"; }, kDeadlineMs));

    clickButton("play");
    EXPECT_TRUE(waitFor([&] { return processStateLetter(logo) != 'T'; }, kDeadlineMs));
    EXPECT_TRUE(waitFor([&] { return row(logo) && row(logo)->image != "stop"; }, kDeadlineMs));

    // Kill asks first; the default button of the sheet confirms.
    clickRow(eyes);
    clickButton("kill");
    std::optional<QStringList> sheet;
    ASSERT_TRUE(waitFor(
        [&] {
            sheet = query(QStringLiteral("sheet"));
            return sheet && !sheet->isEmpty();
        },
        2000))
        << "no confirmation sheet";
    EXPECT_NE(processStateLetter(eyes), 0) << "alive while the question is open";
    EXPECT_TRUE(confirmSheet());
    EXPECT_TRUE(waitFor([&] { return processGone(eyes); }, kDeadlineMs));
    EXPECT_TRUE(waitFor([&] { return !row(eyes).has_value(); }, kDeadlineMs)) << "its row goes";

    // A client started while the window is shown is listed within a second
    // of its window's map (a loaded machine may take longer to start xterm).
    const pid_t term = client(QStringLiteral("xterm"));
    // Asked again until it answers: a search walks every window, and one
    // going away under it (the killed client's) ends the search in error.
    const auto termMapped = [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(term)});
        return search.waitForFinished(5000) && search.exitCode() == 0 &&
               !search.readAllStandardOutput().trimmed().isEmpty();
    };
    ASSERT_TRUE(waitFor(termMapped, 10000)) << "xterm maps no window";
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(waitForRow(term, 1000)) << "after " << t.elapsed() << " ms";
}

// With MARVANE_SCREENSHOT set to a file name, the screen with the opened
// row is written there (`import -window root`).
TEST_F(MarvaneWindowTest, AnOpenedRowListsItsProcessesAndActsOnEachAlone)
{
    // Its descendants outlive the client's end otherwise.
    FamilyReaper reaper;
    // Three busy children, the third with two busy children of its own.
    const pid_t family = client(QStringLiteral(MARVANE_HELPERS_DIR "/busy_family"),
                                {QStringLiteral("2"), QStringLiteral("20")});
    ASSERT_TRUE(waitFor([&] { return descendantsOf(family).size() >= 5; }, 5000));
    startMarvane();
    ASSERT_TRUE(waitForRow(family, 5000));
    std::vector<pid_t> members;
    for (const FamilyMember &m : descendantsOf(family))
        members.push_back(m.pid);
    auto listed = [&](pid_t pid) { return row(pid).has_value(); };
    for (pid_t m : members)
        EXPECT_FALSE(listed(m)) << "a closed row shows no process of its own, " << m;

    auto disclosure = [&]() -> std::optional<QStringList> {
        const auto a = query(QStringLiteral("disclosure %1").arg(family));
        if (!a || a->size() != 1)
            return std::nullopt;
        return a->first().split(u'\t');
    };
    auto d = disclosure();
    ASSERT_TRUE(d.has_value()) << "the row has a disclosure";
    EXPECT_EQ(d->at(2), QStringLiteral("1"));
    const auto selectedBefore = query(QStringLiteral("selected"));
    click(d->at(0).toInt(), d->at(1).toInt());
    EXPECT_TRUE(
        waitFor([&] { return std::all_of(members.begin(), members.end(), listed); }, kDeadlineMs))
        << "every process of the family gets a line";
    EXPECT_EQ(query(QStringLiteral("selected")), selectedBefore) << "the arrow selects nothing";
    d = disclosure();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->at(2), QStringLiteral("2"));

    // Stop and resume on one child's line reach that child alone.
    const pid_t child = members.front();
    auto othersRun = [&] {
        if (processStateLetter(family) == 'T')
            return false;
        for (pid_t m : members)
            if (m != child && processStateLetter(m) == 'T')
                return false;
        return true;
    };
    clickRow(child);
    clickButton("stop");
    EXPECT_TRUE(waitFor([&] { return processStateLetter(child) == 'T'; }, kDeadlineMs));
    EXPECT_TRUE(waitFor([&] { return row(child) && row(child)->image == "stop"; }, kDeadlineMs));
    EXPECT_TRUE(othersRun()) << "only the chosen process stopped";

    const QByteArray shot = qgetenv("MARVANE_SCREENSHOT");
    if (!shot.isEmpty())
        runToCompletion(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(shot)});

    clickButton("play");
    EXPECT_TRUE(waitFor([&] { return processStateLetter(child) != 'T'; }, kDeadlineMs));

    // Kill still asks; confirmed, it ends that child and nothing else.
    clickButton("kill");
    std::optional<QStringList> sheet;
    ASSERT_TRUE(waitFor(
        [&] {
            sheet = query(QStringLiteral("sheet"));
            return sheet && !sheet->isEmpty();
        },
        2000))
        << "no confirmation sheet";
    EXPECT_NE(processStateLetter(child), 'Z') << "alive while the question is open";
    EXPECT_TRUE(confirmSheet());
    EXPECT_TRUE(waitFor(
        [&] {
            const char s = processStateLetter(child);
            return s == 0 || s == 'Z';
        },
        kDeadlineMs));
    EXPECT_TRUE(waitFor([&] { return !listed(child); }, kDeadlineMs)) << "its line goes";
    EXPECT_NE(processStateLetter(family), 0);
    for (pid_t m : members) {
        if (m != child) {
            EXPECT_TRUE(listed(m) && processStateLetter(m) != 0) << m;
        }
    }

    // Closed again, the row shows no processes.
    d = disclosure();
    ASSERT_TRUE(d.has_value());
    click(d->at(0).toInt(), d->at(1).toInt());
    EXPECT_TRUE(
        waitFor([&] { return std::none_of(members.begin(), members.end(), listed); }, kDeadlineMs));
    EXPECT_TRUE(row(family).has_value());
}

TEST_F(MarvaneWindowTest, KillWithoutQuestionOnceSuppressed)
{
    {
        UserDefaults::resetStandardUserDefaults(session.home() +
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
    EXPECT_TRUE(waitFor([&] { return processGone(logo); }, kDeadlineMs));
    const auto sheet = query(QStringLiteral("sheet"));
    EXPECT_TRUE(sheet && sheet->isEmpty()) << "nothing was asked";
    EXPECT_TRUE(waitFor([&] { return !row(logo).has_value(); }, kDeadlineMs));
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
    ASSERT_TRUE(waitFor(
        [&] {
            const auto sheet = query(QStringLiteral("sheet"));
            return sheet && !sheet->isEmpty();
        },
        2000));
    session.process()->signal(SIGTERM);
    EXPECT_TRUE(session.process()->waitForExit(2000));
    const int status = session.process()->exitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(processStateLetter(logo), 0) << "nothing was killed";
}
} // namespace
