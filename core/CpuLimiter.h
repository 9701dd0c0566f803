// SPDX-License-Identifier: MIT
#pragma once

#include "core/FreezeLedger.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class ProcessTree;

#include <cstdint>
#include <memory>
#include <vector>

// Holds applications to a share of one core. Where the application's own
// scope lets us write its cpu.max the kernel does it; else its family (the
// processes Stop would freeze) is stopped and continued once a period.
// Every process of a family held by signals is in the freeze ledger for as
// long as the limit lasts, written before its first stop, so that whoever
// comes after a crash in the middle of a period resumes it.
//
// Main thread only: the period runs on one timer, woken only at the moments
// a family is to stop or the period to start again.
class CpuLimiter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 200;
    // How often a family held by signals is walked again for new children.
    static constexpr int kRewalkMs = 2000;

    enum class Method { None, Cgroup, Signals };

    static CpuLimiter &shared();
    ~CpuLimiter() override;

    // Holds the application `pid` to `percent` (1..99) of one core; a held
    // one takes the new share. None when it cannot be held (gone, or
    // protected: the log says why).
    Method limit(int32_t pid, int percent);
    // Lifts the limit: the whole family runs again at once.
    void release(int32_t pid);
    void releaseAll();
    Method methodFor(int32_t pid) const;
    QList<int32_t> held() const;

    // The nanoseconds between the last release's call and its last
    // SIGCONT, for the figures.
    int64_t lastReleaseNs() const { return lastReleaseNs_; }

private:
    struct Member {
        int32_t pid = 0;
        uint64_t start = 0;
        int pidfd = -1;
    };
    struct Held {
        int32_t root = 0;
        uint64_t rootStart = 0;
        int percent = 0;
        QString scope;               // Cgroup
        FreezeEntry scopeEntry;      // Cgroup: its ledger entry, cpu.max before
        std::vector<Member> members; // Signals: the root first
        bool stopped = false;
        int64_t walkedNs = 0;
        // Signals: kept from walk to walk, so that a walk reads the family
        // again and does not open /proc afresh.
        std::shared_ptr<ProcessTree> tree;
    };

    // Writes the share to h.scope's cpu.max, recorded first; true when held.
    bool limitScope(Held &h);
    void walk(Held &h);
    void send(Held &h, int sig);
    void drop(Held &h);
    void tick();
    void schedule();

    std::vector<Held> held_;
    QTimer timer_;
    QElapsedTimer clock_;
    int64_t periodStartNs_ = 0;
    int64_t lastReleaseNs_ = 0;
};
