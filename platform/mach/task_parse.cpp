// SPDX-License-Identifier: MIT
#include "mach/task_parse.h"

#include <cstring>
#include <limits>

namespace {

void skipBlanks(std::string_view &t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
}

bool takeHex(std::string_view &t, uint64_t *out)
{
    uint64_t v = 0;
    size_t n = 0;
    while (n < t.size()) {
        char c = t[n];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (v > (std::numeric_limits<uint64_t>::max() >> 4))
            return false;
        v = (v << 4) | uint64_t(d);
        ++n;
    }
    if (n == 0)
        return false;
    t.remove_prefix(n);
    *out = v;
    return true;
}

bool takeChar(std::string_view &t, char c)
{
    if (t.empty() || t.front() != c)
        return false;
    t.remove_prefix(1);
    return true;
}

// A field separator: exactly the blanks between two numbers.
bool takeBlank(std::string_view &t)
{
    if (t.empty() || t.front() != ' ')
        return false;
    skipBlanks(t);
    return true;
}

} // namespace

bool task_parse_take_u64(std::string_view &text, uint64_t *out)
{
    std::string_view t = text;
    skipBlanks(t);
    uint64_t v = 0;
    size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') {
        uint64_t d = uint64_t(t[n] - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            return false;
        v = v * 10 + d;
        ++n;
    }
    if (n == 0)
        return false;
    // "12x" is not a number followed by garbage we could ignore.
    if (n < t.size() && t[n] != ' ' && t[n] != '\t' && t[n] != '\n')
        return false;
    t.remove_prefix(n);
    text = t;
    *out = v;
    return true;
}

bool task_parse_take_i64(std::string_view &text, int64_t *out)
{
    std::string_view t = text;
    skipBlanks(t);
    bool negative = takeChar(t, '-');
    uint64_t v;
    if (!task_parse_take_u64(t, &v))
        return false;
    if (negative ? v > uint64_t(std::numeric_limits<int64_t>::max()) + 1
                 : v > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    *out = negative ? int64_t(0 - v) : int64_t(v);
    text = t;
    return true;
}

bool task_parse_stat(std::string_view text, task_stat_line *out)
{
    std::string_view t = text;
    int64_t pid;
    if (!task_parse_take_i64(t, &pid) || pid < 0 || pid > std::numeric_limits<int32_t>::max())
        return false;
    size_t open = t.find('(');
    size_t close = t.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    std::string_view comm = t.substr(open + 1, close - open - 1);
    t.remove_prefix(close + 1);

    task_stat_line s{};
    s.pid = int32_t(pid);
    size_t n = comm.size() < 16 ? comm.size() : 16;
    std::memcpy(s.comm, comm.data(), n);
    s.comm[n] = 0;

    if (!takeBlank(t) || t.empty())
        return false;
    s.state = t.front();
    t.remove_prefix(1);
    if (t.empty() || t.front() != ' ')
        return false;

    // Fields 4 to 41 after the state; the first 21 (up to rss) must be there.
    int64_t f[38];
    int got = 0;
    while (got < 38) {
        // Unsigned fields (rsslim is often 2^64 - 1) keep their bits; the
        // signed ones (priority, nice) carry a minus sign.
        int64_t v;
        uint64_t u;
        std::string_view probe = t;
        skipBlanks(probe);
        bool ok;
        if (!probe.empty() && probe.front() == '-')
            ok = task_parse_take_i64(t, &v);
        else if ((ok = task_parse_take_u64(t, &u)))
            v = int64_t(u);
        if (!ok) {
            // Fields beyond what this kernel prints are simply absent, but
            // a garbled field in the middle ends the parse.
            std::string_view rest = t;
            skipBlanks(rest);
            if (!rest.empty() && rest.front() != '\n')
                return false;
            break;
        }
        f[got++] = v;
    }
    // f[k] is field k + 4 in the kernel's 1-based numbering.
    if (got < 21)
        return false;
    auto i32 = [](int64_t v) { return int32_t(v); };
    s.ppid = i32(f[0]);
    s.pgrp = i32(f[1]);
    s.session = i32(f[2]);
    s.tty_nr = i32(f[3]);
    s.tpgid = i32(f[4]);
    if (f[10] < 0 || f[11] < 0 || f[18] < 0 || f[19] < 0)
        return false;
    s.utime = uint64_t(f[10]);
    s.stime = uint64_t(f[11]);
    s.priority = f[14];
    s.nice = f[15];
    s.num_threads = f[16];
    s.starttime = uint64_t(f[18]);
    s.vsize = uint64_t(f[19]);
    s.rss = f[20];
    if (got >= 38) {
        s.rt_priority = uint32_t(f[36]);
        s.policy = uint32_t(f[37]);
    }
    *out = s;
    return true;
}

bool task_parse_statm(std::string_view text, uint64_t *sizePages, uint64_t *residentPages)
{
    std::string_view t = text;
    uint64_t size, resident;
    if (!task_parse_take_u64(t, &size) || !task_parse_take_u64(t, &resident))
        return false;
    *sizePages = size;
    *residentPages = resident;
    return true;
}

bool task_parse_schedstat(std::string_view text, uint64_t *runNs)
{
    std::string_view t = text;
    uint64_t run, wait;
    // Two numbers at least, so that a file cut inside the first one is not
    // taken for a small figure.
    if (!task_parse_take_u64(t, &run) || !task_parse_take_u64(t, &wait))
        return false;
    *runNs = run;
    return true;
}

bool task_parse_status_uids(std::string_view text, uint32_t *ruid, uint32_t *euid)
{
    std::string_view t = text;
    while (!t.empty()) {
        size_t eol = t.find('\n');
        std::string_view line = t.substr(0, eol);
        t = eol == std::string_view::npos ? std::string_view{} : t.substr(eol + 1);
        if (line.substr(0, 4) != "Uid:")
            continue;
        line.remove_prefix(4);
        // Tabs separate the four ids: real, effective, saved, filesystem.
        uint64_t r, e;
        if (!task_parse_take_u64(line, &r) || !task_parse_take_u64(line, &e))
            return false;
        if (r > 0xffffffffu || e > 0xffffffffu)
            return false;
        *ruid = uint32_t(r);
        *euid = uint32_t(e);
        return true;
    }
    return false;
}

bool task_parse_maps_line(std::string_view line, task_maps_line *out)
{
    std::string_view t = line;
    task_maps_line m{};
    if (!takeHex(t, &m.start) || !takeChar(t, '-') || !takeHex(t, &m.end) || m.end < m.start)
        return false;
    if (!takeChar(t, ' ') || t.size() < 4)
        return false;
    std::memcpy(m.perms, t.data(), 4);
    m.perms[4] = 0;
    t.remove_prefix(4);
    if (!takeChar(t, ' ') || !takeHex(t, &m.offset))
        return false;
    *out = m;
    return true;
}
