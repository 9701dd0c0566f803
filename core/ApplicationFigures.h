// SPDX-License-Identifier: MIT
#pragma once

#include "core/ProcessTree.h"
#include "process/StatFile.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ProcRoot;

// One process of an application's family with its own figures.
struct FamilyProcess {
    int32_t pid = 0;
    uint64_t startTime = 0;
    std::string name;            // the kernel's short name
    char state = 0;              // the kernel's state letter: 'R', 'S', 'T', ...
    double processorShare = 0.0; // of one processor, over the last sample
    uint64_t memoryBytes = 0;    // proportional set size at the last memory sample
    bool memoryKnown = false;
};

// The figures of an application taken as the family a stop freezes: its
// first process and, unless only that one is wanted, every descendant a
// stop reaches (same user, alive, outside the desktop's own subtrees).
//
// Processor share: where the application runs in an application scope of
// its own that holds exactly the family, the growth of the scope's
// processor time, which keeps the time of processes that ended between two
// samples; otherwise the sum of each member's growth, a process seen for
// the first time counting from its start when it started after the last
// sample, and the time of children that ended and were waited for by a
// member taken from the member's children's times (less what was already
// counted of them while they ran). No share goes below zero. Memory: the sum of the members'
// proportional set sizes, so a page shared among them counts once.
//
// Per sample each member costs one clock reading; a look at the family
// reads a member's stat line and children only when it ran since the last
// one (its clock moved), as waiting and forking need it to. The family
// itself is looked up again at most once per refresh interval, from one
// listing of the process table shared by every application; that listing
// is skipped while no pid was given out and no member ended since the
// last one, and also while the members' children files, fewer to read than
// the table, show no child the listing did not hold.
class ApplicationFigures
{
public:
    // An empty `procRoot` is the machine's /proc.
    explicit ApplicationFigures(std::string procRoot = {});
    ~ApplicationFigures();
    ApplicationFigures(const ApplicationFigures &) = delete;
    ApplicationFigures &operator=(const ApplicationFigures &) = delete;

    // The one the process window reads.
    static ApplicationFigures &shared();

    static constexpr uint64_t kRefreshNs = 1'000'000'000;
    // Two samples closer than this answer the same share: over a few
    // milliseconds a share says only where the scheduler's slice fell.
    static constexpr uint64_t kMinIntervalNs = 50'000'000;

    // The share of one processor the family used since the previous sample
    // of the same application (the first one: over the members' lives).
    // Nothing when `root` is not in the process table.
    std::optional<double> sampleShare(int32_t root, bool wholeFamily);
    // The family's proportional set size in bytes, read now.
    std::optional<uint64_t> sampleMemory(int32_t root, bool wholeFamily);
    // The family as of the last look, with each member's state read now.
    std::vector<FamilyProcess> processes(int32_t root, bool wholeFamily);
    // The first process's state letter, read through the file held for it
    // since the application's last sample; nothing when the application
    // was not sampled, holds no file for it, or the process is gone. A
    // process sets its state itself, on a processor (a stop, a wait, an
    // exit): while its clock stands still the letter of the last reading
    // is given again, so one woken since but not yet run (continued, say)
    // reads as before until its first turn.
    std::optional<char> rootState(int32_t root, bool wholeFamily);
    // Whether the last share of the application came from its scope.
    bool sharesFromScope(int32_t root, bool wholeFamily) const;

    // The table is listed again at the next sample (tests; a launch).
    void refreshSoon()
    {
        lastRefreshNs_ = 0;
        listingDue_ = true;
    }
    void setCgroupRoot(std::string root) { cgroupRoot_ = std::move(root); }

    // The descendants of `root` a stop reaches; the engine stops these.
    static std::vector<ProcessNode> reachableDescendants(ProcessTree &tree, int32_t root);

private:
    struct Member {
        FamilyProcess figures;
        StatFile stat; // held open while the budget of descriptors allows
        clockid_t clock{};
        bool hasClock = false;
        uint64_t counter = 0; // at the last sample
        uint64_t reaped = 0;  // its waited-for children's time at the last look
        // The clock just before the last reading of the stat line, and
        // before the last look at the children that found them all listed:
        // a member whose clock still reads the same has not run since, so
        // it waited for no child and forked none (kNotRead: never).
        uint64_t clockAtStat = kNotRead;
        uint64_t clockAtChildren = kNotRead;
        // The clock as a look of call `peekCall` read it, for the sample of
        // the same call.
        uint64_t peek = 0;
        uint64_t peekCall = 0;
        // The state letter and the clock just before it was read.
        char state = 0;
        uint64_t clockAtState = kNotRead;
    };
    static constexpr uint64_t kNotRead = UINT64_MAX;
    struct Application {
        uint64_t rootStart = 0;
        uint64_t generation = 0; // of the table the members were taken from
        std::vector<Member> members;
        uint64_t lastSampleNs = 0; // boot clock; 0 before the first
        uint64_t lastUsedNs = 0;
        double share = 0.0;
        // Time the counters above do not show yet (children that ended and
        // were waited for), less the last counters of members that ended;
        // the next samples take it, never below zero.
        double pendingNs = 0.0;
        std::string cgroupText;
        bool cgroupRead = false;
        std::string scope; // the scope folder while it holds exactly the family
        bool scopeCounted = false;
        uint64_t scopeUsec = 0;
        bool fromScope = false;
    };
    using Key = std::pair<int32_t, bool>;
    struct KeyHash {
        size_t operator()(const Key &k) const noexcept
        {
            return std::hash<uint64_t>{}(uint64_t(uint32_t(k.first)) << 1 | uint64_t(k.second));
        }
    };

    void refreshTableIfDue(uint64_t nowNs);
    // The application's record, its members brought up to the table.
    Application *application(int32_t root, bool wholeFamily, uint64_t nowNs);
    void listTable();
    // False when a member read as gone: the table is older than its end.
    bool relist(int32_t root, bool wholeFamily, Application &a);
    // Whether reading the children files of every member costs clearly
    // less than listing the table again.
    bool childrenCheckPays();
    // Whether every child of the member (of `threads` threads) is in the table.
    bool childrenListed(Member &m, int64_t threads);
    // The member's stat line, through its held file where it has one;
    // false when it is gone or its pid names another process.
    bool readStat(Member &m, ProcessStat *out) const;

    std::string procRootPath_;
    std::unique_ptr<ProcRoot> proc_;
    std::string cgroupRoot_;
    bool cgroupRootSet_ = false;
    std::unique_ptr<ProcessTree> tree_;
    uint64_t generation_ = 1;
    uint64_t lastRefreshNs_ = 0;
    bool ownNamespace_ = false;
    int32_t lastPid_ = -1;   // given out last, at the last listing
    bool listingDue_ = true; // a member ended, or the caller asked
    bool listedNow_ = false; // the current generation is a fresh listing
    // Pids were given out since the table was listed: each relist checks
    // its members' children against it.
    bool checkChildren_ = false;
    int childrenFiles_ = -1; // whether the kernel keeps them; -1 not asked yet
    uint64_t tickNs_ = 10'000'000;
    // Stat files held open, counted again at each listing, against a
    // budget that leaves most of the descriptor limit to the rest.
    size_t heldFiles_ = 0;
    size_t heldBudget_ = 0;
    // Looked up for every row at every sample: a hash is one probe where a
    // tree is a walk through nodes all over the heap.
    std::unordered_map<Key, Application, KeyHash> applications_;
    uint64_t calls_ = 0; // public calls that look at a family, so far
};
