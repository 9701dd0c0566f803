// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessFigures.h"

#include "core/ApplicationFigures.h"
#include "core/Engine.h"

std::vector<ProcessFigures> familyFiguresOf(int32_t pid)
{
    std::vector<ProcessFigures> out;
    if (pid <= 0 || !Engine::freezeChildProcesses())
        return out;
    // The same reader the row's own figures come from, so the lines add up
    // to the row and nothing is read twice.
    for (const FamilyProcess &p : ApplicationFigures::shared().processes(pid, true)) {
        ProcessFigures m;
        m.pid = p.pid;
        m.startTime = p.startTime;
        m.name = QString::fromStdString(p.name);
        m.state = p.state;
        m.cpuShare = p.processorShare;
        m.memory = p.memoryBytes;
        m.memoryKnown = p.memoryKnown;
        out.push_back(std::move(m));
    }
    return out;
}
