// SPDX-License-Identifier: MIT
#include "mach/host.h"

#include "mach/host_files.h"
#include "mach/host_parse.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Host ports and processor-set ports live in ranges of their own, so a
// task port handed to a host call by mistake is refused, not misread.
constexpr host_t kHostPortBase = 0x484f0001;               // "HO"..
// A processor-set port carries the same index as its host port, so host 0x484f0003 pairs with set
// 0x50530003 and either converts to the other by swapping the base.
constexpr processor_set_name_t kPsetPortBase = 0x50530001; // "PS"..
constexpr size_t kMaxHosts = 1024;

// One registered pair of roots with its cached descriptors. The two strings do not change once the
// entry is published, so they are read without a lock; everything that can change later is atomic.
struct HostEntry {
    std::string proc;
    std::string sys;
    std::array<std::atomic<int>, static_cast<size_t>(HostFile::Count)> fds;
    // Zero means no override, in which case host_page_size asks the system.
    std::atomic<uint64_t> pageSize{0};
    HostEntry(std::string p, std::string s) : proc(std::move(p)), sys(std::move(s))
    {
        // The slots must start at -1 because 0 is a valid descriptor, and openFor takes any value
        // from 0 up as an open file.
        for (auto &fd : fds)
            fd.store(-1);
    }
};

// Serialises registering hosts and opening or reopening their files. Paths that only load the
// atomics do not take it.
std::mutex gMutex;
// Entries are never removed: a port stays valid for the life of the
// process, and lookups on the sampling path need no lock.
std::array<std::atomic<HostEntry *>, kMaxHosts> gHosts{};
// Raised only after the slot below it is filled, so an index under the count has a non-null entry.
std::atomic<size_t> gHostCount{0};

HostEntry *entryFor(host_t host)
{
    // Refusing low ports first keeps the subtraction from wrapping. A processor-set port passes
    // this test but fails the next one: 0x50530001 less the base is 0x08040000, far above
    // kMaxHosts.
    if (host < kHostPortBase)
        return nullptr;
    size_t i = host - kHostPortBase;
    // The acquire load pairs with the release store in mach_host_for_root, so the entry's strings
    // are visible to a thread that did not take the mutex.
    if (i >= gHostCount.load(std::memory_order_acquire))
        return nullptr;
    return gHosts[i].load(std::memory_order_acquire);
}

const char *fileName(HostFile f)
{
    switch (f) {
    case HostFile::Stat:
        return "stat";
    case HostFile::Meminfo:
        return "meminfo";
    case HostFile::Vmstat:
        return "vmstat";
    case HostFile::Loadavg:
        return "loadavg";
    case HostFile::Swaps:
        return "swaps";
    case HostFile::Count:
        break;
    }
    return "";
}

// Answers the cached descriptor without locking unless a reopen is asked for. Returns -1 when the
// file cannot be opened.
int openFor(HostEntry *e, HostFile f, bool reopen)
{
    std::atomic<int> &slot = e->fds[static_cast<size_t>(f)];
    int fd = slot.load(std::memory_order_acquire);
    if (fd >= 0 && !reopen)
        return fd;
    std::lock_guard<std::mutex> lock(gMutex);
    int current = slot.load(std::memory_order_acquire);
    // The slot is compared with the value loaded before the lock was taken. If two threads both
    // loaded 7 and the first swaps in 9, the second finds 9 and uses it instead of opening the
    // file again. The same test covers two threads racing on the first open.
    if (current >= 0 && current != fd)
        return current; // another thread reopened it meanwhile
    // The old descriptor is left open on purpose when reopening: another
    // thread may be reading through it this very moment, and a closed
    // number could be reused by an unrelated file. Reopens are rare.
    std::string path = e->proc + "/" + fileName(f);
    int nfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open stores -1, so the next call tries the path again.
    slot.store(nfd, std::memory_order_release);
    return nfd;
}

// Chosen when compiling, so it describes the build and not the machine: a 32-bit x86 build on a
// 64-bit processor answers CPU_TYPE_X86.
integer_t nativeCpuType()
{
#if defined(__x86_64__)
    return CPU_TYPE_X86_64;
#elif defined(__i386__)
    return CPU_TYPE_X86;
#elif defined(__aarch64__)
    return CPU_TYPE_ARM64;
#elif defined(__arm__)
    return CPU_TYPE_ARM;
#elif defined(__powerpc64__)
    return CPU_TYPE_POWERPC64;
#elif defined(__powerpc__)
    return CPU_TYPE_POWERPC;
#else
    return CPU_TYPE_ANY;
#endif
}

// Processors in a sysfs CPU list file, or -1 when the host has no sysfs.
int sysCpuCount(HostEntry *e, const char *list)
{
    if (e->sys.empty())
        return -1;
    std::string text;
    if (!host_read_path(e->sys + "/devices/system/cpu/" + list, &text))
        return -1;
    return host_parse_cpu_list_count(text);
}

// Prefers the sysfs list and falls back to counting the processor lines of the stat file, which
// also serves hosts registered without a sysfs root. Answers a positive count or -1, never 0.
int onlineCpus(host_t host, HostEntry *e)
{
    int n = sysCpuCount(e, "online");
    if (n > 0)
        return n;
    std::string_view stat;
    if (!host_read_file(host, HostFile::Stat, &stat))
        return -1;
    // A null buffer with capacity 0 asks the parser for the count alone.
    natural_t lines = host_parse_proc_stat_cpus(stat, nullptr, 0);
    return lines > 0 ? static_cast<int>(lines) : -1;
}

// The temperature is in thousandths of a degree, as hwmon reports it.
struct PackageTemp {
    int64_t package;
    int64_t milli;
};

// One reading per processor package: coretemp's "Package id N" sensors
// (older kernels: "Physical id N"), else AMD's k10temp die sensor, one per
// package hwmon device.
std::vector<PackageTemp> readPackageTemps(const std::string &sysRoot)
{
    std::vector<PackageTemp> core, amd;
    if (sysRoot.empty())
        return core;
    std::string base = sysRoot + "/class/hwmon";
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return core;
    std::vector<std::string> devices;
    while (dirent *d = ::readdir(dir)) {
        if (std::strncmp(d->d_name, "hwmon", 5) == 0)
            devices.emplace_back(d->d_name);
    }
    ::closedir(dir);
    // readdir promises no order, and AMD packages are numbered by position in this list, so
    // sorting keeps the numbers repeatable. The order is textual: hwmon10 comes before hwmon2.
    std::sort(devices.begin(), devices.end());
    for (const std::string &dev : devices) {
        std::string devPath = base + "/" + dev;
        std::string name;
        if (!host_read_path(devPath + "/name", &name))
            continue;
        // sysfs ends the name with a newline, which would defeat the exact comparisons below.
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        bool isCore = name == "coretemp";
        bool isAmd = name == "k10temp" || name == "zenpower";
        if (!isCore && !isAmd)
            continue;
        DIR *sd = ::opendir(devPath.c_str());
        if (!sd)
            continue;
        std::vector<std::string> labels;
        while (dirent *d = ::readdir(sd)) {
            std::string_view n(d->d_name);
            // The length test demands at least one character between "temp" and "_label":
            // "temp1_label" has 11 and leaves "temp1", the stem for both the label and the input
            // file.
            if (n.size() > 10 && n.substr(0, 4) == "temp" && n.substr(n.size() - 6) == "_label")
                labels.emplace_back(n.substr(0, n.size() - 6));
        }
        ::closedir(sd);
        std::sort(labels.begin(), labels.end());
        bool amdFound = false;
        // The number is the count of AMD devices that gave a reading so far. A device without a
        // usable sensor is not pushed, so it leaves no gap in the numbering.
        PackageTemp amdTemp{static_cast<int64_t>(amd.size()), 0};
        for (const std::string &sensor : labels) {
            std::string label, input;
            // An unreadable sensor is skipped on its own; the others on the device still count.
            if (!host_read_path(devPath + "/" + sensor + "_label", &label) ||
                !host_read_path(devPath + "/" + sensor + "_input", &input))
                continue;
            int64_t milli = 0;
            if (!host_parse_i64(input, &milli))
                continue;
            if (isCore) {
                // Per-core labels such as "Core 0" match neither prefix and are dropped.
                for (const char *prefix : {"Package id ", "Physical id "}) {
                    size_t len = std::strlen(prefix);
                    uint64_t pkg = 0;
                    if (label.compare(0, len, prefix) == 0 &&
                        host_parse_u64(std::string_view(label).substr(len), &pkg))
                        core.push_back({static_cast<int64_t>(pkg), milli});
                }
            } else if (label.rfind("Tdie", 0) == 0 || (label.rfind("Tctl", 0) == 0 && !amdFound)) {
                // Tdie is the die itself; Tctl may carry a fan-control offset.
                amdTemp.milli = milli;
                // Blocks a later Tctl but not a later Tdie. With Tctl at 60000 and Tdie at 50000
                // the result is 50000 whichever comes first.
                amdFound = true;
            }
        }
        if (amdFound)
            amd.push_back(amdTemp);
    }
    // The two kinds are never mixed, since their package numbers come from different schemes; a
    // single coretemp reading is enough to discard the AMD list.
    std::vector<PackageTemp> &found = core.empty() ? amd : core;
    std::sort(found.begin(), found.end(),
              [](const PackageTemp &a, const PackageTemp &b) { return a.package < b.package; });
    return found;
}

} // namespace

// Opens, reads and closes the file on each call, for paths without a cached descriptor. On failure
// the output may be untouched (open failed) or hold part of the text, so use it only after true.
bool host_read_path(const std::string &path, std::string *out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out->clear();
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out->append(chunk, static_cast<size_t>(n));
        // Caps the text at 16 MiB so that an endless file cannot exhaust memory; the test follows
        // the append, so the string may pass the cap by up to one chunk.
        if (out->size() > (16u << 20)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The returned view points into a buffer of the calling thread. It holds until that thread next
// reads the same kind of file, even for another host, so parse it first and never hand it to
// another thread.
bool host_read_file(host_t host, HostFile file, std::string_view *text)
{
    HostEntry *e = entryFor(host);
    if (!e || file == HostFile::Count)
        return false;
    thread_local std::array<std::string, static_cast<size_t>(HostFile::Count)> buffers;
    std::string &buf = buffers[static_cast<size_t>(file)];
    // The first pass uses the cached descriptor; the second forces a reopen, after either a lost
    // link or a failed read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = openFor(e, file, attempt > 0);
        if (fd < 0)
            return false;
        // A file deleted or renamed over since it was opened (a fixture
        // rewritten by replacement; procfs never does this) has no links
        // left: open the name again rather than read the stale inode.
        struct stat st {
        };
        if (attempt == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0)
            continue;
        if (buf.size() < 4096)
            buf.resize(4096);
        for (;;) {
            // pread leaves the file position alone, so threads can share one descriptor, and
            // offset 0 makes procfs produce fresh figures.
            ssize_t n = ::pread(fd, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break; // reopen once: the file may have been replaced
            // Only a read shorter than the buffer proves that the whole text fitted. A full buffer
            // may be cut off, so it is doubled and the file read again from the start: 10000 bytes
            // take buffers of 4096, 8192 and 16384. The grown buffer is kept for later calls.
            if (static_cast<size_t>(n) < buf.size()) {
                *text = std::string_view(buf.data(), static_cast<size_t>(n));
                return true;
            }
            if (buf.size() >= (64u << 20))
                return false; // no procfs file of ours is this large
            buf.resize(buf.size() * 2);
        }
    }
    return false;
}

// Registers a pair of roots, or answers the port it already has. Roots are compared as text, so
// "/proc" and "/proc/" get separate ports. An empty sysRoot is accepted and means the host has no
// sysfs.
host_t mach_host_for_root(const std::string &procRoot, const std::string &sysRoot)
{
    std::lock_guard<std::mutex> lock(gMutex);
    size_t n = gHostCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i) {
        // A relaxed load is enough here because slots are written only under the mutex held above.
        HostEntry *e = gHosts[i].load(std::memory_order_relaxed);
        if (e->proc == procRoot && e->sys == sysRoot)
            return static_cast<host_t>(kHostPortBase + i);
    }
    if (n >= kMaxHosts || procRoot.empty())
        return MACH_PORT_NULL;
    // The entry is published before the count. In the reverse order a lock-free lookup could pass
    // the range check and load a null pointer.
    gHosts[n].store(new HostEntry(procRoot, sysRoot), std::memory_order_release);
    gHostCount.store(n + 1, std::memory_order_release);
    return static_cast<host_t>(kHostPortBase + n);
}

host_t mach_host_self()
{
    static const host_t self = mach_host_for_root("/proc", "/sys");
    return self;
}

std::string host_proc_root(host_t host)
{
    HostEntry *e = entryFor(host);
    return e ? e->proc : std::string();
}

// An empty answer means either an unknown port or a host registered without sysfs.
std::string host_sys_root(host_t host)
{
    HostEntry *e = entryFor(host);
    return e ? e->sys : std::string();
}

kern_return_t host_info(host_t host, int flavor, host_info_t info, mach_msg_type_number_t *count)
{
    HostEntry *e = entryFor(host);
    if (!e)
        return KERN_INVALID_HOST;
    if (flavor != HOST_BASIC_INFO)
        return KERN_INVALID_ARGUMENT;
    if (!info || !count || *count < HOST_BASIC_INFO_COUNT)
        return KERN_FAILURE;
    std::string_view text;
    host_meminfo mem{};
    if (!host_read_file(host, HostFile::Meminfo, &text) || !host_parse_meminfo(text, &mem))
        return KERN_FAILURE;
    // The record is filled locally and copied out last, so a failure leaves the caller's buffer
    // and count as they were.
    host_basic_info out{};
    out.memory_size = mem.total;
    int online = onlineCpus(host, e);
    int possible = sysCpuCount(e, "possible");
    out.avail_cpus = online > 0 ? online : 0;
    // With 4 online and 8 possible the maximum is 8. When the possible list is missing or smaller
    // than the online count, the online count stands in, so max_cpus never falls below avail_cpus.
    out.max_cpus = possible >= online && possible > 0 ? possible : out.avail_cpus;
    out.cpu_type = nativeCpuType();
    out.cpu_subtype = CPU_SUBTYPE_ANY;
    std::memcpy(info, &out, sizeof out);
    *count = HOST_BASIC_INFO_COUNT;
    return KERN_SUCCESS;
}

kern_return_t host_page_size(host_t host, vm_size_t *size)
{
    HostEntry *e = entryFor(host);
    if (!e)
        return KERN_INVALID_HOST;
    if (!size)
        return KERN_INVALID_ARGUMENT;
    // The override comes first so that a host made from sample files can state a page size other
    // than the running machine's.
    uint64_t forced = e->pageSize.load(std::memory_order_relaxed);
    if (forced) {
        *size = forced;
        return KERN_SUCCESS;
    }
    static const long real = ::sysconf(_SC_PAGESIZE);
    if (real <= 0)
        return KERN_FAILURE;
    *size = static_cast<vm_size_t>(real);
    return KERN_SUCCESS;
}

void host_set_page_size(host_t host, vm_size_t size)
{
    // An unknown port is ignored silently, and a size of 0 removes the override.
    if (HostEntry *e = entryFor(host))
        e->pageSize.store(size, std::memory_order_relaxed);
}

kern_return_t host_statistics(host_t host, host_flavor_t flavor, host_info_t info,
                              mach_msg_type_number_t *count)
{
    HostEntry *e = entryFor(host);
    if (!e)
        return KERN_INVALID_HOST;
    if (!info || !count)
        return KERN_INVALID_ARGUMENT;
    std::string_view text;
    switch (flavor) {
    case HOST_LOAD_INFO: {
        if (*count < HOST_LOAD_INFO_COUNT)
            return KERN_FAILURE;
        host_loadavg avg{};
        if (!host_read_file(host, HostFile::Loadavg, &text) || !host_parse_loadavg(text, &avg))
            return KERN_FAILURE;
        host_load_info out{};
        int online = onlineCpus(host, e);
        for (int i = 0; i < 3; ++i) {
            out.avenrun[i] = avg.avenrun[i];
            // Spare capacity in LOAD_SCALE units: 4 processors with a load of 1.5 leave 2.5 times
            // LOAD_SCALE, and a load of 6 is clamped to 0. An unknown processor count is taken as
            // 1, and the product is made in 64 bits so it cannot overflow.
            int64_t idle = int64_t(online > 0 ? online : 1) * LOAD_SCALE - avg.avenrun[i];
            out.mach_factor[i] = static_cast<integer_t>(idle > 0 ? idle : 0);
        }
        std::memcpy(info, &out, sizeof out);
        *count = HOST_LOAD_INFO_COUNT;
        return KERN_SUCCESS;
    }
    case HOST_VM_INFO: {
        if (*count < HOST_VM_INFO_COUNT)
            return KERN_FAILURE;
        // meminfo is parsed before vmstat is read: each file has its own
        // buffer, but the view of one must not be needed after the other.
        host_meminfo mem{};
        if (!host_read_file(host, HostFile::Meminfo, &text) || !host_parse_meminfo(text, &mem))
            return KERN_FAILURE;
        host_vmstat vm{};
        if (!host_read_file(host, HostFile::Vmstat, &text) || !host_parse_vmstat(text, &vm))
            return KERN_FAILURE;
        vm_size_t page = 0;
        if (host_page_size(host, &page) != KERN_SUCCESS || page == 0)
            return KERN_FAILURE;
        vm_statistics out = host_vm_statistics_from(mem, vm, page);
        std::memcpy(info, &out, sizeof out);
        *count = HOST_VM_INFO_COUNT;
        return KERN_SUCCESS;
    }
    default:
        return KERN_INVALID_ARGUMENT;
    }
}

// Fills up to capacity samples and reports how many processors the file lists, which can exceed
// capacity. A null buffer with capacity 0 is therefore a valid way to ask for the size.
kern_return_t host_processor_load_sample(host_t host, host_cpu_sample *out, natural_t capacity,
                                         natural_t *count)
{
    if (!entryFor(host))
        return KERN_INVALID_HOST;
    if (!count || (capacity && !out))
        return KERN_INVALID_ARGUMENT;
    std::string_view text;
    if (!host_read_file(host, HostFile::Stat, &text))
        return KERN_FAILURE;
    natural_t n = host_parse_proc_stat_cpus(text, out, capacity);
    if (n == 0)
        return KERN_FAILURE;
    *count = n;
    return KERN_SUCCESS;
}

kern_return_t host_processor_info(host_t host, processor_flavor_t flavor,
                                  natural_t *out_processor_count,
                                  processor_info_array_t *out_processor_info,
                                  mach_msg_type_number_t *out_processor_infoCnt)
{
    HostEntry *e = entryFor(host);
    if (!e)
        return KERN_INVALID_HOST;
    if (!out_processor_count || !out_processor_info || !out_processor_infoCnt)
        return KERN_INVALID_ARGUMENT;
    if (flavor == PROCESSOR_CPU_LOAD_INFO) {
        natural_t n = 0;
        kern_return_t kr = host_processor_load_sample(host, nullptr, 0, &n);
        if (kr != KERN_SUCCESS)
            return kr;
        std::vector<host_cpu_sample> samples(n);
        kr = host_processor_load_sample(host, samples.data(), n, &n);
        if (kr != KERN_SUCCESS)
            return kr;
        // The file is read twice and processors may come or go in between. If 8 were counted and
        // then 9 are listed, only the 8 samples that have storage are copied.
        n = std::min<natural_t>(n, static_cast<natural_t>(samples.size()));
        // One flat array in which processor i starts at i * CPU_STATE_MAX. The caller owns it and
        // returns it through host_processor_info_deallocate.
        auto *array = new integer_t[size_t(n) * CPU_STATE_MAX];
        for (natural_t i = 0; i < n; ++i)
            std::memcpy(array + size_t(i) * CPU_STATE_MAX, samples[i].ticks.cpu_ticks,
                        sizeof(processor_cpu_load_info));
        *out_processor_count = n;
        *out_processor_info = array;
        *out_processor_infoCnt = n * CPU_STATE_MAX;
        return KERN_SUCCESS;
    }
    if (flavor == PROCESSOR_TEMPERATURE) {
        std::vector<PackageTemp> temps = readPackageTemps(e->sys);
        if (temps.empty())
            return KERN_FAILURE;
        // Elements follow ascending package number but do not carry it: packages 0 and 2 land at
        // indexes 0 and 1.
        auto *array = new integer_t[temps.size()];
        for (size_t i = 0; i < temps.size(); ++i) {
            // Whole degrees, dropping the fraction the way the sensor's
            // integer readings always did.
            int64_t c = temps[i].milli / 1000;
            array[i] = static_cast<integer_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
        }
        *out_processor_count = static_cast<natural_t>(temps.size());
        *out_processor_info = array;
        *out_processor_infoCnt = static_cast<mach_msg_type_number_t>(temps.size());
        return KERN_SUCCESS;
    }
    return KERN_INVALID_ARGUMENT;
}

void host_processor_info_deallocate(processor_info_array_t info, mach_msg_type_number_t)
{
    // Pairs with the array new in host_processor_info; a null pointer is harmless, and the count
    // is not needed.
    delete[] info;
}

kern_return_t processor_set_default(host_t host, processor_set_name_t *pset)
{
    if (!entryFor(host))
        return KERN_INVALID_HOST;
    if (!pset)
        return KERN_INVALID_ARGUMENT;
    *pset = kPsetPortBase + (host - kHostPortBase);
    return KERN_SUCCESS;
}

kern_return_t processor_set_statistics(processor_set_name_t pset, processor_set_flavor_t flavor,
                                       processor_set_info_t info, mach_msg_type_number_t *count)
{
    if (pset < kPsetPortBase)
        return KERN_INVALID_ARGUMENT;
    // Undoes the mapping of processor_set_default; entryFor then rejects an index that no host
    // has.
    host_t host = kHostPortBase + (pset - kPsetPortBase);
    HostEntry *e = entryFor(host);
    if (!e)
        return KERN_INVALID_ARGUMENT;
    if (flavor != PROCESSOR_SET_LOAD_INFO || !info || !count ||
        *count < PROCESSOR_SET_LOAD_INFO_COUNT)
        return KERN_FAILURE;
    std::string_view text;
    host_loadavg avg{};
    if (!host_read_file(host, HostFile::Loadavg, &text) || !host_parse_loadavg(text, &avg))
        return KERN_FAILURE;
    // Tasks are the processes: the numeric entries of the procfs root.
    DIR *dir = ::opendir(e->proc.c_str());
    if (!dir)
        return KERN_FAILURE;
    integer_t tasks = 0;
    while (dirent *d = ::readdir(dir)) {
        const char *p = d->d_name;
        // Process directories have no leading zero, so a name must start with 1 to 9.
        if (*p < '1' || *p > '9')
            continue;
        while (*p >= '0' && *p <= '9')
            ++p;
        // The digits must reach the end of the name: "123" is counted, "12ab" is not.
        if (*p == '\0')
            ++tasks;
    }
    ::closedir(dir);
    processor_set_load_info out{};
    out.task_count = tasks;
    out.thread_count = avg.threads;
    out.load_average = avg.avenrun[0];
    int online = onlineCpus(host, e);
    // The same spare-capacity formula as HOST_LOAD_INFO, applied to the first load average only.
    int64_t idle = int64_t(online > 0 ? online : 1) * LOAD_SCALE - avg.avenrun[0];
    out.mach_factor = static_cast<integer_t>(idle > 0 ? idle : 0);
    std::memcpy(info, &out, sizeof out);
    *count = PROCESSOR_SET_LOAD_INFO_COUNT;
    return KERN_SUCCESS;
}
