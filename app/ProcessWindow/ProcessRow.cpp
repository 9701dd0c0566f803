// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessRow.h"

#include "Lib/AGProcess.h"
#include "workspace/Workspace.h"

#include <cmath>

ProcessRow::ProcessRow(const QVariantMap &application, std::shared_ptr<AGProcess> process)
    : application_(application), process_(std::move(process)),
      pid_(application.value(NSApplicationProcessIdentifier).toInt()),
      name_(application.value(NSApplicationName).toString()),
      path_(application.value(NSApplicationPath).toString())
{
}

QVariantMap ProcessRow::dictionary() const
{
    QVariantMap d = application_;
    if (process_)
        d.insert(QStringLiteral("AGProcess"), process_->processIdentifier());
    return d;
}

int ProcessRow::effectiveProcessIdentifier() const
{
    if (pid_ == -1 && process_)
        return process_->processIdentifier();
    return pid_;
}

double ProcessRow::sampleCPUUsage()
{
    double share = process_ ? process_->percentCPUUsage() : 0.0;
    // The error value (all 32 bits set) would otherwise outweigh every real
    // share in the sums, the heaviest-row marker and the processor order.
    if (share == AGProcessErrorDouble || !std::isfinite(share) || share < 0.0)
        share = 0.0;
    cpuShare_ = share;
    return share;
}

uint64_t ProcessRow::sampleResidentMemorySize()
{
    const uint64_t bytes = process_ ? process_->residentMemorySize() : AGProcessErrorUnsigned;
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
