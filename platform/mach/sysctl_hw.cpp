// SPDX-License-Identifier: MIT
#include "mach/sysctl_hw.h"

#include "mach/host.h"
#include "mach/host_files.h"
#include "mach/host_parse.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Prefers the sysfs maximum, given in kHz (2400000 becomes 2400000000 Hz), and falls back to the
// first "cpu MHz" line of cpuinfo when neither sysfs file yields a positive number.
bool clockRate(host_t host, uint64_t *hz)
{
    std::string sys = host_sys_root(host);
    std::string text;
    if (!sys.empty()) {
        for (const char *p : {"/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
                              "/devices/system/cpu/cpufreq/policy0/cpuinfo_max_freq"}) {
            uint64_t khz = 0;
            if (host_read_path(sys + p, &text) && host_parse_u64(text, &khz) && khz > 0) {
                *hz = khz * 1000;
                return true;
            }
        }
    }
    if (!host_read_path(host_proc_root(host) + "/cpuinfo", &text))
        return false;
    *hz = host_parse_cpuinfo_hz(text);
    return *hz != 0;
}

int onlineCount(host_t host)
{
    std::string sys = host_sys_root(host);
    std::string text;
    if (!sys.empty() && host_read_path(sys + "/devices/system/cpu/online", &text)) {
        int n = host_parse_cpu_list_count(text);
        // A malformed list (-1) or an empty count falls through to the per-processor lines of the
        // stat file.
        if (n > 0)
            return n;
    }
    std::string_view stat;
    if (!host_read_file(host, HostFile::Stat, &stat))
        return -1;
    // With no buffer and capacity 0 the parser only counts.
    natural_t n = host_parse_proc_stat_cpus(stat, nullptr, 0);
    return n > 0 ? static_cast<int>(n) : -1;
}

} // namespace

// A null oldp asks for the size alone. Failures return -1 with errno set and leave *oldlenp as the
// caller passed it.
int sysctl_hw(host_t host, const int *name, unsigned namelen, void *oldp, size_t *oldlenp)
{
    if (!name || namelen != 2 || name[0] != CTL_HW || !oldlenp) {
        errno = EINVAL;
        return -1;
    }
    if (host_proc_root(host).empty()) {
        errno = EINVAL;
        return -1;
    }
    if (name[1] == HW_CPU_FREQ) {
        uint64_t hz = 0;
        // The rate is looked up before oldp is examined, so even a size query fails with ENOENT
        // when no rate is found.
        if (!clockRate(host, &hz)) {
            errno = ENOENT;
            return -1;
        }
        if (!oldp) {
            *oldlenp = sizeof(uint64_t);
            return 0;
        }
        if (*oldlenp >= sizeof(uint64_t)) {
            std::memcpy(oldp, &hz, sizeof hz);
            *oldlenp = sizeof hz;
            return 0;
        }
        // A four-byte buffer is served only if the rate fits: 2400000000 does, while 4300000000
        // exceeds 4294967295 and ends in ENOMEM. *oldlenp is already 4 here.
        if (*oldlenp == sizeof(uint32_t) && hz <= UINT32_MAX) {
            uint32_t v = static_cast<uint32_t>(hz);
            std::memcpy(oldp, &v, sizeof v);
            return 0;
        }
        errno = ENOMEM;
        return -1;
    }
    if (name[1] == HW_NCPU) {
        int n = onlineCount(host);
        if (n <= 0) {
            errno = ENOENT;
            return -1;
        }
        if (!oldp) {
            *oldlenp = sizeof(int);
            return 0;
        }
        if (*oldlenp < sizeof(int)) {
            errno = ENOMEM;
            return -1;
        }
        std::memcpy(oldp, &n, sizeof n);
        *oldlenp = sizeof n;
        return 0;
    }
    errno = EOPNOTSUPP;
    return -1;
}

bool host_arch_description(host_t host, std::string *description)
{
    std::string root = host_proc_root(host);
    std::string text;
    if (root.empty() || !host_read_path(root + "/cpuinfo", &text))
        return false;
    // x86 and most ARM kernels print "model name"; older ARM "Processor",
    // MIPS "cpu model", PowerPC "cpu".
    for (const char *key : {"model name", "Processor", "cpu model", "cpu"}) {
        // Keys are compared whole, so "cpu" does not match "cpu family". An empty value moves on
        // to the next key.
        std::string_view v = host_cpuinfo_field(text, key);
        if (!v.empty()) {
            // The view points into the local text, so the value must be copied out before
            // returning.
            description->assign(v);
            return true;
        }
    }
    return false;
}
