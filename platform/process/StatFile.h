// SPDX-License-Identifier: MIT
#pragma once

#include "process/process_parse.h"

#include <cstdint>
#include <vector>

class ProcRoot;

// One process's stat file held open, so that a reading is a single pread
// instead of an open, a read and a close. A /proc descriptor stays bound to
// the process it was opened on, not to its number: once that process has
// been waited for every reading fails, and a later process under the same
// pid is never read through it. Each reading also checks the pid and start
// time, which covers a fixture tree whose files are plain files.
//
// Not thread-safe; one owner. Movable, not copyable.
class StatFile
{
public:
    StatFile() = default;
    ~StatFile();
    StatFile(StatFile &&other) noexcept;
    StatFile &operator=(StatFile &&other) noexcept;
    StatFile(const StatFile &) = delete;
    StatFile &operator=(const StatFile &) = delete;

    // Opens <pid>/stat below `root` and reads it once; false (and closed)
    // when the process is gone or is not the one that started at
    // `startTime`. `out`, when given, receives that first reading.
    bool open(const ProcRoot &root, int32_t pid, uint64_t startTime, ProcessStat *out = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    // Reads the line again; false, and closed, once the process is gone.
    bool read(ProcessStat *out);
    // Appends the children of the process's main thread, through its
    // children file held open beside the stat file from the first call on
    // (the process is checked through the stat file after the opening).
    // False, with nothing appended, when it cannot be read.
    bool readChildren(const ProcRoot &root, std::vector<int32_t> *out);
    bool holdsChildren() const { return childrenFd_ >= 0; }
    void close();

private:
    int fd_ = -1;
    int childrenFd_ = -1;
    int32_t pid_ = 0;
    uint64_t startTime_ = 0;
};
