// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

// One process of an application's family as an opened row shows it.
struct ProcessFigures {
    int32_t pid = 0;
    uint64_t startTime = 0; // with the pid, names this very process
    QString name;           // the kernel's short name
    char state = 0;         // the stat line's state letter ('T' when stopped)
    double cpuShare = 0.0;  // of one processor since the previous reading; 0 at the first
    uint64_t memory = 0;    // bytes: proportional set size, else resident size
    bool memoryKnown = false;
};

// A process of the family of the application `applicationPid`.
struct FamilyProcess {
    int32_t applicationPid = 0;
    ProcessFigures member;
};

// Reads the family a stop freezes with an application: its own process
// first, then every descendant of the same user outside the desktop's and
// Marvane's own subtrees, parents before children. With "Freeze child
// processes too" off the application has no family to show, and the answer
// is empty. Shares are measured between two readings of the same process,
// so one reader is kept per table and asked at the table's refreshes only;
// nothing is read for rows nobody opened.
class FamilyFigures
{
public:
    std::vector<ProcessFigures> familyOf(int32_t pid);
    // Forgets the readings of processes not seen by the reads since the
    // previous call, so the memory follows the families shown.
    void forgetUnseen();

private:
    struct Reading {
        uint64_t startTime = 0;
        uint64_t ticks = 0;
        int64_t atNs = 0;
        bool seen = false;
    };
    std::unordered_map<int32_t, Reading> last_;
};
