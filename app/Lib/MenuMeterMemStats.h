// SPDX-License-Identifier: MIT
#pragma once

// The machine's memory: physical memory in total, free and used, the page
// categories, paging and fault counts (with the paging since the previous
// measurement) and the swap areas.

#include "mach/host.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// One memory measurement. Megabytes are of 1048576 bytes.
struct MenuMeterMemStatsResult {
    double total;          // "total": physical memory
    double free;           // "free": strictly free plus reclaimable (free + inactive pages)
    double used;           // "used": total - free, what `free` reports as used
    double active;         // "active"
    double inactive;       // "inactive"
    double wire;           // "wire"
    double freepage;       // "freepage": strictly free pages alone
    int64_t hits;          // "hits"
    int64_t lookups;       // "lookups"
    int64_t faults;        // "faults"
    int64_t cowfaults;     // "cowfaults"
    int64_t pageins;       // "pageins": pages read in from files or swap since boot
    int64_t pageouts;      // "pageouts": pages written to swap since boot
    int64_t deltapageins;  // "deltapageins": since the previous measurement
    int64_t deltapageouts; // "deltapageouts"
    QVariantMap toDictionary() const;
};

// "swappath", "swapcount", "swapcountmax", "swapsize" (MB).
struct MenuMeterSwapStats {
    QString swappath;
    int swapcount, swapcountmax;
    double swapsize;
};

// Where a pager keeps its swap files: the directory and the files' prefix.
struct MenuMeterSwapLocation {
    QString path;
    QString prefix;
};

class MenuMeterMemStats
{
public:
    // nullptr when the host is unknown.
    static std::unique_ptr<MenuMeterMemStats> init(host_t host = mach_host_self());
    ~MenuMeterMemStats();

    std::optional<MenuMeterMemStatsResult> getMemStats();
    std::optional<MenuMeterSwapStats> getSwapStats();

    // The figures of one reading of the page categories.
    static MenuMeterMemStatsResult resultFrom(const vm_statistics &vm, uint64_t pageSize,
                                              uint64_t totalRAM, uint64_t deltaPageins,
                                              uint64_t deltaPageouts);
    // Paging since the previous reading of a 64-bit running count. Such a
    // count does not wrap in the life of a machine, so a decrease means it
    // was reset (a new boot behind a restored session, a replaced source):
    // everything counted since the reset, the current value, is new.
    static uint64_t pagingDelta(uint64_t now, uint64_t previous);
    // The swap location from a process listing ("ps -axww" text) holding a
    // "dynamic_pager -F <path>" command line; nullopt when no line names one.
    static std::optional<MenuMeterSwapLocation> swapLocationFromListing(std::string_view listing);
    // The location a pager uses when none can be found.
    static MenuMeterSwapLocation defaultSwapLocation();

private:
    explicit MenuMeterMemStats(host_t host);

    host_t selfHost = MACH_PORT_NULL;
    uint64_t totalRAM = 0;
    QString swapPath;
    int maxSwapFiles = 0;
    uint64_t lastpageins = 0;
    uint64_t lastpageouts = 0;
};
