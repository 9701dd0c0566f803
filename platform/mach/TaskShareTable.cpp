// SPDX-License-Identifier: MIT
#include "mach/TaskShareTable.h"

#include <cmath>
#include <limits>

namespace {

int32_t scaled(double share)
{
    if (!(share > 0.0))
        return 0;
    double v = std::round(share * 1000.0);
    return v > double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                           : int32_t(v);
}

} // namespace

TaskShareTable::Reading TaskShareTable::read(const Key &key, uint64_t counterNs, uint64_t nowNs,
                                             double firstShare)
{
    std::lock_guard<std::mutex> lock(mutex_);
    forgetOld(nowNs);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        Entry e{counterNs, nowNs, counterNs, nowNs, nowNs, scaled(firstShare)};
        entries_.emplace(key, e);
        return {e.share, 0};
    }
    Entry &e = it->second;
    e.lastRead = nowNs;
    if (counterNs != e.lastCounter) {
        e.lastCounter = counterNs;
        e.lastMoved = nowNs;
    }
    if (counterNs < e.baseCounter || nowNs < e.baseTime) {
        // A counter never runs backwards for the same thread; start over
        // rather than answer a negative or wrapped share.
        e.baseCounter = counterNs;
        e.baseTime = nowNs;
        e.share = 0;
    } else if (nowNs - e.baseTime >= kMinIntervalNs) {
        e.share = scaled(double(counterNs - e.baseCounter) / double(nowNs - e.baseTime));
        e.baseCounter = counterNs;
        e.baseTime = nowNs;
    }
    return {e.share, nowNs >= e.lastMoved ? nowNs - e.lastMoved : 0};
}

size_t TaskShareTable::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

void TaskShareTable::forgetOld(uint64_t nowNs)
{
    // Sweeping is linear in the table, so it runs at most every few
    // seconds, not at every reading.
    if (nowNs - lastForget_ < kForgetAfterNs / 8 && nowNs >= lastForget_)
        return;
    lastForget_ = nowNs;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (nowNs > it->second.lastRead && nowNs - it->second.lastRead > kForgetAfterNs)
            it = entries_.erase(it);
        else
            ++it;
    }
}
