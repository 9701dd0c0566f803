// SPDX-License-Identifier: MIT
#include "Lib/MenuMeterMemStats.h"

#include "mach/host_swap.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Turns the kernel's memory counters into the megabyte figures and paging deltas that callers
// display. init() refuses an unknown host, stores the physical size and takes a first reading.
// After that getMemStats() reads the counters, compares them with the totals kept from the
// previous reading and passes everything to the stateless resultFrom(). getSwapStats() works
// separately, keeping the last known folder and the highest area count between calls. The listing
// parser and the default location use no object state.
constexpr double kMegabyte = 1048576.0;

// Saturates instead of wrapping: a count above the int64_t maximum becomes that maximum, never a
// negative number.
int64_t toSigned(uint64_t v)
{
    return v > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                             : int64_t(v);
}

// The folder part of a path the way the path tools of the pager's system
// cut it: "/private/var/vm/swapfile" -> "/private/var/vm", "/swapfile" -> "/".
void splitLastComponent(QString path, QString *dir, QString *last)
{
    // Trailing slashes go first, so "/var/vm/" splits into "/var" and "vm". The size check keeps a
    // lone "/" intact, which gives "/" and an empty last part.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // Without a slash the index is -1: mid(0) then takes the whole text as the last part, and the
    // folder falls back to "/".
    const qsizetype slash = path.lastIndexOf(u'/');
    *last = path.mid(slash + 1);
    *dir = slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QVariantMap MenuMeterMemStatsResult::toDictionary() const
{
    // The casts fix the stored type as qlonglong, whichever integer type int64_t is on the
    // platform.
    return {
        {QStringLiteral("total"), total},
        {QStringLiteral("free"), free},
        {QStringLiteral("used"), used},
        {QStringLiteral("active"), active},
        {QStringLiteral("inactive"), inactive},
        {QStringLiteral("wire"), wire},
        {QStringLiteral("freepage"), freepage},
        {QStringLiteral("hits"), qlonglong(hits)},
        {QStringLiteral("lookups"), qlonglong(lookups)},
        {QStringLiteral("faults"), qlonglong(faults)},
        {QStringLiteral("cowfaults"), qlonglong(cowfaults)},
        {QStringLiteral("pageins"), qlonglong(pageins)},
        {QStringLiteral("pageouts"), qlonglong(pageouts)},
        {QStringLiteral("deltapageins"), qlonglong(deltapageins)},
        {QStringLiteral("deltapageouts"), qlonglong(deltapageouts)},
    };
}

MenuMeterMemStats::MenuMeterMemStats(host_t host) : selfHost(host) {}

MenuMeterMemStats::~MenuMeterMemStats() = default;

std::unique_ptr<MenuMeterMemStats> MenuMeterMemStats::init(host_t host)
{
    if (host_proc_root(host).empty())
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<MenuMeterMemStats> self(new MenuMeterMemStats(host));
    host_basic_info basic{};
    mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
    // Without the physical size the figures still come, with a total of 0
    // and nothing counted as used.
    if (host_info(host, HOST_BASIC_INFO, &basic, &count) == KERN_SUCCESS)
        self->totalRAM = basic.memory_size;
    // Sets the paging baseline, so the first measurement a caller sees
    // reports the paging since creation.
    self->getMemStats();
    return self;
}

// A count going from 100 to 150 gives 50; one going from 100 to 30 was reset and gives 30.
uint64_t MenuMeterMemStats::pagingDelta(uint64_t now, uint64_t previous)
{
    return now >= previous ? now - previous : now;
}

MenuMeterMemStatsResult MenuMeterMemStats::resultFrom(const vm_statistics &vm, uint64_t pageSize,
                                                      uint64_t totalRAM, uint64_t deltaPageins,
                                                      uint64_t deltaPageouts)
{
    // Inactive pages count as free: free + used = total.
    const uint64_t freeBytes = (vm.free_count + vm.inactive_count) * pageSize;
    // The subtraction is unsigned, so it is guarded: with a total of 0, or more free bytes than
    // the total, used is 0 rather than a huge number. With 4096-byte pages, 1000 free and 536
    // inactive make 6 MB free; of 16 MB, 10 are used.
    const uint64_t usedBytes = totalRAM > freeBytes ? totalRAM - freeBytes : 0;
    MenuMeterMemStatsResult r{};
    r.total = double(totalRAM) / kMegabyte;
    r.free = double(freeBytes) / kMegabyte;
    r.used = double(usedBytes) / kMegabyte;
    r.active = double(vm.active_count * pageSize) / kMegabyte;
    r.inactive = double(vm.inactive_count * pageSize) / kMegabyte;
    r.wire = double(vm.wire_count * pageSize) / kMegabyte;
    r.freepage = double(vm.free_count * pageSize) / kMegabyte;
    r.hits = toSigned(vm.hits);
    r.lookups = toSigned(vm.lookups);
    r.faults = toSigned(vm.faults);
    r.cowfaults = toSigned(vm.cow_faults);
    r.pageins = toSigned(vm.pageins);
    r.pageouts = toSigned(vm.pageouts);
    r.deltapageins = toSigned(deltaPageins);
    r.deltapageouts = toSigned(deltaPageouts);
    return r;
}

std::optional<MenuMeterMemStatsResult> MenuMeterMemStats::getMemStats()
{
    vm_statistics vm{};
    mach_msg_type_number_t count = HOST_VM_INFO_COUNT;
    if (host_statistics(selfHost, HOST_VM_INFO, &vm, &count) != KERN_SUCCESS)
        return std::nullopt;
    vm_size_t pageSize = 0;
    if (host_page_size(selfHost, &pageSize) != KERN_SUCCESS)
        return std::nullopt;
    // Both host calls have succeeded by now. A failed reading returns earlier and leaves the
    // baseline alone, so the next delta also covers the gap. Each successful call moves the
    // baseline, so two callers sharing one object split the paging between them.
    const uint64_t deltaIn = pagingDelta(vm.pageins, lastpageins);
    const uint64_t deltaOut = pagingDelta(vm.pageouts, lastpageouts);
    lastpageins = vm.pageins;
    lastpageouts = vm.pageouts;
    return resultFrom(vm, pageSize, totalRAM, deltaIn, deltaOut);
}

std::optional<MenuMeterSwapStats> MenuMeterMemStats::getSwapStats()
{
    // The kernel lists every swap area, file or partition, so there is no
    // pager to ask and no folder to search.
    std::vector<host_swap_entry> areas;
    if (host_swap_info(selfHost, &areas) != KERN_SUCCESS)
        return std::nullopt;
    uint64_t bytes = 0;
    for (const host_swap_entry &a : areas)
        bytes += a.size_bytes;
    // Only the first area names the folder. With no areas the previous folder stays, and it is
    // empty until one has been seen.
    if (!areas.empty()) {
        QString dir, last;
        splitLastComponent(QString::fromUtf8(areas.front().path.c_str()), &dir, &last);
        swapPath = dir;
    }
    const int count = int(std::min<size_t>(areas.size(), size_t(std::numeric_limits<int>::max())));
    // The peak covers only the calls made on this object: 3 areas, then 1, reports a count of 1
    // and a maximum of 3.
    maxSwapFiles = std::max(maxSwapFiles, count);
    return MenuMeterSwapStats{swapPath, count, maxSwapFiles, double(bytes) / kMegabyte};
}

std::optional<MenuMeterSwapLocation>
MenuMeterMemStats::swapLocationFromListing(std::string_view listing)
{
    while (!listing.empty()) {
        const size_t nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        // Without a newline the rest of the listing is the last line, and removing all of it ends
        // the loop.
        listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);

        // Words at every single blank: consecutive blanks give empty words,
        // which keeps the blanks of a path that contains them.
        std::vector<std::string_view> words;
        size_t start = 0;
        for (;;) {
            const size_t blank = line.find(' ', start);
            words.push_back(
                line.substr(start, blank == std::string_view::npos ? line.npos : blank - start));
            if (blank == std::string_view::npos)
                break;
            start = blank + 1;
        }
        const auto pager = std::find(words.begin(), words.end(), "dynamic_pager");
        const auto option = std::find(words.begin(), words.end(), "-F");
        if (pager == words.end() || option == words.end())
            continue;

        std::string path;
        bool begun = false;
        // Words before the first one starting with "/" are skipped. Later words are joined again
        // with single blanks until one starts with "-": "-F /My  Disk/swapfile -x" gives "/My
        // Disk/swapfile", the empty word restoring the second blank.
        for (auto w = option + 1; w != words.end(); ++w) {
            if (!begun) {
                if (!w->empty() && w->front() == '/') {
                    path.assign(*w);
                    begun = true;
                }
                continue;
            }
            if (!w->empty() && w->front() == '-')
                break;
            path += ' ';
            path += *w;
        }
        // An option without an absolute path does not end the search; a later line may still
        // match.
        if (!begun)
            continue;
        MenuMeterSwapLocation location;
        splitLastComponent(QString::fromUtf8(path.data(), qsizetype(path.size())), &location.path,
                           &location.prefix);
        return location;
    }
    return std::nullopt;
}

MenuMeterSwapLocation MenuMeterMemStats::defaultSwapLocation()
{
    // This folder ends in a slash, while one cut from a listing does not, unless it is the root.
    return {QStringLiteral("/var/vm/"), QStringLiteral("swapfile")};
}
