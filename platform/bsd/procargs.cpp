// SPDX-License-Identifier: MIT
#include "bsd/procargs.h"

#include <cstring>

namespace {

// Builds the argument area by appending to the caller's buffer through a Writer, whose count n is
// both the write position and the final answer. Each append is cut to the room left, so n never
// passes cap and `cap - n` cannot wrap; what does not fit is dropped without an error.
struct Writer {
    char *out;
    size_t cap;
    size_t n = 0;
    void put(std::string_view s)
    {
        size_t k = s.size() < cap - n ? s.size() : cap - n;
        std::memcpy(out + n, s.data(), k);
        n += k;
    }
    void zero()
    {
        if (n < cap)
            out[n++] = 0;
    }
    // A list of 0-terminated strings, the last one terminated if it is not.
    void strings(std::string_view s)
    {
        put(s);
        if (!s.empty() && s.back() != 0)
            zero();
    }
};

} // namespace

size_t procargs_synthesise(std::string_view exePath, std::string_view cmdline,
                           std::string_view environ, char *out, size_t cap)
{
    constexpr std::string_view deleted = " (deleted)";
    // The comparison is strict, so a path that is nothing but the suffix is kept.
    if (exePath.size() > deleted.size() &&
        exePath.substr(exePath.size() - deleted.size()) == deleted)
        exePath.remove_suffix(deleted.size());
    Writer w{out, cap};
    w.put(exePath);
    w.zero();
    // "/bin/sh" and its 0 byte fill 8 and need no padding; "/bin/cat" reaches 9 and is padded to
    // 16. Without the cap test a full buffer of, say, 13 bytes would loop forever, as zero() then
    // adds nothing.
    while (w.n % 8 != 0 && w.n < cap)
        w.zero();
    w.strings(cmdline);
    w.strings(environ);
    return w.n;
}
