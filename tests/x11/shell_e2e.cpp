// SPDX-License-Identifier: MIT
// The shell as a user meets it on a real X server with openbox: the corner
// image in each corner, clicks on it sliding the process window out and
// back, the window going when another application takes the focus, screens
// that change under both windows, a second workspace, the timer pop-up and
// the corner's menu.
#include "support/MarvaneSession.h"
#include "support/ProcessHelpers.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {
// The virtual screen of scripts/run-under-x and the corner image's size.
constexpr int kScreenW = 1280, kScreenH = 800, kImage = 32;

void click(int x, int y, int button = 1)
{
    // No --sync: it waits for the pointer to move, and clicking the corner
    // twice leaves it where it is. The server takes the motion and the
    // click in order anyway.
    QProcess::execute(
        QStringLiteral("xdotool"),
        {"mousemove", QString::number(x), QString::number(y), "click", QString::number(button)});
}

void key(const QStringList &keys)
{
    QProcess::execute(QStringLiteral("xdotool"), QStringList{"key"} + keys);
}

QString xdotoolOutput(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Whether the X server draws the window: it and every ancestor mapped.
bool viewable(const QString &window)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().contains("Map State: IsViewable");
}

QRect expectedCorner(int corner)
{
    const int right = kScreenW - kImage, bottom = kScreenH - kImage;
    const QPoint origins[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    return QRect(origins[corner], QSize(kImage, kImage));
}

// Where the shown window of `size` lies in `corner` of a screen whose work
// area ends `panel` pixels above the bottom.
QRect expectedWindow(int corner, QSize size, int panel = 0)
{
    const int right = kScreenW - size.width(), bottom = kScreenH - panel - size.height();
    const QPoint origins[] = {{0, 22}, {right, 22}, {0, bottom}, {right, bottom}};
    return QRect(origins[corner], size);
}
} // namespace

class ShellE2E : public MarvaneSessionTest
{
protected:
    void SetUp() override
    {
        MarvaneSessionTest::SetUp();
        if (IsSkipped())
            return;
        // As a user starts it: hidden, hiding when another application is
        // in front, sliding.
        session.showWindowAtStart = false;
        session.defaults = {{QStringLiteral("AnimateOpeningWindow"), true}};
    }
    // Where the X server has Marvane's window of that title (a pattern).
    std::optional<QRect> serverFrame(const QString &title)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"),
                {"search", "--all", "--pid", QString::number(session.pid()), "--name", title,
                 "getwindowgeometry", "--shell"});
        p.waitForFinished(5000);
        QMap<QString, int> g;
        for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split(u'\n')) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                g.insert(line.left(eq), line.mid(eq + 1).toInt());
        }
        if (!g.contains(QStringLiteral("X")))
            return std::nullopt;
        return QRect(g.value(QStringLiteral("X")), g.value(QStringLiteral("Y")),
                     g.value(QStringLiteral("WIDTH")), g.value(QStringLiteral("HEIGHT")));
    }
    // The corner image where Marvane put it and where the X server has it.
    // The probe tells the first as soon as it is asked for; the window
    // manager may still be on its way there, or still reporting a move of
    // its own (openbox pulls a window that a new panel covers back until a
    // tenth of it shows), and a click in the meantime lands beside it.
    std::optional<QRect> settledCorner()
    {
        const auto c = session.corner();
        if (!c || !c->shown || serverFrame(QStringLiteral("^Marvane corner$")) != c->frame)
            return std::nullopt;
        return c->frame;
    }
    // The shown window at `expected` (for its size), where the X server
    // has it too. The probe follows the window manager's notices, which
    // for a moment after the slide may still tell one of its frames.
    ::testing::AssertionResult windowRestsAt(const std::function<QRect(QSize)> &expected,
                                             int ms = 5000)
    {
        QRect probed;
        std::optional<QRect> server;
        if (waitFor(
                [&] {
                    probed = windowFrame();
                    if (probed != expected(probed.size()))
                        return false;
                    server = serverFrame(QStringLiteral("^Marvane$"));
                    return server == probed;
                },
                ms, 20))
            return ::testing::AssertionSuccess();
        const QRect want = expected(probed.size());
        return ::testing::AssertionFailure()
               << "the window is at " << probed.x() << "," << probed.y() << " " << probed.width()
               << "x" << probed.height() << " (the X server has it at "
               << (server ? QStringLiteral("%1,%2").arg(server->x()).arg(server->y()).toStdString()
                          : std::string("?"))
               << "), not at " << want.x() << "," << want.y();
    }
    void clickCorner(int button = 1)
    {
        std::optional<QRect> at;
        ASSERT_TRUE(waitFor(
            [&] {
                at = settledCorner();
                return at.has_value();
            },
            5000, 20))
            << "the corner image does not come to rest";
        click(at->center().x(), at->center().y(), button);
    }
    QRect windowFrame()
    {
        const auto w = session.window();
        return w ? w->frame : QRect();
    }
};

class ShellCorners : public ShellE2E, public ::testing::WithParamInterface<int>
{
};

TEST_P(ShellCorners, CornerImageSitsInItsCornerAndClicksSlideTheWindowInAndOut)
{
    const int corner = GetParam();
    session.defaults.insert(QStringLiteral("SmallWindowCornerPosition"), corner);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitFor([&] { return session.corner() && session.corner()->shown; }, 5000));
    EXPECT_TRUE(waitFor([&] { return session.corner()->frame == expectedCorner(corner); }, 3000))
        << "corner at " << session.corner()->frame.x() << "," << session.corner()->frame.y();
    EXPECT_TRUE(session.waitForWindow(false));

    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true)) << session.standardError().constData();
    EXPECT_TRUE(windowRestsAt([&](QSize size) { return expectedWindow(corner, size); }));
    // The timers run while it is shown.
    EXPECT_EQ(session.probe(QStringLiteral("timers")).value_or(QStringList()).size(), 3)
        << session.probe(QStringLiteral("timers")).value_or(QStringList()).join(u' ').toStdString();

    clickCorner();
    EXPECT_TRUE(session.waitForWindow(false));
    EXPECT_TRUE(session.probe(QStringLiteral("timers")).value_or(QStringList{"?"}).isEmpty());
    EXPECT_TRUE(session.standardError().isEmpty() ||
                !session.standardError().contains("QXcbConnection"))
        << session.standardError().constData();
}

// The first visible window that `xdotool search --onlyvisible <criteria>`
// finds, asked again until `ms` pass: a search walks the whole tree and
// gives up on a window destroyed under it, and a window just shown may not
// be viewable yet.
QString findVisibleWindow(const QStringList &criteria, int ms = 20000)
{
    QString found;
    waitFor(
        [&] {
            found = xdotoolOutput(QStringList{"search", "--onlyvisible"} + criteria)
                        .split(u'\n')
                        .constFirst();
            return !found.isEmpty();
        },
        ms, 50);
    return found;
}

std::string cornerName(const ::testing::TestParamInfo<int> &param)
{
    static const char *const kNames[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
    return kNames[param.param];
}

INSTANTIATE_TEST_SUITE_P(Corners, ShellCorners, ::testing::Values(0, 1, 2, 3), cornerName);

TEST_F(ShellE2E, AnotherApplicationInFrontHidesTheWindowUnlessItIsKept)
{
    const pid_t logo = client(QStringLiteral("xlogo"));
    ASSERT_TRUE(session.start());
    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true));
    const QString logoWindow = findVisibleWindow({"--classname", "xlogo"});
    ASSERT_FALSE(logoWindow.isEmpty()) << logo;
    QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", logoWindow});
    EXPECT_TRUE(session.waitForWindow(false)) << "the window stayed after xlogo took the focus";

    // Kept open: the same change of focus leaves it where it is.
    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true));
    clickCorner(3);
    ASSERT_TRUE(waitFor(
        [&] {
            return !session.probe(QStringLiteral("widget applicationMenu"))
                        .value_or(QStringList())
                        .isEmpty();
        },
        3000))
        << "a right click opens the application menu";
    key({"Escape"});
    EXPECT_TRUE(session.window()->shown) << "our own menu is no other application";
}

TEST_F(ShellE2E, KeptWindowStaysWhenAnotherApplicationIsInFront)
{
    session.defaults.insert(QStringLiteral("dontHide"), true);
    client(QStringLiteral("xlogo"));
    ASSERT_TRUE(session.start());
    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true));
    QProcess::execute(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible",
                                                  "--classname", "xlogo", "windowactivate"});
    QThread::msleep(1200);
    const auto w = session.window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->shown);
    EXPECT_EQ(session.probe(QStringLiteral("timers")).value_or(QStringList()).size(), 3)
        << "it keeps refreshing";
}

// Openbox as the user's desktop with two workspaces; the first again, and
// the count it had, at the end.
class TwoDesktops
{
public:
    TwoDesktops() : before_(xdotoolOutput({"get_num_desktops"}))
    {
        QProcess::execute(QStringLiteral("xdotool"), {"set_num_desktops", "2"});
        ok_ = waitFor([] { return xdotoolOutput({"get_num_desktops"}) == u"2"; }, 5000) && show(0);
    }
    ~TwoDesktops()
    {
        show(0);
        if (!before_.isEmpty())
            QProcess::execute(QStringLiteral("xdotool"), {"set_num_desktops", before_});
    }
    bool ok() const { return ok_; }
    static bool show(int desktop)
    {
        QProcess::execute(QStringLiteral("xdotool"), {"set_desktop", QString::number(desktop)});
        return waitFor([&] { return xdotoolOutput({"get_desktop"}) == QString::number(desktop); },
                       5000);
    }

private:
    QString before_;
    bool ok_ = false;
};

TEST_F(ShellE2E, CornerAndShownWindowStayOnScreenOnTheSecondWorkspace)
{
    TwoDesktops desktops;
    ASSERT_TRUE(desktops.ok()) << "openbox keeps one workspace";
    session.defaults.insert(QStringLiteral("dontHide"), true);
    const pid_t other = client(QStringLiteral("xlogo"));
    ASSERT_TRUE(session.start());
    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true));
    auto find = [&](const char *name) {
        return findVisibleWindow({"--all", "--pid", QString::number(session.pid()), "--name", name},
                                 10000);
    };
    const QString corner = find("^Marvane corner$"), window = find("^Marvane$");
    ASSERT_GT(other, 0);
    const QString logo = findVisibleWindow({"--classname", "xlogo"});
    ASSERT_FALSE(corner.isEmpty());
    ASSERT_FALSE(window.isEmpty());
    ASSERT_FALSE(logo.isEmpty());
    for (const QString &w : {corner, window}) {
        SCOPED_TRACE(w.toStdString());
        // 0xFFFFFFFF, which xdotool may print signed.
        const QString desktop = xdotoolOutput({"get_desktop_for_window", w});
        EXPECT_TRUE(desktop == u"-1" || desktop == u"4294967295") << desktop.toStdString();
        EXPECT_TRUE(viewable(w));
    }
    // A transient (even of its own group) is kept by some window managers
    // on its group's workspace, whatever it asks for.
    QProcess transient;
    transient.start(QStringLiteral("xprop"), {"-id", corner, "WM_TRANSIENT_FOR"});
    transient.waitForFinished(5000);
    EXPECT_TRUE(transient.readAllStandardOutput().contains("not found"))
        << "the corner image is a transient window";

    ASSERT_TRUE(TwoDesktops::show(1));
    // The other application going out of view says the switch is done.
    ASSERT_TRUE(waitFor([&] { return !viewable(logo); }, 5000));
    EXPECT_TRUE(viewable(corner)) << "the corner image stayed on the first workspace";
    EXPECT_TRUE(viewable(window)) << "the shown window stayed on the first workspace";
    const auto c = session.corner();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->shown);
    if (const QByteArray shot = qgetenv("MARVANE_TEST_SCREENSHOT"); !shot.isEmpty())
        QProcess::execute(QStringLiteral("import"),
                          {"-window", "root", QString::fromLocal8Bit(shot)});

    // A click on the corner there still slides the window in and out.
    clickCorner();
    EXPECT_TRUE(session.waitForWindow(false));
    clickCorner();
    EXPECT_TRUE(session.waitForWindow(true));
    EXPECT_TRUE(waitFor([&] { return viewable(window); }, 5000));
}

namespace {
QString xprop(const QString &window, const char *property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), window, QString::fromLatin1(property)});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput());
}
} // namespace

// Weston 14 goes down when a utility window it has mapped is moved or
// raised, as the corner image is at once. No window of Marvane's is one;
// the corner keeps from the window manager what a tool window got there.
TEST_F(ShellE2E, NoWindowIsAUtilityWindowAndTheCornerStaysAboveEverywhereUnfocused)
{
    ASSERT_TRUE(session.start());
    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true));
    const QString corner = findVisibleWindow(
        {"--all", "--pid", QString::number(session.pid()), "--name", "^Marvane corner$"});
    ASSERT_FALSE(corner.isEmpty());

    // One search walks the whole tree and comes back empty when a window
    // goes while it walks (a tooltip, the splash): searched again then.
    QStringList windows;
    ASSERT_TRUE(waitFor(
        [&] {
            windows = xdotoolOutput({"search", "--all", "--pid", QString::number(session.pid())})
                          .split(u'\n', Qt::SkipEmptyParts);
            return !windows.isEmpty();
        },
        5000, 50));
    for (const QString &w : windows) {
        SCOPED_TRACE(w.toStdString());
        EXPECT_FALSE(xprop(w, "_NET_WM_WINDOW_TYPE").contains(u"_NET_WM_WINDOW_TYPE_UTILITY"));
    }

    const QString states = xprop(corner, "_NET_WM_STATE");
    // On every workspace: CornerAndShownWindowStayOnScreenOnTheSecondWorkspace.
    for (const char *state :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(QLatin1String(state)))
            << state << " in " << states.toStdString();
    EXPECT_TRUE(xprop(corner, "WM_HINTS").contains(u"accepts input or input focus: False"));
    // flags, functions, decorations, ...: the decorations are given, and none.
    const QString motif = xprop(corner, "_MOTIF_WM_HINTS");
    const QStringList hints = motif.section(u'=', 1).trimmed().split(QStringLiteral(", "));
    EXPECT_TRUE(hints.size() >= 3 && hints[0] == u"0x2" && hints[2] == u"0x0")
        << "undecorated: " << motif.toStdString();
}

TEST_F(ShellE2E, PanelAppearingMovesBothWindowsAboveIt)
{
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitFor(
        [&] { return session.corner() && session.corner()->frame == expectedCorner(2); }, 5000));
    const pid_t panel = client(QStringLiteral(MARVANE_HELPERS_DIR "/xclient_panel"), {"40"});
    const QRect raised = expectedCorner(2).translated(0, -40);
    EXPECT_TRUE(waitFor([&] { return settledCorner() == raised; }, 5000, 20))
        << "corner at y " << session.corner()->frame.y();
    // Again if the first click did not take: under load one click right
    // after the corner moved above the panel once left the window hidden.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        clickCorner();
        shown = session.waitForWindow(true, 2500);
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(windowRestsAt([](QSize size) { return expectedWindow(2, size, 40); }));
    // The panel goes: the shown window follows without a click.
    killAndReap(panel);
    EXPECT_TRUE(windowRestsAt([](QSize size) { return expectedWindow(2, size); }));
    EXPECT_TRUE(waitFor([&] { return session.corner()->frame == expectedCorner(2); }, 5000));
}

TEST_F(ShellE2E, TimerPopUpSlidersSetThePeriodsTheTimersRunAtAndTheyOutliveARestart)
{
    ASSERT_TRUE(session.start());
    clickCorner();
    ASSERT_TRUE(session.waitForWindow(true));
    const auto timers = [&] {
        QMap<QString, int> out;
        for (const QString &line :
             session.probe(QStringLiteral("timers")).value_or(QStringList())) {
            const QStringList f = line.split(u'\t');
            if (f.size() == 2)
                out.insert(f[0], f[1].toInt());
        }
        return out;
    };
    EXPECT_EQ(timers().value(QStringLiteral("updateTimer")), 1200);

    const auto button = session.probe(QStringLiteral("button timer"));
    ASSERT_TRUE(button && button->size() == 1);
    const QStringList b = button->first().split(u'\t');
    click(b[0].toInt(), b[1].toInt());
    std::optional<QStringList> slider;
    ASSERT_TRUE(waitFor(
        [&] {
            slider = session.probe(QStringLiteral("widget displaySlider"));
            return slider && slider->size() == 1;
        },
        8000)) // a deadline for a loaded machine
        << "the pop-up did not open";
    EXPECT_TRUE(timers().isEmpty()) << "the timers stop while the pop-up is open";
    // Clicking the slider gives it the keyboard; Home is one tick of 0.2 s,
    // nine steps right make ten: 2 s.
    const QStringList s = slider->first().split(u'\t');
    click(s[0].toInt(), s[1].toInt());
    key({"Home"});
    key(QStringList(9, QStringLiteral("Right")));
    key({"Escape"});
    ASSERT_TRUE(waitFor([&] { return !timers().isEmpty(); }, 3000)) << "closed, they run again";
    EXPECT_EQ(timers().value(QStringLiteral("updateTimer")), 2000);
    EXPECT_EQ(timers().value(QStringLiteral("updateCpuUsageTimer")), 200);
    ASSERT_TRUE(session.quit());

    // The same settings in a new Marvane.
    QSettings conf(session.home() + QStringLiteral("/Brindlemoor/Marvane.conf"),
                   QSettings::IniFormat);
    const float saved = conf.value(QStringLiteral("key_DisplayValue")).toFloat();
    EXPECT_FLOAT_EQ(saved, 2.0f);
    MarvaneSession again;
    again.showWindowAtStart = true;
    for (const QString &k : conf.allKeys())
        again.defaults.insert(k, conf.value(k));
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(waitFor(
        [&] {
            for (const QString &line :
                 again.probe(QStringLiteral("timers")).value_or(QStringList()))
                if (line == QStringLiteral("updateTimer\t2000"))
                    return true;
            return false;
        },
        3000));
    again.quit();
}

namespace {
// The ICCCM state of a client window: 1 normal, 3 iconic, 0 when unknown.
int wmState(const QString &window)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {"-id", window, "WM_STATE"});
    p.waitForFinished(5000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    if (out.contains(QLatin1String("Iconic")))
        return 3;
    if (out.contains(QLatin1String("Normal")))
        return 1;
    return 0;
}

QString windowOfClass(const QString &className)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {"search", "--sync", "--classname", className});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).split(u'\n').first().trimmed();
}
} // namespace

TEST_F(ShellE2E, MenuHidesAndShowsTheOtherApplicationsAndQuits)
{
    client(QStringLiteral("xlogo"));
    ASSERT_TRUE(session.start());
    const QString logo = windowOfClass(QStringLiteral("xlogo"));
    ASSERT_FALSE(logo.isEmpty());
    ASSERT_TRUE(waitFor([&] { return wmState(logo) == 1; }, 3000));
    const auto menuShown = [&] {
        return !session.probe(QStringLiteral("widget applicationMenu"))
                    .value_or(QStringList())
                    .isEmpty();
    };
    const auto pick = [&](const QString &command) {
        // Under the test's openbox the first right click after a menu
        // command that iconified the last other window is sometimes not
        // delivered; a user clicks again, and so does the test.
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            clickCorner(3);
            open = waitFor(menuShown, 1500);
        }
        ASSERT_TRUE(open) << "a right click on the corner image opens the menu";
        const auto item = session.probe(QStringLiteral("action ") + command);
        ASSERT_TRUE(item && item->size() == 1) << command.toStdString();
        const QStringList f = item->first().split(u'\t');
        ASSERT_EQ(f.value(2), QStringLiteral("1")) << command.toStdString() << " is greyed out";
        click(f[0].toInt(), f[1].toInt());
    };
    pick(QStringLiteral("hideOthers"));
    EXPECT_TRUE(waitFor([&] { return wmState(logo) == 3; }, 3000)) << "xlogo was not iconified";
    ASSERT_TRUE(session.corner() && session.corner()->shown) << "Marvane never hides itself";
    pick(QStringLiteral("showAll"));
    EXPECT_TRUE(waitFor([&] { return wmState(logo) == 1; }, 3000)) << "xlogo did not come back";
    pick(QStringLiteral("quitMV"));
    EXPECT_TRUE(session.process()->waitForExit(5000)) << "Marvane did not quit";
}

TEST_F(ShellE2E, StoredHotKeyTogglesTheWindowFromAnotherApplication)
{
    // Super+Shift+C, by its X11 keycode, as a user writes it into Marvane.conf.
    session.defaults.insert(QStringLiteral("openWindowHotkeyEnabled"), true);
    session.defaults.insert(QStringLiteral("openWindowHotkey"), QByteArray("KeyCombo:54:768"));
    session.defaults.insert(QStringLiteral("dontHide"), true);
    client(QStringLiteral("xlogo"));
    ASSERT_TRUE(session.start());
    ASSERT_FALSE(windowOfClass(QStringLiteral("xlogo")).isEmpty());
    QProcess::execute(QStringLiteral("xdotool"),
                      {"search", "--sync", "--classname", "xlogo", "windowactivate", "--sync"});
    ASSERT_TRUE(session.waitForWindow(false));
    // Shown, hidden while its own window has the focus, shown again: each
    // press counts once, the one after a hide too.
    for (bool shown : {true, false, true, false}) {
        SCOPED_TRACE(shown ? "show" : "hide");
        key({"super+shift+c"});
        EXPECT_TRUE(session.waitForWindow(shown)) << session.standardError().constData();
    }
    // Num Lock on: the same keys still reach Marvane.
    key({"Num_Lock"});
    key({"super+shift+c"});
    EXPECT_TRUE(session.waitForWindow(true));
    key({"Num_Lock"});
}

TEST_F(ShellE2E, FirstRunTurnsOnTheLoginItemAndUpdateChecksAndShowsTheIntroducingPage)
{
    session.defaults.clear();
    session.skipIntroducingPage = false;
    ASSERT_TRUE(session.start());
    EXPECT_FALSE(findVisibleWindow({"--name", "^Introducing Marvane$"}).isEmpty())
        << "no introducing page";
    EXPECT_TRUE(QFile::exists(session.home() + QStringLiteral("/autostart/marvane.desktop")));
    // Only the corner image and the page: the process window rests hidden,
    // and a click on the corner shows it even while the page is up.
    EXPECT_TRUE(session.waitForWindow(false));
    clickCorner();
    EXPECT_TRUE(session.waitForWindow(true));
    ASSERT_TRUE(session.quit());
    QSettings conf(session.home() + QStringLiteral("/Brindlemoor/Marvane.conf"),
                   QSettings::IniFormat);
    EXPECT_TRUE(conf.value(QStringLiteral("OrbApp: Auto Check For Updates")).toBool());
    EXPECT_TRUE(conf.value(QStringLiteral("OrbApp: Load App At login")).toBool());
}
