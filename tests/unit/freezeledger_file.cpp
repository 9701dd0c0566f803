// SPDX-License-Identifier: MIT
// The freeze ledger's file: what it reads and skips, who it belongs to, and
// that resuming from it never reaches a process that merely got a reused pid.
#include "bsd/ProcTable.h"
#include "core/Engine.h"
#include "core/FreezeLedger.h"
#include "core/ProcessTree.h"
#include "support/ProcessHelpers.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Tests the freeze ledger with real stopped child processes and real files in a scratch folder. A
// process is known by pid and start time together, and this helper supplies the start, or 0 when
// the process cannot be read, which the waits below take as not there yet. The usual path is:
// entries are serialized under an owner, written to the ledger file, handed back by attachFile
// once that owner is gone, and passed to Engine::resumeEntries. FreezeLedger::shared() is one
// object for the whole test program, so the fixture empties and detaches it after each test.
uint64_t startOf(pid_t pid)
{
    const auto n = ProcessTree::readOne(*ProcTable::defaultTable(), int32_t(pid));
    return n ? n->startTime : 0;
}

// Leaves the method at its default, which is the one the word signal stands for in the file. root
// and rootStart name the application, pid and start the one stopped process; for the root itself
// both pairs are equal.
FreezeEntry signalEntry(pid_t root, uint64_t rootStart, pid_t pid, uint64_t start)
{
    FreezeEntry e;
    e.root = int32_t(root);
    e.rootStart = rootStart;
    e.pid = int32_t(pid);
    e.start = start;
    return e;
}

// A failed open returns from this helper alone: the failure is recorded, but the calling test goes
// on. The text is on disk once f is closed by leaving the function, so callers can attach the file
// right away.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class FreezeLedgerFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Entries or a path left in the shared ledger would reach the next test. Clearing comes
        // first, while the ledger still knows its file.
        FreezeLedger::shared().clear();
        FreezeLedger::shared().attachFile(QString());
        for (pid_t p : children)
            killAndReap(p);
    }
    // Returns a child that is really stopped. The signal takes effect some time after kill()
    // returns, so the state is polled until it reads T. The pid goes into children before the
    // waits, so TearDown ends the process even if one of them fails. Sixty seconds of sleep
    // outlast the tests, so the child does not end by itself.
    pid_t stoppedSleeper()
    {
        const pid_t p = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
        children.push_back(p);
        EXPECT_TRUE(waitFor([&] { return startOf(p) != 0; }, 1000));
        ::kill(p, SIGSTOP);
        EXPECT_TRUE(waitFor([&] { return processStateLetter(p) == 'T'; }, 1000));
        return p;
    }
    ScratchDir scratch;
    // Names the ledger without creating it; several tests depend on the file being absent at
    // first.
    QString path() const { return scratch.path() + QStringLiteral("/marvane-freeze-ledger"); }
    std::vector<pid_t> children;
};

// Uses lstat so that a link is not followed. The mask keeps the sticky and set-id bits beside the
// permissions. A result of 0 means that nothing could be read there, or that the mode really is 0.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// mkdir's mode is cut by the umask, so chmod sets the exact bits afterwards: 01777 under umask 022
// would otherwise end as 01755. An existing path makes this fail.
bool makeFolder(const QString &path, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return ::mkdir(p.constData(), 0700) == 0 && ::chmod(p.constData(), mode) == 0;
}

// The folder sits where anybody may write: only a folder of ours that
// nobody else can enter may hold the ledger.
TEST_F(FreezeLedgerFile, APrivateFolderIsMadeOrRefused)
{
    const struct Case {
        const char *name;
        std::function<bool(const QString &)> make; // builds what is at the path
        bool create;
        // In force during the check alone. With 0777 a plain mkdir of mode 0700 would leave 0700 &
        // ~0777 = 0, so passing that case takes a mode set explicitly after creation.
        mode_t umask;
        const char *problem; // empty: accepted
    } cases[] = {
        {"missing, made owner-only", [](const QString &) { return true; }, true, 022, ""},
        {"missing, made owner-only under a umask that takes the owner's bits",
         [](const QString &) { return true; }, true, 0777, ""},
        {"missing, only checked", [](const QString &) { return true; }, false, 022, "missing"},
        {"ours and private", [](const QString &f) { return makeFolder(f, 0700); }, false, 022, ""},
        {"readable by others", [](const QString &f) { return makeFolder(f, 0755); }, true, 022,
         "of mode 0755, not 0700"},
        {"writable by anybody", [](const QString &f) { return makeFolder(f, 01777); }, true, 022,
         "of mode 1777, not 0700"},
        {"not writable by us", [](const QString &f) { return makeFolder(f, 0500); }, true, 022,
         "of mode 0500, not 0700"},
        {"a link to a private folder of ours",
         [](const QString &f) {
             // The link's target would be accepted by itself, so being a link is the one ground
             // for refusal here.
             return makeFolder(f + QStringLiteral(".real"), 0700) &&
                    QFile::link(f + QStringLiteral(".real"), f);
         },
         true, 022, "a symbolic link"},
        {"a file",
         [](const QString &f) {
             QFile file(f);
             return file.open(QIODevice::WriteOnly);
         },
         true, 022, "not a folder"},
        {"another user's",
         [](const QString &f) {
             // Without root the folder is made and only the chown fails. The loop uses that
             // leftover folder to tell this case from one that could not be built at all.
             return makeFolder(f, 0700) &&
                    ::chown(QFile::encodeName(f).constData(), 65534, 65534) == 0;
         },
         true, 022, "owned by uid 65534, not by this user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the folder name, so names must be unique and must not contain a
        // slash.
        const QString folder = scratch.path() + u'/' + QString::fromLatin1(c.name);
        if (!c.make(folder)) {
            // Only root can hand a folder to another user; elsewhere that
            // case cannot be built, which is no fault of the check.
            if (::geteuid() != 0 && QFileInfo(folder).exists()) {
                // Printed by hand because GTEST_SKIP would leave the whole test and drop the cases
                // and checks after this one.
                std::cout << "[ SKIPPED  ] " << c.name << ": needs root\n";
                continue;
            }
            ADD_FAILURE() << "cannot build the case";
            continue;
        }
        // The umask belongs to the whole process. It is changed after the case is built and put
        // back before anything is checked, so it affects folderProblem and nothing else.
        const mode_t saved = ::umask(c.umask);
        const QString problem = FreezeLedger::folderProblem(folder, c.create);
        ::umask(saved);
        EXPECT_EQ(problem.toStdString(), c.problem);
        if (problem.isEmpty()) {
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
    // This case ran with create set, so the check was free to make a folder, yet it must not
    // tighten one that already exists.
    EXPECT_EQ(modeOf(scratch.path() + QStringLiteral("/readable by others")), 0755u)
        << "a refused folder is left as it was";
}

// Follows the choice made by defaultPath: the runtime folder if it is private, otherwise a folder
// of our own under TMPDIR, and no path at all if that one is refused too. The note has to explain
// each step away from the first choice.
TEST_F(FreezeLedgerFile, WithoutAPrivateRuntimeFolderTheLedgerGoesToTheFallbackFolder)
{
    const QString tmp = scratch.path() + QStringLiteral("/tmp");
    // The effective uid in the name gives users who share one temporary folder a separate fallback
    // each.
    const QString fallback = tmp + QStringLiteral("/marvane-runtime-%1").arg(geteuid());
    const QString runtime = scratch.path() + QStringLiteral("/runtime");
    const QString open = scratch.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_TRUE(makeFolder(runtime, 0700));
    ASSERT_TRUE(makeFolder(open, 0755));
    const QString name = QStringLiteral("/marvane-freeze-ledger");

    const struct Case {
        const char *name;
        // One case ends TMPDIR with a slash and still expects the same path, so the slash must not
        // be doubled.
        QByteArray runtimeDir, tmpDir; // null: not set
        bool squatted;                 // the fallback folder is a link of somebody else's
        QString path;
        const char *note; // empty: nothing to say
    } cases[] = {
        {"a private runtime folder", QFile::encodeName(runtime), QFile::encodeName(tmp), false,
         runtime + name, ""},
        {"no XDG_RUNTIME_DIR", QByteArray(), QFile::encodeName(tmp), false, fallback + name,
         "XDG_RUNTIME_DIR is not set; it is kept in "},
        {"an empty XDG_RUNTIME_DIR", QByteArray(""), QFile::encodeName(tmp + u'/'), false,
         fallback + name, "XDG_RUNTIME_DIR is not set; it is kept in "},
        {"a runtime folder others can read", QFile::encodeName(open), QFile::encodeName(tmp), false,
         fallback + name, "is of mode 0755, not 0700; it is kept in "},
        {"a runtime folder that is missing", QFile::encodeName(runtime + QStringLiteral("/no")),
         QFile::encodeName(tmp), false, fallback + name, "is missing; it is kept in "},
        {"no runtime folder and the fallback taken", QByteArray(), QFile::encodeName(tmp), true,
         QString(), "is a symbolic link; what Marvane freezes is remembered in memory only"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a fallback folder, so defaultPath has to create it anew. The
        // link goes first: removeRecursively working through a link would empty the runtime folder
        // it points to.
        QFile::remove(fallback); // a link, never followed
        QDir(fallback).removeRecursively();
        // The link leads to a folder that passes the check, so the refusal can only come from its
        // being a link.
        if (c.squatted) {
            ASSERT_TRUE(QFile::link(runtime, fallback));
        }
        // Both objects live to the end of the loop body, so the two variables hold while
        // defaultPath reads them.
        const ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", c.runtimeDir);
        const ScopedEnvironment tmpDir("TMPDIR", c.tmpDir);
        QString note;
        EXPECT_EQ(FreezeLedger::defaultPath(&note), c.path);
        EXPECT_TRUE(note.contains(QLatin1String(c.note))) << note.toStdString();
        // An empty expected note is contained in every string, so the line above cannot catch a
        // needless message; this comparison does.
        EXPECT_EQ(note.isEmpty(), *c.note == 0) << note.toStdString();
        if (c.path.startsWith(fallback)) {
            EXPECT_TRUE(note.contains(fallback)) << "the log says where it is";
            EXPECT_EQ(modeOf(fallback), 0700u);
        }
    }
    QFile::remove(fallback);
}

TEST_F(FreezeLedgerFile, ReadsWhatItWritesAndSkipsWhatItNeverWrites)
{
    FreezeEntry group;
    group.method = FreezeEntry::Method::Cgroup;
    group.root = 40;
    group.rootStart = 900;
    // The blank in the scope's name is deliberate: the path has to be read as the rest of the
    // line, not as one more field between blanks.
    group.cgroup = QStringLiteral(
        "/sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice/app-a b.scope");
    FreezeEntry limit = group;
    limit.method = FreezeEntry::Method::CpuLimit;
    // cpu.max holds a quota and a period. max means no limit, and 50000 100000 below means half of
    // one CPU. Both forms have to come back unchanged.
    limit.cpuMax = "max 100000";
    FreezeEntry quota = limit;
    quota.cpuMax = "50000 100000";
    const QList<FreezeEntry> written{signalEntry(40, 900, 40, 900), signalEntry(40, 900, 41, 905),
                                     group, limit, quota};
    int32_t owner = 0;
    uint64_t ownerStart = 0;
    // 77 and 12 are the owner's pid and start time. The list comparison also covers the order of
    // the entries.
    EXPECT_EQ(FreezeLedger::parse(FreezeLedger::serialize(77, 12, written), &owner, &ownerStart),
              written);
    EXPECT_EQ(owner, 77);
    EXPECT_EQ(ownerStart, 12u);

    // Each of these lines is placed after a valid header and one good entry. It must cost a
    // warning and itself, and leave the good entry alone.
    const struct Case {
        const char *name;
        // The pid cases matter because kill() reads 0 as the caller's own process group and -1 as
        // every process it may signal. 99999999999 does not fit a 32-bit pid, whose largest value
        // is 2147483647.
        QByteArray line;
    } malformed[] = {
        {"unknown word", "stopped 40 900 40 900"},
        {"missing field", "signal 40 900 40"},
        {"extra field", "signal 40 900 40 900 1"},
        {"pid 0", "signal 40 900 0 900"},
        {"negative pid", "signal 40 900 -1 900"},
        {"signed pid", "signal 40 900 +41 900"},
        {"not a number", "signal 40 900 forty 900"},
        {"start not a number", "signal 40 900 41 soon"},
        {"pid beyond int", "signal 40 900 99999999999 900"},
        {"relative folder", "cgroup 40 900 user.slice/app-a.scope"},
        {"folder climbing out", "cgroup 40 900 /sys/fs/cgroup/../../etc/app-a.scope"},
        {"folder not a scope", "cgroup 40 900 /sys/fs/cgroup/user.slice"},
        {"double blank", "signal 40  900 41 900"},
        {"limit without period", "cpumax 40 900 max /sys/fs/cgroup/app-a.scope"},
        {"limit quota not a number", "cpumax 40 900 half 100000 /sys/fs/cgroup/app-a.scope"},
        {"limit folder not a scope", "cpumax 40 900 max 100000 /sys/fs/cgroup/user.slice"},
    };
    for (const Case &c : malformed) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a warning from an earlier line cannot satisfy this one.
        CapturedOutput out;
        const QByteArray text = "marvane-freeze-ledger 1\nsignal 40 900 40 900\n" + c.line + "\n";
        const QList<FreezeEntry> read = FreezeLedger::parse(text, &owner, &ownerStart);
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        EXPECT_EQ(read, (QList<FreezeEntry>{signalEntry(40, 900, 40, 900)}));
        EXPECT_TRUE(out.err().contains("skipping malformed line 3")) << out.err().constData();
    }
    // A kind this reader does not know (one added later) costs that line
    // only: what follows is still read, so nothing frozen is left behind.
    {
        CapturedOutput out;
        const QByteArray text = "marvane-freeze-ledger 1\nlater 40 900 whatever it holds\n"
                                "signal 40 900 40 900\n";
        EXPECT_EQ(FreezeLedger::parse(text, &owner, &ownerStart),
                  (QList<FreezeEntry>{signalEntry(40, 900, 40, 900)}));
    }
    // Another format (or none) is not read at all.
    EXPECT_TRUE(FreezeLedger::parse("signal 40 900 40 900\n", &owner, &ownerStart).isEmpty());
    EXPECT_TRUE(
        FreezeLedger::parse("marvane-freeze-ledger 2\nsignal 40 900 40 900\n", &owner, &ownerStart)
            .isEmpty());
}

TEST_F(FreezeLedgerFile, ResumingNeverTouchesAReusedPid)
{
    const pid_t ours = stoppedSleeper();
    const pid_t stranger = stoppedSleeper();
    // `stranger` stands for a process that got the pid of one we froze: same
    // number, later start.
    const QList<FreezeEntry> entries{
        signalEntry(ours, startOf(ours), ours, startOf(ours)),
        signalEntry(ours, startOf(ours), stranger, startOf(stranger) - 1)};
    // The result counts the entries acted on. The stranger's entry holds a start one below its
    // real one, so its pid matches but its identity does not, and 1 remains.
    EXPECT_EQ(Engine::resumeEntries(entries), 1);
    // A continued sleep goes back to waiting on its timer, which shows as S.
    EXPECT_TRUE(waitFor([&] { return processStateLetter(ours) == 'S'; }, 1000));
    // Something that should not happen cannot be polled for. The pause gives a wrongly sent
    // SIGCONT time to show in the state letter.
    QThread::msleep(50);
    EXPECT_EQ(processStateLetter(stranger), 'T') << "left alone";
}

// Walks one path through three situations: a ledger left by a dead owner, a ledger of our own, and
// one whose owner still runs. Owners are told apart by pid and start time, just as frozen
// processes are.
TEST_F(FreezeLedgerFile, ALedgerOfAGoneOwnerIsAnsweredAndOneOfALiveOwnerIsKept)
{
    const pid_t frozen = stoppedSleeper();
    const QList<FreezeEntry> entries{signalEntry(frozen, startOf(frozen), frozen, startOf(frozen))};

    // The owner is gone: its pid names no process with that start.
    const pid_t gone = fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    if (gone == 0)
        _exit(0);
    // Until it is reaped the child remains as a zombie and its pid is still taken.
    waitpid(gone, nullptr, 0);
    // The start of 1 is made up, so a new process that happens to get this pid does not pass for
    // the owner.
    writeFile(path(), FreezeLedger::serialize(int32_t(gone), 1, entries));
    // The old entries are returned for the caller to resume; they do not become entries of the new
    // owner, which is why no file remains.
    EXPECT_EQ(FreezeLedger::shared().attachFile(path()), entries);
    EXPECT_FALSE(QFileInfo::exists(path())) << "nothing of ours frozen yet: no file";

    // Ours from now on, owner-only.
    FreezeLedger::shared().add(entries);
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int32_t owner = 0;
    uint64_t ownerStart = 0;
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(FreezeLedger::parse(f.readAll(), &owner, &ownerStart), entries);
    // add() writes the file under the pid of this process, no longer that of the dead owner.
    EXPECT_EQ(owner, int32_t(getpid()));
    // Emptied here so that the last part starts without entries of our own.
    FreezeLedger::shared().clear();

    // A live owner (another Marvane) keeps its ledger; nothing is answered
    // and the file stays as it was.
    const pid_t other = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
    children.push_back(other);
    ASSERT_TRUE(waitFor([&] { return startOf(other) != 0; }, 1000));
    // The entries are the same as in the first part; what differs is that the owner's pid and
    // start now match a running process.
    const QByteArray theirs = FreezeLedger::serialize(int32_t(other), startOf(other), entries);
    writeFile(path(), theirs);
    EXPECT_TRUE(FreezeLedger::shared().attachFile(path()).isEmpty());
    EXPECT_TRUE(FreezeLedger::shared().path().isEmpty()) << "ours stays in memory";
    QFile again(path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), theirs);
}

TEST_F(FreezeLedgerFile, ALimitLeftByAGoneOwnerIsPutBack)
{
    // A scope whose cpu.max Marvane lowered, then Marvane died: whoever
    // takes the ledger over writes back what cpu.max held before.
    const QString scope = scratch.path() + QStringLiteral("/user@1000.service/app-term.scope");
    // An ordinary folder and file stand in for the cgroup, so the test needs no rights over the
    // real hierarchy.
    ASSERT_TRUE(QDir().mkpath(scope));
    writeFile(scope + QStringLiteral("/cpu.max"), "20000 100000\n");
    FreezeEntry limit;
    limit.method = FreezeEntry::Method::CpuLimit;
    limit.root = 40;
    limit.rootStart = 900;
    limit.cgroup = scope;
    // The entry keeps the value from before the limit, not the limit in force: the file now says
    // 20000 100000, a fifth of one CPU.
    limit.cpuMax = "max 100000";
    // Same entry for a scope that has no folder, as when its application ended in the meantime.
    FreezeEntry gone = limit;
    gone.cgroup = scratch.path() + QStringLiteral("/user@1000.service/app-ended.scope");

    const pid_t owner = fork();
    if (owner == 0)
        _exit(0);
    waitpid(owner, nullptr, 0);
    writeFile(path(), FreezeLedger::serialize(int32_t(owner), 1, {limit, gone}));
    const QList<FreezeEntry> left = FreezeLedger::shared().attachFile(path());
    // attachFile hands both entries on; sorting out the vanished scope is left to resumeEntries.
    ASSERT_EQ(left, (QList<FreezeEntry>{limit, gone}));
    EXPECT_EQ(Engine::resumeEntries(left), 1) << "the scope that ended has nothing to put back";
    QFile f(scope + QStringLiteral("/cpu.max"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared exactly, which also shows that the old text was cut off: 10 bytes written over the
    // 13 old ones without truncating would read max 10000000 and a line break.
    EXPECT_EQ(f.readAll(), QByteArray("max 100000"));
    EXPECT_FALSE(QFileInfo::exists(gone.cgroup)) << "no folder is made for it";
}

TEST_F(FreezeLedgerFile, AnOwnerOnItsWayOutIsGivenAMomentToBeGone)
{
    // The lock comes free while its holder is still ending: the ledger it
    // left must be taken over, not kept for it.
    const pid_t frozen = stoppedSleeper();
    const QList<FreezeEntry> entries{signalEntry(frozen, startOf(frozen), frozen, startOf(frozen))};
    // Alive when the file is written and over 0.3 seconds later. attachFile has to wait at least
    // that long before it calls the owner alive, yet it must still give up on the 60-second owner
    // of the test above.
    const pid_t ending = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    children.push_back(ending);
    ASSERT_TRUE(waitFor([&] { return startOf(ending) != 0; }, 1000));
    writeFile(path(), FreezeLedger::serialize(int32_t(ending), startOf(ending), entries));
    EXPECT_EQ(FreezeLedger::shared().attachFile(path()), entries);
    // The path is ours now, whereas with a live owner it stays empty.
    EXPECT_EQ(FreezeLedger::shared().path(), path());
}

TEST_F(FreezeLedgerFile, EntriesOfEndedProcessesAreForgotten)
{
    FreezeLedger::shared().attachFile(path());
    const pid_t a = stoppedSleeper();
    const pid_t b = stoppedSleeper();
    FreezeLedger::shared().add(
        {signalEntry(a, startOf(a), a, startOf(a)), signalEntry(b, startOf(b), b, startOf(b))});
    killAndReap(a);
    // a is gone and loses its entry. b is stopped, which is not the same as ended, so its entry
    // has to stay.
    FreezeLedger::shared().forgetEnded();
    // Fatal on purpose: first() on an empty list is not allowed.
    ASSERT_EQ(FreezeLedger::shared().entries().size(), 1);
    EXPECT_EQ(FreezeLedger::shared().entries().first().pid, int32_t(b));
}

// Resuming one process of an application takes its entry alone: the file
// keeps the application's other stopped processes at every moment, so a
// crash right then still leaves them to the watchdog.
TEST_F(FreezeLedgerFile, ForgettingOneProcessKeepsTheRestOfItsApplicationOnFile)
{
    FreezeLedger::shared().attachFile(path());
    const pid_t root = stoppedSleeper(), child = stoppedSleeper(), other = stoppedSleeper();
    // The root's start goes into all three entries, which makes them one application.
    const uint64_t rs = startOf(root);
    FreezeLedger::shared().add({signalEntry(root, rs, root, rs),
                                signalEntry(root, rs, child, startOf(child)),
                                signalEntry(root, rs, other, startOf(other))});
    // The pid is right and the start one too high, so this call must remove nothing; all three
    // entries are still there afterwards.
    FreezeLedger::shared().forgetProcess(int32_t(child), startOf(child) + 1); // not that start
    EXPECT_EQ(FreezeLedger::shared().entries().size(), 3);
    FreezeLedger::shared().forgetProcess(int32_t(child), startOf(child));

    // Read from disk and not from entries(), because the file has to be up to date as soon as
    // forgetProcess returns.
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int32_t owner = 0;
    uint64_t ownerStart = 0;
    const QList<FreezeEntry> onFile = FreezeLedger::parse(f.readAll(), &owner, &ownerStart);
    ASSERT_EQ(onFile.size(), 2);
    // The remaining entries keep the order in which they were added.
    EXPECT_EQ(onFile.at(0).pid, int32_t(root));
    EXPECT_EQ(onFile.at(1).pid, int32_t(other));
}

} // namespace
