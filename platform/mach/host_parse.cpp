// SPDX-License-Identifier: MIT
#include "mach/host_parse.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isSpace(char c)
{
    return isBlank(c) || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes the next line off `text` (without its '\n').
std::string_view nextLine(std::string_view &text)
{
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    return line;
}

bool wordToU64(std::string_view word, uint64_t *out)
{
    if (word.empty())
        return false;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
    return ec == std::errc() && p == word.data() + word.size();
}

// "Key:   value kB" -> value in bytes (kB scaled), for the meminfo shape.
bool keyedValue(std::string_view line, std::string_view *key, uint64_t *bytes)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    *key = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    uint64_t v = 0;
    if (!wordToU64(host_parse_next_word(rest), &v))
        return false;
    std::string_view unit = host_parse_next_word(rest);
    if (unit == "kB")
        v *= 1024;
    else if (!unit.empty())
        return false;
    *bytes = v;
    return true;
}

} // namespace

natural_t host_parse_proc_stat_cpus(std::string_view text, host_cpu_sample *out, natural_t capacity)
{
    natural_t n = 0;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        std::string_view name = host_parse_next_word(line);
        if (name.size() < 4 || name.substr(0, 3) != "cpu")
            continue;
        uint64_t index = 0;
        if (!wordToU64(name.substr(3), &index) || index > UINT32_MAX)
            continue;
        // user nice system idle iowait irq softirq steal (guest and
        // guest_nice are already inside user and nice).
        uint64_t f[8] = {};
        int fields = 0;
        bool bad = false;
        while (fields < 8) {
            std::string_view w = host_parse_next_word(line);
            if (w.empty())
                break;
            if (!wordToU64(w, &f[fields])) {
                bad = true;
                break;
            }
            ++fields;
        }
        if (bad || fields < 4)
            continue;
        if (out && n < capacity) {
            host_cpu_sample &s = out[n];
            s.cpu = static_cast<natural_t>(index);
            // The counters wrap at 2^32 like the interface's: truncation
            // keeps the low bits, and differences stay right modulo 2^32.
            s.ticks.cpu_ticks[CPU_STATE_USER] = static_cast<natural_t>(f[0]);
            s.ticks.cpu_ticks[CPU_STATE_NICE] = static_cast<natural_t>(f[1]);
            s.ticks.cpu_ticks[CPU_STATE_SYSTEM] = static_cast<natural_t>(f[2] + f[5] + f[6] + f[7]);
            s.ticks.cpu_ticks[CPU_STATE_IDLE] = static_cast<natural_t>(f[3] + f[4]);
        }
        ++n;
    }
    return n;
}

bool host_parse_loadavg(std::string_view text, host_loadavg *out)
{
    std::string_view line = nextLine(text);
    for (int i = 0; i < 3; ++i) {
        std::string_view w = host_parse_next_word(line);
        double v = 0;
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (w.empty() || ec != std::errc() || p != w.data() + w.size() || !(v >= 0) || v > 2e6)
            return false;
        out->avenrun[i] = static_cast<integer_t>(std::lround(v * LOAD_SCALE));
    }
    std::string_view rt = host_parse_next_word(line);
    size_t slash = rt.find('/');
    uint64_t running = 0, threads = 0;
    if (slash == std::string_view::npos || !wordToU64(rt.substr(0, slash), &running) ||
        !wordToU64(rt.substr(slash + 1), &threads) || threads > INT32_MAX || running > threads)
        return false;
    out->running = static_cast<integer_t>(running);
    out->threads = static_cast<integer_t>(threads);
    return true;
}

bool host_parse_meminfo(std::string_view text, host_meminfo *out)
{
    *out = {};
    struct Field {
        std::string_view key;
        uint64_t host_meminfo::*value;
        bool host_meminfo::*seen;
    };
    static constexpr Field fields[] = {
        {"MemTotal", &host_meminfo::total, &host_meminfo::has_total},
        {"MemFree", &host_meminfo::free, &host_meminfo::has_free},
        {"MemAvailable", &host_meminfo::available, &host_meminfo::has_available},
        {"Active", &host_meminfo::active, nullptr},
        {"Inactive", &host_meminfo::inactive, nullptr},
        {"Unevictable", &host_meminfo::unevictable, nullptr},
        {"KernelStack", &host_meminfo::kernel_stack, nullptr},
        {"PageTables", &host_meminfo::page_tables, nullptr},
        {"SUnreclaim", &host_meminfo::sunreclaim, nullptr},
        {"SwapTotal", &host_meminfo::swap_total, nullptr},
        {"SwapFree", &host_meminfo::swap_free, nullptr},
    };
    constexpr unsigned all = (1u << std::size(fields)) - 1;
    // The file has some fifty lines and the figures used come in its first
    // half; stop once each has been seen.
    unsigned seen = 0;
    while (!text.empty() && seen != all) {
        std::string_view key;
        uint64_t v = 0;
        if (!keyedValue(nextLine(text), &key, &v))
            continue;
        for (unsigned i = 0; i < std::size(fields); ++i) {
            if (key != fields[i].key)
                continue;
            out->*fields[i].value = v;
            if (fields[i].seen)
                out->*fields[i].seen = true;
            seen |= 1u << i;
            break;
        }
    }
    return out->has_total && out->has_free;
}

bool host_parse_vmstat(std::string_view text, host_vmstat *out)
{
    *out = {};
    bool any = false, in = false, outSeen = false;
    uint64_t activateAnon = 0, activateFile = 0, activateOld = 0;
    bool split = false, activateSeen = false;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        std::string_view key = host_parse_next_word(line);
        uint64_t v = 0;
        if (!wordToU64(host_parse_next_word(line), &v))
            continue;
        any = true;
        if (key == "pswpin") {
            out->pswpin = v;
            in = true;
        } else if (key == "pswpout") {
            out->pswpout = v;
            outSeen = true;
        } else if (key == "pgfault") {
            out->pgfault = v;
        } else if (key == "pgmajfault") {
            out->pgmajfault = v;
            // The kernel prints the working-set and swap counters before the
            // fault counters; nothing after this line is wanted.
            if (in && outSeen && (split || activateSeen))
                break;
        } else if (key == "workingset_activate") {
            activateOld = v;
            activateSeen = true;
        } else if (key == "workingset_activate_anon") {
            activateAnon = v;
            split = true;
        } else if (key == "workingset_activate_file") {
            activateFile = v;
            split = true;
        }
    }
    out->workingset_activate = split ? activateAnon + activateFile : activateOld;
    out->has_pswp = in && outSeen;
    return any;
}

vm_statistics host_vm_statistics_from(const host_meminfo &mem, const host_vmstat &vm,
                                      uint64_t pageSize)
{
    vm_statistics s{};
    if (pageSize == 0)
        return s;
    // Kernels before 3.14 have no MemAvailable; free plus inactive was the
    // usual estimate of reclaimable memory then.
    uint64_t available = mem.has_available ? mem.available : mem.free + mem.inactive;
    if (available > mem.total)
        available = mem.total;
    // MemAvailable subtracts the kernel's reserves, so on a machine with
    // few caches it can fall below MemFree; the free pages are capped so
    // that free + inactive still equals what is available.
    uint64_t freeBytes = mem.free < available ? mem.free : available;
    s.free_count = freeBytes / pageSize;
    s.inactive_count = available / pageSize - s.free_count;
    s.active_count = mem.active / pageSize;
    s.wire_count =
        (mem.unevictable + mem.kernel_stack + mem.page_tables + mem.sunreclaim) / pageSize;
    s.zero_fill_count = 0;
    s.reactivations = vm.workingset_activate;
    // Page-ins are the pages brought in from backing store when a process
    // touches them: the major faults, which cover file-backed pages
    // (programs, libraries, mapped files) and swap-ins alike, one page
    // each, so a machine without swap still shows its paging. pswpin alone
    // counts only the swap part and never moves without swap; pgpgin is in
    // kilobytes and counts every block read (read(2), metadata), not pages
    // paged in. Page-outs are the pages written to swap: a dirty file page
    // is written back, not paged out, and clean ones are simply dropped.
    s.pageins = vm.pgmajfault;
    s.pageouts = vm.pswpout;
    s.faults = vm.pgfault;
    s.cow_faults = 0;
    s.lookups = vm.pgfault;
    s.hits = vm.pgfault >= vm.pgmajfault ? vm.pgfault - vm.pgmajfault : 0;
    return s;
}

int host_parse_cpu_list_count(std::string_view text)
{
    text = trim(text);
    if (text.empty())
        return -1;
    int count = 0;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view range = text.substr(0, comma);
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        size_t dash = range.find('-');
        uint64_t lo = 0, hi = 0;
        if (dash == std::string_view::npos) {
            if (!wordToU64(range, &lo))
                return -1;
            hi = lo;
        } else if (!wordToU64(range.substr(0, dash), &lo) ||
                   !wordToU64(range.substr(dash + 1), &hi)) {
            return -1;
        }
        if (hi < lo || hi - lo > 65535 || count + (hi - lo + 1) > 1 << 20)
            return -1;
        count += static_cast<int>(hi - lo + 1);
    }
    return count;
}

std::string_view host_cpuinfo_field(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (trim(line.substr(0, colon)) == key)
            return trim(line.substr(colon + 1));
    }
    return {};
}

uint64_t host_parse_cpuinfo_hz(std::string_view text)
{
    std::string_view v = host_cpuinfo_field(text, "cpu MHz");
    double mhz = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), mhz);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !(mhz > 0) || mhz > 1e7)
        return 0;
    return static_cast<uint64_t>(std::llround(mhz * 1e6));
}

bool host_parse_u64(std::string_view text, uint64_t *out)
{
    return wordToU64(trim(text), out);
}

bool host_parse_i64(std::string_view text, int64_t *out)
{
    text = trim(text);
    if (text.empty())
        return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && p == text.data() + text.size();
}

std::string_view host_parse_next_word(std::string_view &line)
{
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}
