// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class ProcRoot;
class ProcTable;

// One process as the tree walk sees it. A pid with its start time names
// one process for good: a reused pid comes with a later start.
struct ProcessNode {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t uid = 0; // effective user; see ProcessTree::descendants
    uint64_t startTime = 0;
    char stat = 0; // p_stat: SRUN, SSLEEP, SSTOP, SZOMB
    int32_t threads = 1;
    std::string comm; // the kernel's short name
    bool stopped() const;
    bool zombie() const;
};

// The process table as parent links, for walking an application's family.
// It reads each process's stat file through the statistics' own parser;
// the status file (the user) only for the processes a walk answers, since
// a stop walks the whole table more than once and must stay cheap.
class ProcessTree
{
public:
    // Reads every process below `procRoot` (empty: the machine's process
    // table); one that vanishes while being
    // read is simply not in the snapshot.
    explicit ProcessTree(std::string procRoot = {});

    // Reads only `root` and its descendants, through the children file of
    // each of their threads (task/<tid>/children), so that the cost follows
    // the family and not the whole table; every refresh reads the family
    // again. Where the kernel has no children files, the whole table as
    // above. A children file may miss a child forked while it is read:
    // a walk over processes that are all stopped misses none.
    struct FamilyOf {
        int32_t root;
    };
    explicit ProcessTree(FamilyOf family, std::string procRoot = {}); // root 0: as above
    ~ProcessTree();
    ProcessTree(const ProcessTree &) = delete;
    ProcessTree &operator=(const ProcessTree &) = delete;

    // Lists the table again: processes that appeared are read, those gone
    // are dropped, and those in `reread` are read again (their state
    // changes). Other known processes keep what was read of them: a
    // process's parent changes only when its parent dies, which takes it
    // out of a family, never into one. A family-only tree reads its whole
    // family again.
    void refresh(const std::vector<int32_t> &reread);

    std::optional<ProcessNode> node(int32_t pid) const;
    // The same without a copy: valid until the next refresh.
    const ProcessNode *find(int32_t pid) const;
    // The children of `pid` as of the last reading; null when it had none.
    const std::vector<int32_t> *knownChildren(int32_t pid) const;
    // The processes of the last reading.
    size_t size() const { return nodes_.size(); }

    // Every descendant of `root` (not `root` itself), parents before their
    // children, each with its user. A process for which `prune` answers
    // true is left out with its whole subtree.
    std::vector<ProcessNode>
    descendants(int32_t root, const std::function<bool(const ProcessNode &)> &prune = {});

    // One process through the process table (stat and status); nothing
    // when it is gone.
    static std::optional<ProcessNode> readOne(ProcTable &table, int32_t pid);
    // Just its start time, from the stat file; nothing when it is gone.
    static std::optional<uint64_t> startTimeOf(int32_t pid, const std::string &procRoot = {});

private:
    bool readStat(int32_t pid, ProcessNode *out) const;
    void refreshTable(const std::vector<int32_t> &reread);
    // false when the kernel keeps no children files
    bool refreshFamily();
    void childrenOf(const ProcessNode &n, std::vector<int32_t> *out) const;
    void link();

    std::unique_ptr<ProcRoot> root_;
    int32_t familyRoot_ = 0; // 0: the whole table
    std::unordered_map<int32_t, ProcessNode> nodes_;
    std::unordered_map<int32_t, bool> uidKnown_;
    std::unordered_map<int32_t, std::vector<int32_t>> children_;
};
