// SPDX-License-Identifier: MIT
#include "mach/task_parse.h"

#include <cstring>
#include <limits>

namespace {

// Parses three procfs texts by consuming a view from the front, and writes to the caller's output
// only once the needed fields have matched, so a failed parse leaves it as it was. Decimal fields
// go through parseTakeU64, while a maps line alternates takeHex and takeChar.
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
        // Another digit would push set bits out of the top. Sixteen f digits pass, since v exactly
        // equals the limit before the last one, but a seventeenth fails; leading zeros cost
        // nothing.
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

} // namespace

bool task_parse_statm(std::string_view text, uint64_t *sizePages, uint64_t *residentPages)
{
    std::string_view t = text;
    uint64_t size, resident;
    if (!parseTakeU64(t, &size) || !parseTakeU64(t, &resident))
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
    if (!parseTakeU64(t, &run) || !parseTakeU64(t, &wait))
        return false;
    *runNs = run;
    return true;
}

bool task_parse_maps_line(std::string_view line, task_maps_line *out)
{
    std::string_view t = line;
    task_maps_line m{};
    if (!takeHex(t, &m.start) || !takeChar(t, '-') || !takeHex(t, &m.end) || m.end < m.start)
        return false;
    // The size test keeps the four-byte copy below inside the line.
    if (!takeChar(t, ' ') || t.size() < 4)
        return false;
    std::memcpy(m.perms, t.data(), 4);
    m.perms[4] = 0;
    t.remove_prefix(4);
    // For "00400000-0040b000 r-xp 00002000 08:02" parsing ends with offset 0x2000; what follows is
    // not looked at.
    if (!takeChar(t, ' ') || !takeHex(t, &m.offset))
        return false;
    *out = m;
    return true;
}
