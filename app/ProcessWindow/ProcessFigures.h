// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One process of an application's family as an opened row shows it.
struct ProcessFigures {
    int32_t pid = 0;
    uint64_t startTime = 0; // with the pid, names this very process
    QString name;           // the kernel's short name
    char state = 0;         // the stat line's state letter ('T' when stopped)
    double cpuShare = 0.0;  // of one processor over the row's last sample
    uint64_t memory = 0;    // bytes: proportional set size, else resident size
    bool memoryKnown = false;
};

// A process line of the table: a process of the family of the application
// `applicationPid`.
struct ProcessLine {
    int32_t applicationPid = 0;
    ProcessFigures member;
};

// The family a stop freezes with the application `pid`, its own process
// first, with the figures the row's own samples took of each process (the
// state read now). With "Freeze child processes too" off the application
// has no family to show and the answer is empty.
std::vector<ProcessFigures> familyFiguresOf(int32_t pid);
