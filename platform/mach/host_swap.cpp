// SPDX-License-Identifier: MIT
#include "mach/host_swap.h"

#include "mach/host_files.h"
#include "mach/host_parse.h"

namespace {

// The kernel writes blanks, tabs, newlines and backslashes in a path as
// three-digit octal escapes so the columns stay apart.
std::string unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound i + 3 < s.size() keeps the digit reads inside the view, and a first digit of
        // at most 3 caps the value at 255, one byte. A backslash that fails the test is copied as
        // it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

} // namespace

bool host_parse_proc_swaps(std::string_view text, std::vector<host_swap_entry> *out)
{
    out->clear();
    size_t nl = text.find('\n');
    std::string_view heading = text.substr(0, nl);
    if (heading.substr(0, 8) != "Filename")
        return false;
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    while (!text.empty()) {
        nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        std::string_view path = host_parse_next_word(line);
        std::string_view type = host_parse_next_word(line);
        uint64_t sizeKb = 0, usedKb = 0;
        // The tests run left to right, so the size is taken before the used figure; later columns
        // are ignored.
        if (path.empty() || type.empty() || !host_parse_u64(host_parse_next_word(line), &sizeKb) ||
            !host_parse_u64(host_parse_next_word(line), &usedKb))
            continue;
        out->push_back({unescape(path), std::string(type), sizeKb * 1024, usedKb * 1024});
    }
    return true;
}

kern_return_t host_swap_info(host_t host, std::vector<host_swap_entry> *out)
{
    if (!out)
        return KERN_INVALID_ARGUMENT;
    std::string_view text;
    // The view lasts only until this thread reads the file again, so the entries hold copies. On
    // failure, an empty procfs root tells an unknown host from an unreadable file.
    if (!host_read_file(host, HostFile::Swaps, &text))
        return host_proc_root(host).empty() ? KERN_INVALID_HOST : KERN_FAILURE;
    return host_parse_proc_swaps(text, out) ? KERN_SUCCESS : KERN_FAILURE;
}
