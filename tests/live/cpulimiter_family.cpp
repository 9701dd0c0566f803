// SPDX-License-Identifier: MIT
// The duty cycle on a real family that keeps forking: every process that
// appears while the limit holds is written to the ledger and held to the
// share like the rest, and the release lets the whole family run at once.
#include "core/CpuLimiter.h"
#include "core/FreezeLedger.h"
#include "core/ProtectedProcesses.h"
#include "support/ProcessFamily.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {
bool inLedger(pid_t pid)
{
    for (const FreezeEntry &e : FreezeLedger::shared().entries())
        if (e.method == FreezeEntry::Method::Signal && e.pid == pid)
            return true;
    return false;
}

bool noneStopped(pid_t root)
{
    for (const FamilyMember &m : familyOf(root))
        if (m.state == 'T')
            return false;
    return true;
}

class CpuLimiterFamily : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        FreezeLedger::shared().attachFile(scratch.path() + QStringLiteral("/ledger"));
        ProtectedProcesses::shared().setDesktopSource(
            [] { return QList<ProtectedProcesses::Desktop>(); });
    }
    void TearDown() override
    {
        CpuLimiter::shared().releaseAll();
        FreezeLedger::shared().clear();
        FreezeLedger::shared().attachFile(QString());
        ProtectedProcesses::shared().setDesktopSource(nullptr);
    }
    FamilyReaper reaper; // first made, last gone: reaps what the test started
    ScratchDir scratch;
};
} // namespace

TEST_F(CpuLimiterFamily, AFamilyThatGrowsUnderTheLimitIsHeldWholeAndReleasedAtOnce)
{
    // Limited with one grandchild; five more come, one every 300 ms.
    const pid_t root = startBusyFamily(
        {QStringLiteral("--no-window"), QStringLiteral("6"), QStringLiteral("300")}, 1);
    ASSERT_GT(root, 0);
    const CpuLimiter::Method method = CpuLimiter::shared().limit(int32_t(root), 20);
    if (method == CpuLimiter::Method::Cgroup)
        GTEST_SKIP() << "the family's scope takes cpu.max here: the kernel holds it, no duty cycle";
    ASSERT_EQ(method, CpuLimiter::Method::Signals);

    // Every process, the late ones too, is in the ledger once a walk met it.
    const auto allKnown = [&] {
        const std::vector<FamilyMember> family = familyOf(root);
        if (family.size() < 10) // the root, three children, six grandchildren
            return false;
        for (const FamilyMember &m : family)
            if (!inLedger(m.pid))
                return false;
        return true;
    };
    ASSERT_TRUE(spinUntil(allKnown, 4 * CpuLimiter::kRewalkMs + 3000))
        << "a process forked under the limit never reached the ledger";

    // Each busy process runs about a fifth of the time; generous bounds, as
    // the machine is shared.
    const std::vector<FamilyMember> before = familyOf(root);
    QElapsedTimer window;
    window.start();
    spinUntil([] { return false; }, 2000);
    const std::vector<FamilyMember> after = familyOf(root);
    const double hz = double(::sysconf(_SC_CLK_TCK));
    const double seconds = double(window.elapsed()) / 1000.0;
    for (const FamilyMember &a : after) {
        for (const FamilyMember &b : before) {
            if (a.pid != b.pid || a.pid == root) // the root only waits
                continue;
            SCOPED_TRACE(a.pid);
            EXPECT_LT(double(a.cpu - b.cpu) / hz / seconds, 0.35) << "ran past its share";
        }
    }

    CpuLimiter::shared().release(int32_t(root));
    // The kernel shows a continued process running a moment after SIGCONT.
    EXPECT_TRUE(waitFor([&] { return noneStopped(root); }, 1000))
        << "some process is still stopped after the release";
    EXPECT_TRUE(FreezeLedger::shared().entries().isEmpty());
}
