// SPDX-License-Identifier: MIT
#include "ProcessWindow/SamplingWindow.h"

#include "ProcessWindow/ProcessRow.h"
#include "core/Engine.h"

#include <algorithm>

void SamplingWindow::begin(uint32_t rows)
{
    numberOfProcess_ = rows;
    cpuVector_.assign(numberOfProcess_, 0.0);
    numberOfTimesChecked_ = 0;
    totalSystemCpuUsage_ = 0.0;
    systemLoadMeasured_ = false;
}

void SamplingWindow::addRowShares(std::vector<ProcessRow> &rows)
{
    double heaviest = 0.0;
    int32_t heaviestRow = kNoCpuBurstApp;
    const uint32_t n = std::min<uint32_t>(numberOfProcess_, uint32_t(rows.size()));
    // The switch is a settings lookup: once per sample, not once per row.
    const bool wholeFamily = Engine::freezeChildProcesses();
    for (uint32_t i = 0; i < n; ++i) {
        // An unreadable share counts 0 (see ProcessRow::sampleCPUUsage).
        cpuVector_[i] += rows[i].sampleCPUUsage(wholeFamily);
        if (cpuVector_[i] > heaviest) {
            heaviest = cpuVector_[i];
            heaviestRow = int32_t(i);
        }
    }
    cpuBurstAppAtIndex_ = heaviestRow;
}

double SamplingWindow::mean(int index) const
{
    if (index < 0)
        return totalSystemCpuUsage_;
    if (numberOfTimesChecked_ == 0)
        return 0.0;
    // Callers pass a table row; one past the vector (a row the table still
    // shows while the list was rebuilt under it) reads nothing.
    if (size_t(index) >= cpuVector_.size())
        return 0.0;
    return cpuVector_[size_t(index)] / numberOfTimesChecked_;
}

void SamplingWindow::reorder(const std::vector<int> &order, const std::vector<int> &newRowOf)
{
    const size_t n = order.size();
    if (cpuVector_.size() != n)
        return;
    std::vector<double> sums(n);
    for (size_t k = 0; k < n; ++k)
        sums[k] = cpuVector_[size_t(order[k])];
    cpuVector_ = std::move(sums);
    if (cpuBurstAppAtIndex_ >= 0 && size_t(cpuBurstAppAtIndex_) < n)
        cpuBurstAppAtIndex_ = newRowOf[size_t(cpuBurstAppAtIndex_)];
}
