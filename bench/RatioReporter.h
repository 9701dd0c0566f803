// SPDX-License-Identifier: MIT
#pragma once

// Prints the usual console table, keeps each benchmark's time per iteration
// (in microseconds, real and processor time) and prints ratios between two
// benchmarks of the same run: our figures are quoted against a baseline or
// a peer measured beside them, never as absolute times.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    enum Clock { Real, Processor };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (failedOrSkipped(r) || r.run_type == Run::RT_Aggregate)
                continue;
            // "BM_Name/arg/iterations:2" is kept as "BM_Name".
            const std::string full = r.benchmark_name();
            const std::string name = full.substr(0, full.find('/'));
            const double toUs = 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            real_[name] = r.GetAdjustedRealTime() * toUs;
            cpu_[name] = r.GetAdjustedCPUTime() * toUs;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints what / base, each read on its own clock; nothing when either
    // benchmark did not run.
    void printRatio(const char *what, Clock whatClock, const char *base, Clock baseClock) const
    {
        const double w = time(what, whatClock), b = time(base, baseClock);
        if (w < 0 || b <= 0)
            return;
        std::printf("%-28s %9.2f us / %-26s %9.2f us = %7.3f\n", what, w, base, b, w / b);
    }
    void printRatio(const char *what, const char *base, Clock clock = Real) const
    {
        printRatio(what, clock, base, clock);
    }

private:
    // Google Benchmark 1.8 replaced a run's error_occurred with skipped
    // (Debian 12 ships 1.7, Debian 13 1.9).
    template <typename R> static bool failedOrSkipped(const R &r)
    {
        if constexpr (requires { r.skipped; })
            return static_cast<int>(r.skipped) != 0;
        else
            return r.error_occurred;
    }

    double time(const char *name, Clock clock) const
    {
        const auto &m = clock == Real ? real_ : cpu_;
        const auto it = m.find(name);
        return it == m.end() ? -1.0 : it->second;
    }
    std::map<std::string, double> real_, cpu_;
};
