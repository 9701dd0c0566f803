// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

class ProcessRow;

constexpr int32_t kNoCpuBurstApp = 0xFFFFFF;

// The processor sampling window of the process list: each row's share,
// summed over the samples since the window began, the heaviest row, and
// the machine's load over the window, measured once. Entry i of cpuVector
// belongs to row i in the rows' current order; the owner begins a new
// window after every change of the number of rows and moves the sums with
// a reorder, so that stays true. Means read 0 before the first sample and
// for rows the window does not cover.
class SamplingWindow
{
public:
    // A new window over `rows` rows, with no samples yet. The heaviest row
    // of the window before stays until the next sample.
    void begin(uint32_t rows);
    // No heaviest row until the next sample.
    void forgetHeaviestRow() { cpuBurstAppAtIndex_ = kNoCpuBurstApp; }
    // Adds each covered row's current share (one reading per row) and makes
    // the heaviest row of the sums the burst row, or kNoCpuBurstApp when
    // every sum is 0.
    void addRowShares(std::vector<ProcessRow> &rows);
    // The machine's load over the window, from one reading of the
    // processors' counters since the window began.
    void setSystemLoad(double load)
    {
        totalSystemCpuUsage_ = load;
        systemLoadMeasured_ = true;
    }
    bool systemLoadMeasured() const { return systemLoadMeasured_; }
    // Closes the sample the two calls above took.
    void countSample() { ++numberOfTimesChecked_; }

    // The mean over the window: a row's share of one processor, or for -1
    // the machine's load as a share of all processors together (0 until
    // it is measured).
    double mean(int index) const;

    // The rows were reordered: `order[k]` is the row that went to place k,
    // `newRowOf[r]` where row r went. The sums and the burst row follow their
    // rows when the window covers exactly those rows.
    void reorder(const std::vector<int> &order, const std::vector<int> &newRowOf);

    const std::vector<double> &cpuVector() const { return cpuVector_; }
    uint32_t numberOfProcess() const { return numberOfProcess_; }
    uint32_t numberOfTimesChecked() const { return numberOfTimesChecked_; }
    double totalSystemCpuUsage() const { return totalSystemCpuUsage_; }
    int32_t cpuBurstAppAtIndex() const { return cpuBurstAppAtIndex_; }

private:
    std::vector<double> cpuVector_;     // each row's share summed over the window
    uint32_t numberOfProcess_ = 0;      // length of cpuVector_
    uint32_t numberOfTimesChecked_ = 0; // samples in the window
    double totalSystemCpuUsage_ = 0.0;  // the machine's load over the window
    bool systemLoadMeasured_ = false;
    int32_t cpuBurstAppAtIndex_ = kNoCpuBurstApp;
};
