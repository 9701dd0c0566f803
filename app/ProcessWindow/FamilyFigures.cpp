// SPDX-License-Identifier: MIT
#include "ProcessWindow/FamilyFigures.h"

#include "core/Engine.h"
#include "core/ProcessTree.h"
#include "core/ProtectedProcesses.h"
#include "process/ProcRoot.h"

#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {
// Measures a process and its descendants: processor share and memory for each. familyOf() gathers
// the pids, reads each one's stat and compares its ticks with the reading that last_ kept from an
// earlier call. Each reading is marked as seen, and forgetUnseen() drops the unmarked ones and
// clears the marks. It therefore belongs after a full round of familyOf() calls; run twice in a
// row, it empties last_.
int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The "Pss:" line of a smaps_rollup text, in bytes.
bool pssOf(std::string_view text, uint64_t *bytes)
{
    // The newline and the colon keep "SwapPss:" and "Pss_Anon:" from matching. The value is in kB,
    // so 12 becomes 12288 bytes.
    const size_t at = text.find("\nPss:");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = text.substr(at + 5);
    uint64_t kb = 0;
    if (!parseTakeU64(rest, &kb))
        return false;
    *bytes = kb * 1024;
    return true;
}
} // namespace

std::vector<ProcessFigures> FamilyFigures::familyOf(int32_t pid)
{
    std::vector<ProcessFigures> out;
    if (pid <= 0 || !Engine::freezeChildProcesses())
        return out;
    const ProcRoot &proc = ProcRoot::system();
    // The asked pid goes first and skips the owner and zombie checks that its descendants must
    // pass.
    std::vector<int32_t> pids{pid};
    {
        ProcessTree tree(ProcessTree::FamilyOf{pid});
        ProtectedProcesses &guard = ProtectedProcesses::shared();
        const uint32_t uid = uint32_t(::getuid());
        for (const ProcessNode &n :
             tree.descendants(pid, [&](const ProcessNode &d) { return guard.shieldsSubtree(d); }))
            if (n.uid == uid && !n.zombie())
                pids.push_back(n.pid);
    }
    static const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    static const uint64_t pageSize = uint64_t(sysconf(_SC_PAGESIZE));
    const int64_t now = nowNs();
    std::string rollup;
    for (int32_t p : pids) {
        ProcessStat st{};
        if (!proc.stat(p, &st))
            continue; // ended since the walk
        ProcessFigures m;
        m.pid = p;
        m.startTime = st.starttime;
        m.name = QString::fromUtf8(st.comm);
        m.state = st.state;
        const uint64_t ticks = st.utime + st.stime;
        // A pid met for the first time gets a new entry and no computed share. Later, 50 more
        // ticks at 100 per second over 2 seconds give 0.25; several busy threads can push it above
        // 1.
        Reading &r = last_[p];
        // A reused pid starts its measure afresh; a count that went down
        // belongs to another process too, and never gives a negative share.
        if (r.atNs > 0 && r.startTime == st.starttime && ticks >= r.ticks && now > r.atNs)
            m.cpuShare = double(ticks - r.ticks) / ticksPerSecond / (double(now - r.atNs) / 1e9);
        r = {st.starttime, ticks, now, true};
        // Pss splits shared pages among their users, while the fallback, rss, counts them in full
        // for each process.
        if (proc.readOf(p, "smaps_rollup", 4096, &rollup) && pssOf(rollup, &m.memory)) {
            m.memoryKnown = true;
        } else if (st.rss >= 0) {
            m.memory = uint64_t(st.rss) * pageSize;
            m.memoryKnown = true;
        }
        out.push_back(std::move(m));
    }
    return out;
}

void FamilyFigures::forgetUnseen()
{
    for (auto it = last_.begin(); it != last_.end();) {
        if (!it->second.seen) {
            it = last_.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
}
