// SPDX-License-Identifier: MIT
// Stopping and resuming whole applications: the family of a busy process
// that keeps forking, the setting that limits a stop to the listed process,
// kill, the ledger the engine keeps, and the processes it never stops,
// through the engine and through the process window's stop button.
#include "core/CgroupFreezer.h"
#include "core/Engine.h"
#include "core/FreezeLedger.h"
#include "core/ProtectedProcesses.h"
#include "foundation/UserDefaults.h"
#include "support/FakeWorkspace.h"
#include "support/OwnAppScope.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"
#include "support/ProcessWindowFixture.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Starts real process families, has the engine stop, resume or kill them, and judges the outcome
// by process states, processor time, the signals sent and the ledger file. FreezeScratch points
// the shared ledger, settings and protection list at scratch data before a test and puts them back
// afterwards, so nothing carries over. SignalLog records the order of signals, and the ResumeCase
// functions give two ways to wake the same frozen family. The checks work on snapshots of a
// family, which must be taken again after each change. An empty snapshot does not count as frozen
// here, so a family that has vanished fails the check.
bool allIn(const std::vector<FamilyMember> &family, const QByteArray &states)
{
    for (const FamilyMember &m : family)
        if (!states.contains(m.state))
            return false;
    return !family.empty();
}

// An empty snapshot passes here, unlike in allIn: a family with no members has none in the given
// state.
bool noneIn(const std::vector<FamilyMember> &family, char state)
{
    for (const FamilyMember &m : family)
        if (m.state == state)
            return false;
    return true;
}

// The scratch ledger, settings and desktop every test of this file runs on.
class FreezeScratch
{
public:
    FreezeScratch()
    {
        // The fake workspace, settings, ledger and protection list are all in place before the
        // constructor returns, so whatever is built after this object finds them.
        workspace_.install();
        UserDefaults::resetStandardUserDefaults(scratch.path() + QStringLiteral("/Marvane.conf"));
        ledgerPath = scratch.path() + QStringLiteral("/marvane-freeze-ledger");
        FreezeLedger::shared().attachFile(ledgerPath);
        // The lambda holds this and reads desktop when it is called, not now. The source must
        // therefore be taken away before the object ends, which the destructor does.
        ProtectedProcesses::shared().setDesktopSource([this] { return desktop; });
    }
    ~FreezeScratch()
    {
        // The destructor body runs before the members are destroyed, so the scratch directory
        // still exists while the ledger is cleared and then detached from its file.
        FreezeLedger::shared().clear();
        FreezeLedger::shared().attachFile(QString());
        ProtectedProcesses::shared().setDesktopSource(nullptr);
        UserDefaults::resetStandardUserDefaults();
    }
    // Declared first and so destroyed last: ledgerPath names a file inside this directory.
    ScratchDir scratch;
    QString ledgerPath;
    QList<ProtectedProcesses::Desktop> desktop;

private:
    FakeWorkspace workspace_;
};

class EngineFreeze : public ::testing::Test
{
protected:
    FamilyReaper reaper; // first made, last gone: reaps what the test started
    FreezeScratch env;
    // Members are built in the order written and destroyed in reverse. The engine thus starts with
    // the scratch settings and ledger already in force, and is gone before they are put back.
    Engine engine;
};

TEST_F(EngineFreeze, StopFreezesTheGrowingFamilyAndResumeWakesItAll)
{
    // Frozen while the third child is still forking its grandchildren.
    const pid_t root = startBusyFamily(
        {QStringLiteral("--no-window"), QStringLiteral("8"), QStringLiteral("25")}, 1);
    ASSERT_GT(root, 0);
    engine.stopTheseApps({int(root)});
    std::vector<FamilyMember> frozen = familyOf(root);
    EXPECT_TRUE(allIn(frozen, "T")) << "every process is stopped when the call returns";
    // Five is the root, its three children and at least one grandchild. The count varies with how
    // far the forking got before the stop.
    ASSERT_GE(frozen.size(), 5u);

    // Two seconds later nobody has used the processor or forked.
    QThread::msleep(2000);
    // Both snapshots are compared by index, so the sizes have to be equal before the loop. A fork
    // during the pause would add a member and end the test at the next check.
    const std::vector<FamilyMember> later = familyOf(root);
    ASSERT_EQ(later.size(), frozen.size()) << "no process was forked while frozen";
    for (size_t i = 0; i < later.size(); ++i) {
        EXPECT_EQ(later[i].pid, frozen[i].pid);
        // The figure counts clock ticks of processor time, so equality over two seconds shows that
        // the process did not merely look stopped at the two moments of the snapshots.
        EXPECT_EQ(later[i].cpu, frozen[i].cpu) << "pid " << later[i].pid << " ran while frozen";
        EXPECT_EQ(later[i].state, 'T');
    }

    // The ledger names each of them, owner-only.
    QFile file(env.ledgerPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(env.ledgerPath).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type, leaving read and write for
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int32_t owner = 0;
    uint64_t ownerStart = 0;
    const QList<FreezeEntry> entries = FreezeLedger::parse(file.readAll(), &owner, &ownerStart);
    // The file names its writer, and the engine runs inside this test process, so the owner is our
    // own pid.
    EXPECT_EQ(owner, int32_t(getpid()));
    // Equal counts, together with the search below, rule out both a missing process and an entry
    // for something outside the family.
    EXPECT_EQ(entries.size(), qsizetype(frozen.size()));
    for (const FamilyMember &m : frozen)
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const FreezeEntry &e) {
            return e.pid == m.pid;
        })) << m.pid;

    engine.playTheseApps({int(root)});
    // A process may show as stopped for a moment after it is continued, so the state is polled for
    // up to two seconds instead of read once.
    EXPECT_TRUE(waitFor([&] { return noneIn(familyOf(root), 'T'); }, 2000));
    EXPECT_FALSE(QFileInfo::exists(env.ledgerPath)) << "nothing frozen, no ledger";
    // Running again: they use the processor once more.
    const std::vector<FamilyMember> resumed = familyOf(root);
    // Processor time moves in whole ticks, so one reading straight after the resume could still be
    // equal. Waiting for the last member to gain a tick shows that it really runs, which a changed
    // state letter alone would not.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto now = familyOf(root);
            return now.size() >= resumed.size() && now.back().cpu > resumed.back().cpu;
        },
        2000));
}

// The signals the engine sends, in the order it sends them.
class SignalLog
{
public:
    SignalLog()
    {
        // The observer holds this, so it has to be removed when the log ends; the destructor does
        // that.
        Engine::setSignalObserver([this](int32_t pid, int sig) { sent_.push_back({pid, sig}); });
    }
    ~SignalLog() { Engine::setSignalObserver(nullptr); }
    // Keeps the order of sending. If 10 and 11 are stopped and then continued in reverse, SIGSTOP
    // gives 10, 11 and SIGCONT gives 11, 10.
    std::vector<int32_t> pidsSent(int sig) const
    {
        std::vector<int32_t> out;
        for (const auto &[pid, s] : sent_)
            if (s == sig)
                out.push_back(pid);
        return out;
    }

private:
    std::vector<std::pair<int32_t, int>> sent_;
};

// Resumed by the window's play action.
void resumeByPlay(Engine &engine, pid_t root, FreezeScratch &)
{
    engine.playTheseApps({int(root)});
}

// Resumed from the ledger file by the next holder of the lock (the watchdog,
// or the next Marvane) after the Marvane that froze the family is gone.
void resumeFromALedgerLeftBehind(Engine &engine, pid_t, FreezeScratch &env)
{
    // The entries are read before the ledger is cleared below, since they are the content of the
    // file that will be left behind.
    QFile file(env.ledgerPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int32_t owner = 0;
    uint64_t ownerStart = 0;
    const QList<FreezeEntry> left = FreezeLedger::parse(file.readAll(), &owner, &ownerStart);
    file.close();
    ASSERT_GE(left.size(), 5);
    // This process's ledger forgets the family, so the entries written to the new file further
    // down are the record that the resume has to work from.
    FreezeLedger::shared().clear();
    FreezeLedger::shared().attachFile(QString());
    // Gives a pid that belonged to a real process and no longer does. The child has to be waited
    // for, because until then it would remain as a zombie and its pid would still be found.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const QString runtime = env.scratch.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // A runtime directory is meant to be open to its owner alone, so the permissions are set
    // explicitly and do not depend on the umask.
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile ledger(runtime + QStringLiteral("/marvane-freeze-ledger"));
    ASSERT_TRUE(ledger.open(QIODevice::WriteOnly));
    // The same entries in the same order, but with the ended child as owner. The order matters,
    // because the test expects the SIGCONTs to run backwards through it.
    ledger.write(FreezeLedger::serialize(int32_t(gone), 1, left));
    ledger.close();
    // Both variables are set before lockOnFile is called, and the two objects live until the
    // function returns, so the call runs wholly under the scratch directories.
    const ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const ScopedEnvironment config(
        "XDG_CONFIG_HOME", QFile::encodeName(env.scratch.path() + QStringLiteral("/config")));
    engine.lockOnFile(); // the lock is held by this test process from here on
}

struct ResumeCase {
    const char *name;
    // Returns void because the ASSERT macros of GoogleTest can only be used in such functions. A
    // case that does not need an argument leaves it unnamed.
    void (*resume)(Engine &, pid_t root, FreezeScratch &);
};

// GoogleTest finds this function by the argument's type and uses it in failure messages, where it
// would otherwise print the raw bytes of the struct.
void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

// EngineFreeze brings the fixture and its members, the interface adds GetParam. Each case gets a
// fresh fixture, so one way of resuming cannot affect the other.
class EngineResumeOrder : public EngineFreeze, public ::testing::WithParamInterface<ResumeCase>
{
};

// A family is resumed the last stopped first and the listed process last,
// so no parent runs while what it forked is still frozen.
TEST_P(EngineResumeOrder, AFamilyIsResumedInTheReverseOfTheOrderItWasStopped)
{
    const pid_t root = startBusyFamily(
        {QStringLiteral("--no-window"), QStringLiteral("4"), QStringLiteral("1")}, 4);
    ASSERT_GT(root, 0);
    // Made before the stop so that it sees both the SIGSTOPs and the SIGCONTs of the one family.
    SignalLog log;
    engine.stopTheseApps({int(root)});
    ASSERT_TRUE(allIn(familyOf(root), "T"));
    // Taken before the resume: this recorded order is what the expected order is built from.
    const std::vector<int32_t> stopped = log.pidsSent(SIGSTOP);
    ASSERT_GE(stopped.size(), 8u) << "the root, its three children and four grandchildren";
    ASSERT_EQ(stopped.front(), int32_t(root));

    // A failed ASSERT inside the function only returns from that function. The macro ends this
    // test as well, so the checks below do not run on a half-done resume.
    ASSERT_NO_FATAL_FAILURE(GetParam().resume(engine, root, env));
    EXPECT_TRUE(waitFor([&] { return noneIn(familyOf(root), 'T'); }, 2000));
    // Stops sent to 10, 11, 12 must be answered by continues to 12, 11, 10. Comparing whole
    // vectors also catches a process that was left out or continued twice.
    const std::vector<int32_t> expected(stopped.rbegin(), stopped.rend());
    EXPECT_EQ(log.pidsSent(SIGCONT), expected);
}

// The last argument turns a case into part of the test's name. GoogleTest accepts only letters,
// digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Paths, EngineResumeOrder,
                         ::testing::Values(ResumeCase{"ByPlay", resumeByPlay},
                                           ResumeCase{"FromALedgerLeftBehind",
                                                      resumeFromALedgerLeftBehind}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(EngineFreeze, WithTheSettingOffOnlyTheListedProcessStops)
{
    // The value comes first and the key second. The next line confirms that the engine reads the
    // setting from the scratch defaults.
    UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("FreezeChildProcesses"));
    EXPECT_FALSE(Engine::freezeChildProcesses());
    const pid_t root = startBusyFamily(
        {QStringLiteral("--no-window"), QStringLiteral("1"), QStringLiteral("1")}, 1);
    ASSERT_GT(root, 0);
    engine.stopTheseApps({int(root)});
    EXPECT_TRUE(waitFor([&] { return processStateLetter(root) == 'T'; }, 1000));
    // The wait above has already seen the root stopped, so a family stop would have reached the
    // descendants by now. The root itself is not among them.
    EXPECT_TRUE(noneIn(descendantsOf(root), 'T'));
    engine.playTheseApps({int(root)});
    EXPECT_TRUE(waitFor([&] { return processStateLetter(root) != 'T'; }, 1000));
    EXPECT_FALSE(QFileInfo::exists(env.ledgerPath));
}

TEST_F(EngineFreeze, KillEndsTheListedProcessAndLetsItsFrozenFamilyRun)
{
    const pid_t root = startBusyFamily(
        {QStringLiteral("--no-window"), QStringLiteral("2"), QStringLiteral("1")}, 2);
    ASSERT_GT(root, 0);
    // Collected while the root is alive. Once it is dead its children get another parent, and a
    // walk from the root would no longer find them.
    const std::vector<FamilyMember> children = descendantsOf(root);
    engine.stopTheseApps({int(root)});
    ASSERT_TRUE(allIn(familyOf(root), "T"));
    engine.killTheseApps({int(root)});
    EXPECT_TRUE(waitFor([&] { return processGone(root); }, 2000));
    // The children are busy loops, so the test asks for the running state itself and not just for
    // the absence of a stop. Each one gets its own two seconds.
    for (const FamilyMember &m : children) {
        EXPECT_TRUE(waitFor([&] { return processStateLetter(m.pid) == 'R'; }, 2000))
            << "pid " << m.pid << " is left " << processStateLetter(m.pid);
    }
    EXPECT_FALSE(QFileInfo::exists(env.ledgerPath));
}

TEST_F(EngineFreeze, ProtectedProcessesAreRefusedWithTheirReason)
{
    const pid_t revivall = startNamedSleeper(env.scratch.path(), QStringLiteral("Revivall"));
    const pid_t server = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
    const pid_t wm = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
    const pid_t bus = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
    const pid_t otherUser = startSleeperAsUser(65534);
    env.desktop = {{int32_t(server), QStringLiteral("the X server")},
                   {int32_t(wm), QStringLiteral("the window manager")},
                   {int32_t(bus), QStringLiteral("the session's D-Bus daemon")}};
    // Installed again after the list has changed; the same is done below once the list has been
    // emptied.
    ProtectedProcesses::shared().setDesktopSource([this] { return env.desktop; });

    // The reason is only a part of the expected text. The full refusal must also contain the pid,
    // which is checked separately for each case.
    const struct Case {
        const char *name;
        pid_t pid;
        const char *reason;
    } cases[] = {
        {"Marvane itself", getpid(), "Marvane itself"},
        {"the watchdog", revivall, "Revivall"},
        {"the X server", server, "is the X server"},
        {"the window manager", wm, "is the window manager"},
        {"the bus daemon", bus, "D-Bus daemon"},
        {"another user's process", otherUser, "another user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without root the other user's process cannot be started. That is recorded as a failure,
        // but the loop goes on so that the remaining cases are still checked.
        if (c.pid <= 0) {
            ADD_FAILURE() << "could not start it (another user needs root)";
            continue;
        }
        const QString why = Engine::refusalToStop(int(c.pid));
        EXPECT_TRUE(why.contains(QString::number(c.pid)) && why.contains(QLatin1String(c.reason)))
            << why.toStdString();
        // Capturing has to begin before the stop, as the refusal is written during that call.
        CapturedOutput out;
        engine.stopTheseApps({int(c.pid)});
        // Leaves a wrongly sent stop time to show in the process state. In the first case the
        // target is this test process, which would itself halt.
        QThread::msleep(50);
        EXPECT_NE(processStateLetter(c.pid), 'T');
        EXPECT_TRUE(out.err().contains("refused")) << "the refusal is logged";
    }
    // An X server whose connection cannot tell its pid is known by name.
    env.desktop.clear();
    // With the list empty, the name is the only thing left that marks the next process as an X
    // server, while the former window manager becomes an ordinary sleep.
    ProtectedProcesses::shared().setDesktopSource([this] { return env.desktop; });
    const pid_t xvfb = startNamedSleeper(env.scratch.path(), QStringLiteral("Xvfb"));
    EXPECT_TRUE(Engine::refusalToStop(int(xvfb)).contains(QLatin1String("the X server")));
    // Anything else may be stopped.
    EXPECT_TRUE(Engine::refusalToStop(int(wm)).isEmpty());
    // The check on p matters because kill treats zero and negative pids as process groups, and
    // otherUser is not positive when it could not be started.
    for (pid_t p : {revivall, server, wm, bus, otherUser, xvfb})
        if (p > 0)
            killAndReap(p);
}

TEST_F(EngineFreeze, AProtectedDescendantAndItsSubtreeKeepRunning)
{
    // A shell whose child is a watchdog, which has a child of its own.
    const QString link = env.scratch.path() + QStringLiteral("/Revivall");
    // Linux takes a process's name from the path it was started by, so running the helper through
    // this link makes it appear under the link's name.
    ASSERT_TRUE(
        QFile::link(QStringLiteral(MARVANE_HELPERS_DIR) + QStringLiteral("/busy_family"), link));
    const pid_t shell = spawnProcess(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("'%1' --no-window 0 1 & sleep 60 & wait").arg(link)});
    // Five are the helper started through the link, its three children and the sleep. Stopping
    // earlier could miss some and upset the counts below.
    ASSERT_TRUE(waitFor([&] { return descendantsOf(shell).size() >= 5; }, 3000));
    engine.stopTheseApps({int(shell)});
    EXPECT_EQ(processStateLetter(shell), 'T');
    // The sleep stops; the watchdog-named one and its three busy children
    // are left alone.
    int stopped = 0, running = 0;
    for (const FamilyMember &m : descendantsOf(shell)) {
        stopped += m.state == 'T' ? 1 : 0;
        running += m.state == 'R' ? 1 : 0;
    }
    // The helper at the head of the protected subtree only waits for its children. It is neither
    // stopped nor running, so five descendants give one and three.
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(running, 3);
    engine.playTheseApps({int(shell)});
}

TEST_F(EngineFreeze, AnApplicationInItsOwnScopeIsFrozenThroughTheCgroup)
{
    if (CgroupFreezer::root().isEmpty())
        GTEST_SKIP() << "no cgroup v2 hierarchy is mounted";
    // Declared outside the branches so that a group it made lasts for the whole test.
    OwnAppScope own;
    pid_t root = -1;
    if (qEnvironmentVariable("MARVANE_TEST_USER_MANAGER") == QLatin1String("1")) {
        // As a desktop launches an application: a transient app-*.scope of
        // the user's manager, the program executed in place. The user's own
        // service manager is left alone unless asked.
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-run")).isEmpty())
            GTEST_SKIP() << "no systemd-run to start an application scope with";
        // Our pid in the unit name keeps two test runs at the same time from asking for the same
        // scope.
        const QString unit = QStringLiteral("app-marvane-test-%1.scope").arg(getpid());
        root = spawnProcess(
            QStringLiteral("systemd-run"),
            {QStringLiteral("--user"), QStringLiteral("--scope"), QStringLiteral("--quiet"),
             QStringLiteral("--slice=app.slice"), QStringLiteral("--unit=") + unit,
             QStringLiteral(MARVANE_HELPERS_DIR) + QStringLiteral("/busy_family"),
             QStringLiteral("--no-window"), QStringLiteral("2"), QStringLiteral("1")});
    } else if (!own.scope.isEmpty()) {
        root = own.startFamily();
    } else {
        GTEST_SKIP() << "no application scope to freeze: the cgroup v2 hierarchy at "
                     << CgroupFreezer::root().toStdString()
                     << " lets this user make no group, and the user's service manager is "
                        "used only with MARVANE_TEST_USER_MANAGER=1";
    }
    // The wait also ends when the root exits, to avoid sitting out five seconds after a failed
    // start. The second check is needed to tell the two outcomes apart.
    if (!waitFor([&] { return descendantsOf(root).size() >= 5 || processGone(root); }, 5000) ||
        processGone(root))
        GTEST_SKIP() << "the application scope could not be started here";
    QFile cgroupFile(QStringLiteral("/proc/%1/cgroup").arg(root));
    ASSERT_TRUE(cgroupFile.open(QIODevice::ReadOnly));
    std::vector<int32_t> members;
    for (const FamilyMember &m : familyOf(root))
        members.push_back(int32_t(m.pid));
    // The scope is worked out here from the group listing, the user and the member pids, so that
    // the test can look at the group without asking the engine.
    const auto decision = CgroupFreezer::scopeFor(CgroupFreezer::root(), cgroupFile.readAll(),
                                                  uint32_t(getuid()), members);
    ASSERT_FALSE(decision.scope.isEmpty())
        << "the scope does not qualify: " << decision.whyNot.toStdString();

    engine.stopTheseApps({int(root)});
    EXPECT_TRUE(Engine::isFrozenThroughCgroup(int(root)));
    // The kernel freezes a group step by step and reports it frozen only when every member has
    // halted, so the state is polled.
    EXPECT_TRUE(waitFor([&] { return CgroupFreezer::isFrozen(decision.scope); }, 2000));
    const std::vector<FamilyMember> frozen = familyOf(root);
    QThread::msleep(2000);
    const std::vector<FamilyMember> later = familyOf(root);
    ASSERT_EQ(later.size(), frozen.size());
    // Only processor time is compared, since the cgroup v2 freezer does not put processes into the
    // stopped state T that SIGSTOP causes.
    for (size_t i = 0; i < later.size(); ++i)
        EXPECT_EQ(later[i].cpu, frozen[i].cpu) << "pid " << later[i].pid << " ran while frozen";
    engine.playTheseApps({int(root)});
    EXPECT_TRUE(waitFor([&] { return !CgroupFreezer::isFrozen(decision.scope); }, 2000));
    EXPECT_FALSE(Engine::isFrozenThroughCgroup(int(root)));
    // The root sleeps while it waits and its descendants run, so both letters are allowed.
    EXPECT_TRUE(waitFor([&] { return allIn(familyOf(root), "RS"); }, 2000))
        << "the family runs again";

    // Frozen again, and Marvane gone: the watchdog resumes what the ledger
    // file names, the group included.
    engine.stopTheseApps({int(root)});
    ASSERT_TRUE(waitFor([&] { return CgroupFreezer::isFrozen(decision.scope); }, 2000));
    QFile ledger(env.ledgerPath);
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    int32_t owner = 0;
    uint64_t ownerStart = 0;
    const QList<FreezeEntry> left = FreezeLedger::parse(ledger.readAll(), &owner, &ownerStart);
    // The group takes one entry for the whole family, where stopping by signals writes one entry
    // per process.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().method, FreezeEntry::Method::Cgroup);
    EXPECT_EQ(left.first().cgroup, decision.scope);
    // Works from the parsed entries alone: no pid of the family is passed in and playTheseApps is
    // not called.
    Engine::resumeEntries(left);
    EXPECT_TRUE(waitFor([&] { return !CgroupFreezer::isFrozen(decision.scope); }, 2000));
}

// The stop button of the window goes through the same refusal, with a beep.
class ProcessWindowRefusal : public ProcessWindowFixture
{
protected:
    // A member of the derived class, so it is built after the base fixture's members and destroyed
    // before them.
    FreezeScratch env;
};

TEST_F(ProcessWindowRefusal, StopSkipsProtectedRowsAndStopsTheRest)
{
    const pid_t a = sleeper(QStringLiteral("A"));
    const pid_t server = sleeper(QStringLiteral("Server"));
    const pid_t otherUser = startSleeperAsUser(65534);
    // Fatal here, unlike in the engine's test, because the selection and the expected result below
    // depend on this process.
    ASSERT_GT(otherUser, 0) << "another user needs root";
    children.push_back(otherUser);
    fake.addApplication(int(otherUser), QStringLiteral("/usr/bin/other"), QStringLiteral("Other"));
    env.desktop = {{int32_t(server), QStringLiteral("the X server")}};
    ProtectedProcesses::shared().setDesktopSource([this] { return env.desktop; });
    make();

    // One row that may be stopped is selected along with two that may not, for different reasons.
    // A refusal must not hold up the rest of the selection.
    select({int(a), int(server), int(otherUser)});
    ctrl->stop();
    EXPECT_TRUE(waitFor([&] { return processStateLetter(a) == 'T'; }, 1000));
    EXPECT_EQ(ctrl->stoppedProcess(), QSet<int>{int(a)}) << "only the stoppable row";
    EXPECT_NE(processStateLetter(server), 'T');
    EXPECT_NE(processStateLetter(otherUser), 'T');

    // The scripting path of the controller refuses the same way.
    ctrl->stopTheseApps({int(server)});
    EXPECT_FALSE(ctrl->stoppedProcess().contains(int(server)));
    // play works on the selection, so it is narrowed to the one process that was really stopped.
    select({int(a)});
    ctrl->play();
}

} // namespace
