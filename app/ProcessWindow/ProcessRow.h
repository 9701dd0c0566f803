// SPDX-License-Identifier: MIT
#pragma once

#include "core/ApplicationFigures.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

class AGProcess;

// One row of the process list: the workspace's application dictionary,
// carried along as it came (further keys included), with the process
// information object attached. The identifier is -1 for an application of
// the Classic environment; its process object is then the environment's.
//
// The process figures the table shows or sorts on are snapshots, taken only
// where reading them is meant to happen (sampling ticks, memory ticks,
// rebuilds, sorts), never while the table draws.
class ProcessRow
{
public:
    ProcessRow() = default;
    ProcessRow(const QVariantMap &application, std::shared_ptr<AGProcess> process);

    // One row per launched application of `applications` whose process is
    // still there, and for applications of the Classic environment (-1) a
    // "Classic" row of the environment first, when it runs.
    static std::vector<ProcessRow> rowsForApplications(const QList<QVariantMap> &applications);

    // The dictionary form at the workspace boundary: the application's keys
    // plus "AGProcess" (the process identifier of the attached object).
    QVariantMap dictionary() const;

    const QVariantMap &application() const { return application_; }
    const std::shared_ptr<AGProcess> &process() const { return process_; }

    int processIdentifier() const { return pid_; }
    const QString &applicationName() const { return name_; }
    const QString &applicationPath() const { return path_; }
    // The identifier with -1 replaced by the attached process's own, which
    // is where a Classic application really runs.
    int effectiveProcessIdentifier() const;

    // The row's figures are the application's: the family a stop freezes
    // (see ApplicationFigures), or its first process alone while "Freeze
    // child processes too" is off. A process the machine's table does not
    // hold (a test's kernel) gives its own object's figures.
    //
    // Reads the application's current share once; an unreadable figure
    // counts 0. `wholeFamily` is the "Freeze child processes too" switch,
    // which a caller sampling every row reads once for all of them.
    double sampleCPUUsage(bool wholeFamily);
    double sampleCPUUsage();
    // Reads the application's memory (proportional set size) once; an
    // unreadable figure counts 0 and marks the row as having no memory
    // figure.
    uint64_t sampleResidentMemorySize();
    // The processes the figures cover, each with its own pid, name, state,
    // share (from the last sample) and memory (from the last memory sample).
    std::vector<FamilyProcess> familyProcesses() const;

    double cpuShareSnapshot() const { return cpuShare_; }
    uint64_t residentSizeSnapshot() const { return residentSize_; }
    bool residentSizeKnown() const { return residentKnown_; }

    // Test hooks: set the snapshots directly.
    void setCpuShareSnapshot(double share) { cpuShare_ = share; }
    void setResidentSizeSnapshot(uint64_t bytes, bool known = true);

private:
    QVariantMap application_;
    std::shared_ptr<AGProcess> process_;
    int pid_ = 0;
    QString name_;
    QString path_;
    double cpuShare_ = 0.0;
    uint64_t residentSize_ = 0;
    bool residentKnown_ = false;
};
