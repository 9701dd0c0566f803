// SPDX-License-Identifier: MIT
#include "process/process_parse.h"

#include <cstring>
#include <limits>

namespace {

// Turns the text of process and cgroup files into numbers and paths by shortening string views
// from the front. Small helpers cut off blanks, lines and digits, and the parsers for stat lines,
// user ids and keyed counters are built on them; pid lists are scanned character by character
// instead. Paths are returned as views into the caller's text, which must outlive them. Nothing is
// kept between calls.
void skipBlanks(std::string_view &t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
}

// A field separator: exactly the blanks between two numbers.
bool takeBlank(std::string_view &t)
{
    if (t.empty() || t.front() != ' ')
        return false;
    skipBlanks(t);
    return true;
}

std::string_view nextLine(std::string_view &t)
{
    // Without a newline, find gives npos: substr then takes all that is left and `t` becomes
    // empty, which ends the callers' loops.
    const size_t eol = t.find('\n');
    const std::string_view line = t.substr(0, eol);
    t = eol == std::string_view::npos ? std::string_view{} : t.substr(eol + 1);
    return line;
}

// The decimal number at the start of `t` into *value; the digits it took,
// 0 when there are none or the number overflows.
size_t leadingDigits(std::string_view t, uint64_t *value)
{
    uint64_t v = 0;
    size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') {
        const uint64_t d = uint64_t(t[n] - '0');
        // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a next digit
        // of 5 still fits, giving 2^64 - 1, while a 6 is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            return 0;
        v = v * 10 + d;
        ++n;
    }
    *value = v;
    return n;
}

} // namespace

bool parseTakeU64(std::string_view &text, uint64_t *out)
{
    // Works on a copy, so a failed parse leaves the caller's view where it was. parseStat relies
    // on this to look at what stopped it.
    std::string_view t = text;
    skipBlanks(t);
    uint64_t v = 0;
    const size_t n = leadingDigits(t, &v);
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

bool parseTakeI64(std::string_view &text, int64_t *out)
{
    std::string_view t = text;
    skipBlanks(t);
    const bool negative = !t.empty() && t.front() == '-';
    if (negative)
        t.remove_prefix(1);
    uint64_t v;
    if (!parseTakeU64(t, &v))
        return false;
    // The negative range reaches one further than the positive one: 9223372036854775808 is
    // accepted only after a minus sign.
    if (negative ? v > uint64_t(std::numeric_limits<int64_t>::max()) + 1
                 : v > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    *out = negative ? int64_t(0 - v) : int64_t(v);
    text = t;
    return true;
}

bool parseStat(std::string_view text, ProcessStat *out)
{
    std::string_view t = text;
    int64_t pid;
    if (!parseTakeI64(t, &pid) || pid < 0 || pid > std::numeric_limits<int32_t>::max())
        return false;
    size_t open = t.find('(');
    // Searched from the end because the name may itself hold a ")": "7 (a) b) S 1" gives the name
    // "a) b" and the state S.
    size_t close = t.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    std::string_view comm = t.substr(open + 1, close - open - 1);
    t.remove_prefix(close + 1);

    ProcessStat s{};
    s.pid = int32_t(pid);
    // comm has 17 bytes, so 16 characters at most are copied and the last byte stays free for the
    // terminating 0.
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
        // The sign picks the parser: "-5" needs the signed one, while 18446744073709551615 would
        // overflow it and is taken unsigned, then stored as -1 with the same bits.
        if (!probe.empty() && probe.front() == '-')
            ok = parseTakeI64(t, &v);
        else if ((ok = parseTakeU64(t, &u)))
            v = int64_t(u);
        if (!ok) {
            // Fields beyond what this kernel prints are simply absent, but
            // a garbled field in the middle ends the parse.
            std::string_view rest = t;
            skipBlanks(rest);
            // Only the end of the text or of the line may stop the fields early; whether enough
            // were read is checked after the loop.
            if (!rest.empty() && rest.front() != '\n')
                return false;
            break;
        }
        f[got++] = v;
    }
    // f[k] is field k + 4 in the kernel's 1-based numbering.
    if (got < 21)
        return false;
    // Field 4, the parent's pid, is f[0], so field 22, the start time, is f[18] and field 24, rss,
    // is f[20].
    auto i32 = [](int64_t v) { return int32_t(v); };
    s.ppid = i32(f[0]);
    s.pgrp = i32(f[1]);
    s.session = i32(f[2]);
    s.tty_nr = i32(f[3]);
    s.tpgid = i32(f[4]);
    s.flags = uint64_t(f[5]);
    // A value above the signed 64-bit range shows up here as negative, so it fails the parse along
    // with a real minus sign.
    if (f[10] < 0 || f[11] < 0 || f[18] < 0 || f[19] < 0)
        return false;
    s.utime = uint64_t(f[10]);
    s.stime = uint64_t(f[11]);
    // Unlike the process's own times, a negative time of its children is taken as 0 and does not
    // fail the parse.
    s.cutime = f[12] > 0 ? uint64_t(f[12]) : 0;
    s.cstime = f[13] > 0 ? uint64_t(f[13]) : 0;
    s.priority = f[14];
    s.nice = f[15];
    s.num_threads = f[16];
    s.starttime = uint64_t(f[18]);
    s.vsize = uint64_t(f[19]);
    s.rss = f[20];
    // These are fields 40 and 41, the last two read. In a shorter line both keep the 0 from the
    // initialisation of `s`.
    if (got >= 38) {
        s.rt_priority = uint32_t(f[36]);
        s.policy = uint32_t(f[37]);
    }
    *out = s;
    return true;
}

bool parseStatusUids(std::string_view text, uint32_t *ruid, uint32_t *euid)
{
    std::string_view t = text;
    while (!t.empty()) {
        std::string_view line = nextLine(t);
        if (line.substr(0, 4) != "Uid:")
            continue;
        line.remove_prefix(4);
        // Tabs separate the four ids: real, effective, saved, filesystem.
        uint64_t r, e;
        if (!parseTakeU64(line, &r) || !parseTakeU64(line, &e))
            return false;
        // Both ids are checked before either is stored, so a failure leaves the caller's values
        // untouched.
        if (r > 0xffffffffu || e > 0xffffffffu)
            return false;
        *ruid = uint32_t(r);
        *euid = uint32_t(e);
        return true;
    }
    return false;
}

CgroupPaths parseCgroup(std::string_view text)
{
    // "<hierarchy id>:<controllers>:<path>" per line.
    CgroupPaths out;
    std::string_view t = text;
    while (!t.empty()) {
        const std::string_view line = nextLine(t);
        if (line.substr(0, 3) == "0::") {
            // The first "0::" line wins, even when its path is empty; hasUnified is what tells
            // that case from having no such line.
            if (!out.hasUnified)
                out.unified = line.substr(3);
            out.hasUnified = true;
            continue;
        }
        const size_t colon = line.find(':');
        constexpr std::string_view kNamed = "name=systemd:";
        // For "1:name=systemd:/a" colon is 1, the name is matched from index 2, and the path "/a"
        // is what follows it.
        if (colon != std::string_view::npos && colon > 0 && out.systemd.empty() &&
            line.substr(colon + 1, kNamed.size()) == kNamed)
            out.systemd = line.substr(colon + 1 + kNamed.size());
    }
    return out;
}

std::string_view parseUnifiedMount(std::string_view mounts)
{
    std::string_view t = mounts;
    while (!t.empty()) {
        std::string_view line = nextLine(t);
        std::string_view words[3];
        int n = 0;
        while (n < 3 && !line.empty()) {
            const size_t blank = line.find(' ');
            words[n++] = line.substr(0, blank);
            line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
        }
        // The type is the third word: "cgroup2 /sys/fs/cgroup cgroup2 rw" gives "/sys/fs/cgroup".
        // The first word is only the source and decides nothing.
        if (n == 3 && words[2] == "cgroup2")
            return words[1];
    }
    return {};
}

void parsePidList(std::string_view text, std::vector<int32_t> *out)
{
    int64_t value = 0;
    bool inNumber = false;
    // Any character that is not a digit ends a number. Once value passes the largest pid it stops
    // growing, so it cannot overflow however many digits follow.
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // A number too large for a pid is no pid: it is dropped whole.
            value = value > std::numeric_limits<int32_t>::max() ? value : value * 10 + (c - '0');
            inNumber = true;
        } else if (inNumber) {
            if (value > 0 && value <= std::numeric_limits<int32_t>::max())
                out->push_back(int32_t(value));
            value = 0;
            inNumber = false;
        }
    }
    // A text that ends in a digit has no separator to close its last number, so it is added here.
    if (inNumber && value > 0 && value <= std::numeric_limits<int32_t>::max())
        out->push_back(int32_t(value));
}

bool parseKeyedU64(std::string_view text, std::string_view key, uint64_t *out)
{
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        // The blank after the key is required, so the key "usage" does not match a "usage_usec"
        // line.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            (line[key.size()] != ' ' && line[key.size()] != '\t'))
            continue;
        line.remove_prefix(key.size());
        // A unit may follow ("kB"); the number alone is taken.
        skipBlanks(line);
        uint64_t v = 0;
        // The first line with the key decides: without a number there, later lines are not tried.
        if (leadingDigits(line, &v) == 0)
            return false;
        *out = v;
        return true;
    }
    return false;
}
