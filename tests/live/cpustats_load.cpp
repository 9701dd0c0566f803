// SPDX-License-Identifier: MIT
// Processor statistics on the real machine: the load under one busy thread.

#include "Lib/MenuMeterCPUStats.h"
#include "mach/host.h"
#include "support/QtTestApp.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

class CpuStatsLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

double busy(const MenuMeterCPULoad &l)
{
    return l.system + l.user + l.nice;
}

TEST_F(CpuStatsLive, OneBusyThreadReadsAboutOneProcessorsShare)
{
    // Two objects measure the same interval, one pooled and one per
    // processor, while a thread pinned to one processor spins for a second.
    // Other programs may share the machine, so the figures are checked
    // against each other; the bare 1/n only where the others stayed idle.
    auto pooledStats = MenuMeterCPUStats::init();
    auto perCpuStats = MenuMeterCPUStats::init();
    ASSERT_TRUE(pooledStats && perCpuStats);
    const double n = pooledStats->numberOfCPUs();
    ASSERT_GE(n, 1);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<host_cpu_sample> online(size_t(n) + 64);
    natural_t listed = 0;
    ASSERT_EQ(host_processor_load_sample(mach_host_self(), online.data(), natural_t(online.size()),
                                         &listed),
              KERN_SUCCESS);
    // The first processor this test may run on, and its place in the list.
    size_t position = 0;
    int chosen = -1;
    for (size_t i = 0; i < listed && i < online.size(); ++i) {
        if (CPU_ISSET(online[i].cpu, &allowed)) {
            chosen = int(online[i].cpu);
            position = i;
            break;
        }
    }
    ASSERT_GE(chosen, 0);

    ASSERT_TRUE(pooledStats->currentLoad(true));
    ASSERT_TRUE(perCpuStats->currentLoad(false));
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(chosen, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed))
            x = x + 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto pooled = pooledStats->currentLoad(true);
    auto perCpu = perCpuStats->currentLoad(false);
    stop = true;
    spinner.join();
    ASSERT_TRUE(pooled && perCpu);
    ASSERT_EQ(pooled->size(), 1u);
    ASSERT_EQ(perCpu->size(), size_t(n));

    const double all = busy(pooled->front());
    const double spinning = busy((*perCpu)[position]);
    double others = 0, mean = 0;
    for (size_t i = 0; i < perCpu->size(); ++i) {
        mean += busy((*perCpu)[i]) / n;
        if (i != position)
            others += busy((*perCpu)[i]) / std::max(1.0, n - 1);
    }
    std::printf("processors %g: pooled %.4f, spinner's processor %.4f, others %.4f, 1/n %.4f\n", n,
                all, spinning, others, 1.0 / n);
    // The spinner's processor was busy throughout ...
    EXPECT_GE(spinning, 0.9);
    // ... and pooling counts each processor by its ticks, which are alike
    // over one interval: the pooled figure is the mean of the processors.
    EXPECT_NEAR(all, mean, 0.02);
    EXPECT_GE(all, 0.9 / n);
    if (others < 0.05) {
        EXPECT_NEAR(all, 1.0 / n, 0.3 / n + others);
    }
}

} // namespace
