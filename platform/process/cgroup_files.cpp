// SPDX-License-Identifier: MIT
#include "process/cgroup_files.h"

#include "process/ProcRoot.h"
#include "process/process_parse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {
// Reads and writes the control files of a cgroup folder, and finds where the hierarchy is mounted.
// Readings share one path: the file's text is fetched through a single reader rooted at "/", kept
// for the life of the program, and the value is then picked out of that text. Settings go the
// other way, each in one write that is repeated only when a signal interrupts it.
std::string readWhole(const std::string &path)
{
    static const ProcRoot anywhere("/");
    std::string out;
    // Relative to "/": every path here is absolute.
    anywhere.read(path.size() > 1 && path[0] == '/' ? path.substr(1) : path, 1 << 20, &out);
    return out;
}
} // namespace

std::string cgroupUnifiedRoot(const std::string &mountsFile)
{
    // The parser returns a view into the temporary text, so the path is copied out before that
    // text is destroyed at the end of the statement.
    return std::string(parseUnifiedMount(readWhole(mountsFile)));
}

std::vector<int32_t> cgroupMembers(const std::string &folder)
{
    std::vector<int32_t> pids;
    // The walk below yields only what lies under the folder, so the group's own list is read
    // first.
    parsePidList(readWhole(folder + "/cgroup.procs"), &pids);
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            parsePidList(readWhole(it->path().string() + "/cgroup.procs"), &pids);
    }
    std::sort(pids.begin(), pids.end());
    // unique drops only neighbouring repeats, hence the sort before it. A process that changes
    // group during the walk can be listed twice.
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

bool cgroupFreezerWritable(const std::string &folder)
{
    return ::access((folder + "/cgroup.freeze").c_str(), W_OK) == 0;
}

bool cgroupSetFrozen(const std::string &folder, bool frozen)
{
    const int fd = ::open((folder + "/cgroup.freeze").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes the value in the one write.
    ssize_t n;
    do {
        n = ::write(fd, frozen ? "1" : "0", 1);
    } while (n < 0 && errno == EINTR);
    // close may overwrite errno, and the caller needs the one the write left.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return n == 1;
}

bool cgroupCpuMaxWritable(const std::string &folder)
{
    return ::access((folder + "/cpu.max").c_str(), W_OK) == 0;
}

bool cgroupWriteCpuMax(const std::string &folder, const std::string &text)
{
    const int fd = ::open((folder + "/cpu.max").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return n == ssize_t(text.size());
}

bool cgroupSetCpuMax(const std::string &folder, long quotaUs, long periodUs)
{
    char text[64];
    // A quota of 50000 with a period of 100000 gives "50000 100000", half of one processor. A
    // negative quota gives "max" just as 0 does.
    const int len = quotaUs > 0 ? snprintf(text, sizeof text, "%ld %ld", quotaUs, periodUs)
                                : snprintf(text, sizeof text, "max %ld", periodUs);
    return cgroupWriteCpuMax(folder, std::string(text, size_t(len)));
}

std::string cgroupReadCpuMax(const std::string &folder)
{
    std::string text = readWhole(folder + "/cpu.max");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool cgroupIsFrozen(const std::string &folder)
{
    // cgroup.freeze holds what was asked for; cgroup.events tells whether the group has actually
    // reached that state.
    const std::string text = readWhole(folder + "/cgroup.events");
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        if (line.substr(0, 7) == "frozen ") {
            line.remove_prefix(7);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            return line == "1";
        }
    }
    // An empty text, or one without a "frozen" line, counts as not frozen.
    return false;
}

bool cgroupCpuUsageUsec(const std::string &folder, uint64_t *out)
{
    return parseKeyedU64(readWhole(folder + "/cpu.stat"), "usage_usec", out);
}
