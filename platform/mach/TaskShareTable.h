// SPDX-License-Identifier: MIT
#pragma once

// Processor shares from cumulative processor counters. Linux keeps no
// decayed per-thread usage the way the accounting interface reports it;
// it keeps a running total of nanoseconds on a processor. The share is
// therefore the growth of that total over the time since the previous
// reading of the same thread (or task), and this table remembers the
// previous readings. It is keyed by pid, tid and start time so that a
// reused identifier starts afresh, and it forgets entries nobody read for
// a minute.
//
// It also remembers when each counter last moved: a waiting thread that
// has not run for more than 20 seconds is idle, and Linux does not say how
// long a thread has been waiting.

#include <cstdint>
#include <mutex>
#include <unordered_map>

class TaskShareTable
{
public:
    struct Key {
        int32_t pid;
        int32_t tid; // 0 for the task as a whole
        uint64_t start;
        bool operator==(const Key &) const = default;
    };

    struct Reading {
        int32_t cpuUsage; // 1000 is one processor kept fully busy
        uint64_t sleepNs; // since the counter last moved
    };

    // Readings closer together than this reuse the last share. Over a few
    // milliseconds the share only says whether the scheduler's last slice
    // fell inside the window (a half-busy thread reads 0 or 1). Half the
    // shortest sampling period the process window offers, so every sampling
    // tick still gets a fresh share, while the sort comparators, which read
    // the share many times in a row, get one steady figure.
    static constexpr uint64_t kMinIntervalNs = 50'000'000;
    static constexpr uint64_t kForgetAfterNs = 60'000'000'000;

    // A reading of `counterNs` (cumulative processor time) at `nowNs` (a
    // monotonic clock). A key seen for the first time answers
    // `firstShare` (the caller's best guess, e.g. the average over the
    // lifetime) and becomes the baseline.
    Reading read(const Key &key, uint64_t counterNs, uint64_t nowNs, double firstShare);

    size_t size() const;

private:
    struct Hash {
        size_t operator()(const Key &k) const
        {
            return std::hash<uint64_t>()((uint64_t(uint32_t(k.pid)) << 32) ^ uint32_t(k.tid)) ^
                   std::hash<uint64_t>()(k.start * 0x9e3779b97f4a7c15ull);
        }
    };
    struct Entry {
        uint64_t baseCounter, baseTime; // the reading the share is measured from
        uint64_t lastCounter, lastMoved;
        uint64_t lastRead;
        int32_t share;
    };
    void forgetOld(uint64_t nowNs);

    mutable std::mutex mutex_;
    std::unordered_map<Key, Entry, Hash> entries_;
    uint64_t lastForget_ = 0;
};
