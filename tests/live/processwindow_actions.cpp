// SPDX-License-Identifier: MIT
// The process window's actions (stop, play, kill with its sheet), the keys
// and clicks that bring an application forward, the timers and the
// termination handling.
#include "OrbCode/OrbImageCache.h"
#include "app-services/OrbAlertPanel.h"
#include "foundation/NSLog.h"
#include "support/ProcessWindowFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QTimer>

#include <cmath>
#include <unistd.h>

namespace {

// Counts the events of one type a widget receives while it lives.
class EventCounter : public QObject
{
public:
    // The filter is installed here and removed in the destructor, so the target and the number
    // behind count must both outlive this object.
    EventCounter(QObject *target, QEvent::Type type, int *count)
        : target_(target), type_(type), count_(count)
    {
        target_->installEventFilter(this);
    }
    ~EventCounter() override { target_->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            ++*count_;
        return false;
    }

private:
    QObject *target_;
    QEvent::Type type_;
    int *count_;
};

// Returns the first visible modal top-level window, or null. Tests call it after kill() to tell
// whether the question was asked, so a sheet left open by an earlier step would be mistaken for a
// new one.
QWidget *visibleSheet()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            return w;
    return nullptr;
}

// The children are real processes, and their state letter tells what the signal did: T is stopped,
// S is asleep. A signal takes effect some time after it is sent, hence waitFor instead of a plain
// check.
TEST_F(ProcessWindowFixture, StopAndPlaySignalTheSelectionAndSkipOurOwnProcess)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    const pid_t b = sleeper(QStringLiteral("B"));
    // Our own pid is listed so that it can be selected below; stopping it would freeze the test
    // run itself.
    fake.addApplication(int(getpid()), QStringLiteral("/usr/bin/self"), QStringLiteral("Self"));
    make();

    ctrl->stop(); // nothing selected: nothing happens
    EXPECT_TRUE(ctrl->stoppedProcess().isEmpty());

    select({int(a), int(b), int(getpid())});
    ctrl->stop();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 1000));
    EXPECT_TRUE(waitFor([&] { return processStateLetter(b) == 'T'; }, 1000));
    EXPECT_EQ(ctrl->stoppedProcess(), (QSet<int>{int(a), int(b)})) << "never our own pid";
    EXPECT_FALSE(cell(rowOf(int(a)), stopAndPlay_Column_id).value<QIcon>().isNull());

    // With a alone selected, play() resumes a and takes it out of the set, while b stays stopped
    // and stays in it.
    select({int(a)});
    ctrl->play();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'S'; }, 1000));
    EXPECT_EQ(processStateLetter(b), 'T');
    EXPECT_EQ(ctrl->stoppedProcess(), QSet<int>{int(b)});
    EXPECT_FALSE(cell(rowOf(int(a)), stopAndPlay_Column_id).isValid());
    select({int(b)});
    ctrl->play();
}

// kill() opens the sheet, and the answer arrives through didEndKill(), where 1 confirms and -1
// does not. The test calls didEndKill() itself instead of pressing a button.
TEST_F(ProcessWindowFixture, KillAsksFirstUnlessSuppressedAndKeepsTheStoppedSet)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    const pid_t b = sleeper(QStringLiteral("B"));
    make();
    ctrl->kill(); // nothing selected: a beep, no sheet
    EXPECT_EQ(visibleSheet(), nullptr);

    select({int(a)});
    ctrl->stop();
    ctrl->kill();
    QWidget *sheet = visibleSheet();
    EXPECT_NE(sheet, nullptr) << "the confirmation is asked";
    EXPECT_NE(processStateLetter(a), 0) << "nothing is killed before the answer";
    // Answering with the other button kills nothing.
    ctrl->didEndKill(sheet, -1, nullptr);
    EXPECT_NE(processStateLetter(a), 0);
    // didEndKill() was called by hand, so the sheet may still be open; closed here, it cannot
    // upset the later check that no sheet is shown. EXPECT_NE does not end the test, so sheet can
    // be null.
    if (sheet)
        sheet->close();

    // Confirming kills the selection as it is at that moment.
    select({int(a), int(b)});
    // The sheet was opened for a alone, yet b ends too, because the selection is read when the
    // answer comes. Process a is still stopped at this point and must end all the same.
    ctrl->didEndKill(nullptr, 1, nullptr);
    EXPECT_TRUE(waitFor([&] { return processGone(a) && processGone(b); }, 2000));
    EXPECT_TRUE(ctrl->stoppedProcess().contains(int(a))) << "killing leaves the set alone";

    // With don't-show-again stored, kill asks nothing and kills at once.
    const pid_t c = sleeper(QStringLiteral("C"));
    // c started after the list was built and has no row to select until the list is read again.
    ctrl->reloadContents();
    OrbSetAlertVisible(QStringLiteral("alwaysAskB4Killing"), false);
    select({int(c)});
    ctrl->kill();
    EXPECT_EQ(visibleSheet(), nullptr);
    EXPECT_TRUE(waitFor([&] { return processGone(c); }, 2000));
    OrbSetAlertVisible(QStringLiteral("alwaysAskB4Killing"), true);
}

TEST(ProcessWindowChord, OnlySuperAndAltExactly)
{
    // The match is exact: Super and Alt together give true, and one more key or flag gives false.
    // Caps Lock comes as a separate bool because Qt::KeyboardModifiers has no flag for it.
    const struct {
        Qt::KeyboardModifiers mods;
        bool caps;
        bool hides;
    } cases[] = {
        {Qt::MetaModifier | Qt::AltModifier, false, true},
        {Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier, false, false},
        {Qt::MetaModifier | Qt::AltModifier, true, false},
        {Qt::MetaModifier | Qt::AltModifier | Qt::KeypadModifier, false, false},
        {Qt::MetaModifier, false, false},
        {Qt::AltModifier | Qt::ControlModifier, false, false},
        {Qt::NoModifier, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessWindowCtrl::isHideOthersChord(c.mods, c.caps), c.hides)
            << int(c.mods) << " caps " << c.caps;
}

TEST_F(ProcessWindowFixture, DoubleClickAndReturnBringTheApplicationForward)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    make();
    ctrl->doubleClick(-1);
    ctrl->doubleClick(5);
    EXPECT_TRUE(fake.launchedPaths().isEmpty()) << "below the last row: nothing";
    ctrl->doubleClick(rowOf(int(a)));
    EXPECT_EQ(fake.launchedPaths(), QStringList{"/usr/bin/a"});
    EXPECT_EQ(fake.hideOtherApplicationsCalls(), 0) << "no modifiers held";

    QKeyEvent other(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Qt marks keypad keys with KeypadModifier, so Enter must work although its modifiers are not
    // empty.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    // The count stays at 1, left by the double click: without a selection Return has nothing to
    // launch, and Space launches nothing even with one.
    ctrl->keyDown(&ret, ctrl->processTable()); // no selection
    EXPECT_EQ(fake.launchedPaths().size(), 1);
    select({int(a)});
    ctrl->keyDown(&other, ctrl->processTable());
    EXPECT_EQ(fake.launchedPaths().size(), 1);
    ctrl->keyDown(&ret, ctrl->processTable());
    ctrl->keyDown(&enter, ctrl->processTable());
    EXPECT_EQ(fake.launchedPaths(), (QStringList{"/usr/bin/a", "/usr/bin/a", "/usr/bin/a"}));
    // Return and Enter each hide the other applications without Super or Alt held, which makes 2;
    // the double click added none.
    EXPECT_EQ(fake.hideOtherApplicationsCalls(), 2);
}

TEST_F(ProcessWindowFixture, TimersUseTheLoadedPeriodsAndNeverSpin)
{
    UserDefaults::standardUserDefaults().setObject(60, QStringLiteral("key_MemoryValue"));
    make(false);
    ctrl->window(); // wakes the preferences before the timers start
    EXPECT_EQ(ctrl->updateTimer()->interval(), 1200);
    EXPECT_EQ(ctrl->updateCpuUsageTimer()->interval(), 200);
    EXPECT_EQ(ctrl->updateMempryUsageTimer()->interval(), 60000);
    EXPECT_TRUE(ctrl->updateTimer()->isActive());
    ctrl->stopTimers();
    EXPECT_EQ(ctrl->updateTimer(), nullptr);

    // A QTimer with interval 0 fires whenever the event loop is idle. NaN is in the list because
    // it compares false with any limit, so a plain "less than" test would let it through.
    const float bad[] = {0.0f, -3.0f, std::nanf("")};
    for (float period : bad) {
        p_UpdateCpuVectorPeriod = period;
        ctrl->initTimers();
        EXPECT_EQ(ctrl->updateCpuUsageTimer()->interval(), 50) << period;
        EXPECT_TRUE(period == p_UpdateCpuVectorPeriod || std::isnan(p_UpdateCpuVectorPeriod))
            << "the stored value stays as it was";
    }
    ctrl->stopTimers();
    // 0.2 s is 200 ms and passes unchanged; 0.01 s would be 10 ms and is raised to 50.
    EXPECT_EQ(ProcessWindowCtrl::timerIntervalMsec(0.2f, "t"), 200);
    EXPECT_EQ(ProcessWindowCtrl::timerIntervalMsec(0.01f, "t"), 50);
}

TEST(ProcessWindowTimers, AClampedPeriodIsLoggedOncePerTimer)
{
    CapturedOutput out;
    // 0 and -1 are both clamped, but the first call has already logged this timer's name; 1.0
    // needs no clamping. No other test here uses the name, so its one message is still to come.
    ProcessWindowCtrl::timerIntervalMsec(0.0f, "onceTimer");
    ProcessWindowCtrl::timerIntervalMsec(-1.0f, "onceTimer");
    ProcessWindowCtrl::timerIntervalMsec(1.0f, "onceTimer");
    const QByteArray err = out.err();
    EXPECT_EQ(err.count("onceTimer"), 1) << err.toStdString();
}

TEST_F(ProcessWindowFixture, DisplayTickWritesTheMachineLoadAndStartsANewWindow)
{
    sleeper(QStringLiteral("A"));
    make();
    ctrl->updateCpuVector();
    ctrl->updateCpuVector();
    ASSERT_GE(ctrl->numberOfTimesChecked(), 3u);
    // Read before the tick, which starts a new window and drops these samples. The value is cut,
    // not rounded: a load of 0.579 shows as 57%.
    const int expected = int(std::trunc(ctrl->cpuUsageForAppAtIndex(-1) * 100.0));
    ctrl->updateByTimer();
    EXPECT_EQ(ctrl->cpuField()->text(), QStringLiteral("%1%").arg(expected));
    EXPECT_EQ(ctrl->numberOfTimesChecked(), 1u);
}

TEST_F(ProcessWindowFixture, TheMachineLoadFieldKeepsItsSizeAndFitsEveryText)
{
    make();
    QLabel *field = ctrl->cpuField();
    ASSERT_NE(field, nullptr);
    QWidget *line = field->parentWidget();
    ASSERT_NE(line, nullptr);
    line->ensurePolished();
    // The line laid out once, as on screen, before counting.
    ASSERT_NE(line->layout(), nullptr);
    line->layout()->activate();
    QCoreApplication::processEvents();
    const QSize size = field->size();
    int layoutRequests = 0;
    EventCounter counter(line, QEvent::LayoutRequest, &layoutRequests);
    for (const QString &text :
         {QStringLiteral("0%"), QStringLiteral("57%"), QStringLiteral("100%")}) {
        SCOPED_TRACE(text.toStdString());
        field->setText(text);
        // Layout requests are posted, not sent at once; without this the counter would stay at 0
        // whatever the label did.
        QCoreApplication::processEvents();
        EXPECT_LE(field->sizeHint().width(), field->width()) << "the whole text is shown";
        EXPECT_EQ(field->size(), size);
    }
    EXPECT_EQ(layoutRequests, 0) << "a new text lays out nothing again";
}

TEST_F(ProcessWindowFixture, TerminationRebuildsAndForgetsTheIcon)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    fake.setIcon(QStringLiteral("/usr/bin/a"), QIcon::fromTheme(QStringLiteral("x")).isNull()
                                                   ? OrbImageCache::applicationIconImage()
                                                   : QIcon::fromTheme(QStringLiteral("x")));
    make();
    // The cache is shared, and make() may have filled this entry; removing it makes the next read
    // ask the workspace.
    OrbImageCache::sharedCacheCenter()->removeObjectForKey(QStringLiteral("/usr/bin/a"));
    const int before = fake.iconForFileCalls(QStringLiteral("/usr/bin/a"));
    cell(rowOf(int(a)), icon_Column_id);
    cell(rowOf(int(a)), icon_Column_id);
    EXPECT_EQ(fake.iconForFileCalls(QStringLiteral("/usr/bin/a")), before + 1) << "cached";

    // The process itself still runs, so the row goes because the workspace no longer lists it. It
    // must be unlisted before the notification rebuilds the list.
    fake.removeApplication(int(a));
    fake.postDidTerminate(FakeWorkspace::applicationDictionary(int(a), "/usr/bin/a", "A"));
    EXPECT_EQ(rowOf(int(a)), -1);
    OrbImageCache::sharedCacheCenter()->iconForFile(QStringLiteral("/usr/bin/a"));
    // One call came from the first cell read and one from here: the termination dropped the icon
    // cached under the path.
    EXPECT_EQ(fake.iconForFileCalls(QStringLiteral("/usr/bin/a")), before + 2) << "asked again";

    CapturedOutput out;
    // Without a path in the notification there is no cache key; the handler logs this and goes on.
    fake.notificationCenter()->postNotificationName(NSWorkspaceDidTerminateApplicationNotification,
                                                    &fake, {});
    EXPECT_TRUE(out.err().contains("impossible to removed cached image:"));
}

TEST_F(ProcessWindowFixture, LaunchRefreshesMemoryThreeTimesAfterwards)
{
    make();
    const pid_t a = sleeper(QStringLiteral("A"));
    // The notification carries no data, so the new row has to come from reading the workspace's
    // list again.
    fake.postWillLaunch({});
    EXPECT_GE(rowOf(int(a)), 0) << "rebuilt at once";
    QList<int> intervals;
    for (QTimer *t : ctrl->findChildren<QTimer *>(QStringLiteral("memoryFollowUp")))
        if (t->isSingleShot() && t->isActive())
            intervals << t->interval();
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (QList<int>{10000, 20000, 30000}));
}

TEST_F(ProcessWindowFixture, LaunchesInABurstShareTheirMemoryFollowUps)
{
    // A restored session launches many applications within a second; each
    // follow-up samples every row, so one set serves the whole burst.
    make();
    // Three timers per launch would leave 60 active; the burst must end with three.
    for (int i = 0; i < 20; ++i)
        fake.postWillLaunch({});
    QList<int> intervals;
    for (QTimer *t : ctrl->findChildren<QTimer *>(QStringLiteral("memoryFollowUp")))
        if (t->isActive())
            intervals << t->interval();
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (QList<int>{10000, 20000, 30000}));
}
} // namespace
