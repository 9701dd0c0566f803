// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessRow.h"

#include "Lib/AGProcess.h"
#include "core/Engine.h"
#include "workspace/Workspace.h"

#include <cmath>

// Turns the workspace's application dictionaries into table rows and takes the figures those rows
// show. rowsForApplications pairs each dictionary with a process object, and the sampling methods
// then ask ApplicationFigures for the family's figure, fall back to the row's own process object,
// and keep the cleaned result as a snapshot for later reading. Figures are looked up under
// effectiveProcessIdentifier, so a Classic row listed as -1 is sampled as the environment's
// process.
ProcessRow::ProcessRow(const QVariantMap &application, std::shared_ptr<AGProcess> process)
    : application_(application), process_(std::move(process)),
      pid_(application.value(NSApplicationProcessIdentifier).toInt()),
      name_(application.value(NSApplicationName).toString()),
      path_(application.value(NSApplicationPath).toString())
{
}

namespace {
const QString kClassicCommand = QStringLiteral("TruBlueEnvironment");
const QString kClassicPath = QStringLiteral("/System/Library/CoreServices/Classic Startup.app");
} // namespace

std::vector<ProcessRow> ProcessRow::rowsForApplications(const QList<QVariantMap> &apps)
{
    std::vector<ProcessRow> rows;
    // One slot more than the list holds, for the environment's own row.
    rows.reserve(size_t(apps.size()) + 1);
    // The list changed: the families are looked up again at the next sample.
    ApplicationFigures::shared().refreshSoon();
    bool classicRowAdded = false;
    std::shared_ptr<AGProcess> classic;
    bool classicLooked = false;
    for (const QVariantMap &app : apps) {
        const int pid = app.value(NSApplicationProcessIdentifier).toInt();
        if (pid == -1) {
            // The environment is looked up at most once per call, and only when a -1 entry turns
            // up. The flag is separate from the pointer because the lookup may find nothing.
            if (!classicLooked) {
                classic = AGProcess::processForCommand(kClassicCommand);
                classicLooked = true;
            }
            if (!classic)
                continue;
            // The environment's row goes in just before its first application: entries 120, -1, -1
            // give the rows 120, Classic, -1, -1.
            if (!classicRowAdded) {
                QVariantMap env;
                env.insert(NSApplicationProcessIdentifier, classic->processIdentifier());
                env.insert(NSApplicationPath, kClassicPath);
                env.insert(NSApplicationName, QStringLiteral("Classic"));
                rows.emplace_back(env, classic);
                classicRowAdded = true;
            }
            rows.emplace_back(app, classic);
            continue;
        }
        std::shared_ptr<AGProcess> process = AGProcess::initWithProcessIdentifier(pid);
        if (!process)
            continue; // ended between the listing and now; the next refresh settles it
        rows.emplace_back(app, std::move(process));
    }
    return rows;
}

QVariantMap ProcessRow::dictionary() const
{
    QVariantMap d = application_;
    // A default-made row has no process, and the key is then left out rather than set to 0.
    if (process_)
        d.insert(QStringLiteral("AGProcess"), process_->processIdentifier());
    return d;
}

int ProcessRow::effectiveProcessIdentifier() const
{
    // Without an attached process a Classic row stays at -1.
    if (pid_ == -1 && process_)
        return process_->processIdentifier();
    return pid_;
}

std::vector<FamilyProcess> ProcessRow::familyProcesses() const
{
    return ApplicationFigures::shared().processes(effectiveProcessIdentifier(),
                                                  Engine::freezeChildProcesses());
}

double ProcessRow::sampleCPUUsage()
{
    return sampleCPUUsage(Engine::freezeChildProcesses());
}

double ProcessRow::sampleCPUUsage(bool wholeFamily)
{
    const std::optional<double> family =
        ApplicationFigures::shared().sampleShare(effectiveProcessIdentifier(), wholeFamily);
    // The family's figure comes first, then the process object's; with neither, the share is 0.
    double share = family ? *family : process_ ? process_->percentCPUUsage() : 0.0;
    // The error value (all 32 bits set) would otherwise outweigh every real
    // share in the sums, the heaviest-row marker and the processor order.
    if (share == AGProcessErrorDouble || !std::isfinite(share) || share < 0.0)
        share = 0.0;
    cpuShare_ = share;
    return share;
}

uint64_t ProcessRow::sampleResidentMemorySize()
{
    const std::optional<uint64_t> family = ApplicationFigures::shared().sampleMemory(
        effectiveProcessIdentifier(), Engine::freezeChildProcesses());
    // With neither source the error value is used on purpose, so that the test below marks the
    // size as unknown instead of as a real 0.
    const uint64_t bytes = family     ? *family
                           : process_ ? process_->residentMemorySize()
                                      : AGProcessErrorUnsigned;
    // Same for memory: an unreadable size is no size, not 4 GiB.
    if (bytes == AGProcessErrorUnsigned || bytes == UINT64_MAX) {
        residentSize_ = 0;
        residentKnown_ = false;
    } else {
        residentSize_ = bytes;
        residentKnown_ = true;
    }
    return residentSize_;
}

void ProcessRow::setResidentSizeSnapshot(uint64_t bytes, bool known)
{
    residentSize_ = bytes;
    residentKnown_ = known;
}
