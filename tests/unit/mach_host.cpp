// SPDX-License-Identifier: MIT
// Host accounting: the procfs parsers on sample files and garbage, the host
// calls over fixture trees, and the real machine against sysconf.

#include "mach/host.h"
#include "mach/host_parse.h"
#include "mach/host_swap.h"
#include "mach/sysctl_hw.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks processor, memory, load and swap figures on several levels. The parser tests hand text
// straight to the host_parse functions. The fixture tests turn a directory tree into a host port
// with mach_host_for_root and pass that port to the same calls that serve the real machine.
// FakeHost rewrites its files between calls on one port, to show that readings follow the file.
// Asking twice for one tree gives the same port, so a setting made on it outlives the test unless
// it is undone.
const std::string kX86 = std::string(MARVANE_FIXTURES_DIR) + "/proc/host-x86";
const std::string kOld = std::string(MARVANE_FIXTURES_DIR) + "/proc/host-old";

host_t x86Host()
{
    return mach_host_for_root(kX86 + "/proc", kX86 + "/sys");
}
// Only a proc root is given here, so what other hosts read from sysfs has to come from proc or be
// reported as unknown.
host_t oldHost()
{
    return mach_host_for_root(kOld + "/proc");
}

struct StatCase {
    const char *name;
    const char *text;
    // The number of lines accepted as processors, not the number of lines in the text.
    natural_t lines;
    // user, system, idle, nice of the first parsed processor
    natural_t cpu, user, system, idle, nice;
};

TEST(HostParse, ProcStatLinesAndGarbage)
{
    // The text lists user, nice, system, idle, while the expected values put nice last: "cpu0 1 2
    // 3 4" becomes 1, 3, 4, 2. In the first row system is 30 + 6 + 7 + 8 = 51 and idle is 400 + 5
    // = 405, and the last two fields are left out. 4294967301 is 2^32 + 5, so its low 32 bits are
    // 5. A malformed line is dropped whole and the next one takes its place.
    const StatCase cases[] = {
        {"full line folds irq, softirq, steal and iowait",
         "cpu  1 1 1 1\ncpu0 10 2 30 400 5 6 7 8 9 9\n", 1, 0, 10, 30 + 6 + 7 + 8, 400 + 5, 2},
        {"old kernel: four fields", "cpu3 10 2 30 400\n", 1, 3, 10, 30, 400, 2},
        {"last line without newline", "cpu0 1 2 3 4\ncpu1 5 6 7 8", 2, 0, 1, 3, 4, 2},
        {"three fields are too few", "cpu0 1 2 3\ncpu1 5 6 7 8\n", 1, 1, 5, 7, 8, 6},
        {"stray letter skips the line", "cpu0 1 x 3 4\ncpu2 5 6 7 8\n", 1, 2, 5, 7, 8, 6},
        {"not processors", "cpu  1 2 3 4\ncpux 1 2 3 4\ncpufreq 1 2 3 4\nintr 1 2 3 4\n", 0, 0, 0,
         0, 0, 0},
        {"counters keep their low 32 bits", "cpu0 4294967301 0 0 4294967296\n", 1, 0, 5, 0, 0, 0},
        {"empty text", "", 0, 0, 0, 0, 0, 0},
        {"negative number", "cpu0 -1 2 3 4\n", 0, 0, 0, 0, 0, 0},
    };
    for (const StatCase &c : cases) {
        SCOPED_TRACE(c.name);
        host_cpu_sample s[4] = {};
        ASSERT_EQ(host_parse_proc_stat_cpus(c.text, s, 4), c.lines);
        // With no accepted line there is no sample to compare.
        if (c.lines == 0)
            continue;
        EXPECT_EQ(s[0].cpu, c.cpu);
        EXPECT_EQ(s[0].ticks.cpu_ticks[CPU_STATE_USER], c.user);
        EXPECT_EQ(s[0].ticks.cpu_ticks[CPU_STATE_SYSTEM], c.system);
        EXPECT_EQ(s[0].ticks.cpu_ticks[CPU_STATE_IDLE], c.idle);
        EXPECT_EQ(s[0].ticks.cpu_ticks[CPU_STATE_NICE], c.nice);
    }
}

// The entries after the first hold marker values, so a write beyond the capacity of 1 would change
// the 77 or the 88.
TEST(HostParse, ProcStatNeverWritesBeyondCapacity)
{
    const char *text = "cpu0 1 2 3 4\ncpu1 1 2 3 4\ncpu2 1 2 3 4\n";
    host_cpu_sample s[3] = {};
    s[1].cpu = 77;
    s[2].cpu = 88;
    // The count says how many are listed; only the room given is written.
    EXPECT_EQ(host_parse_proc_stat_cpus(text, s, 1), 3u);
    EXPECT_EQ(s[0].cpu, 0u);
    EXPECT_EQ(s[1].cpu, 77u);
    EXPECT_EQ(s[2].cpu, 88u);
    // A null buffer with capacity 0 only counts, which lets a caller learn the size it needs
    // before it allocates.
    EXPECT_EQ(host_parse_proc_stat_cpus(text, nullptr, 0), 3u);
}

// Loads are kept as integers in thousandths, so 0.52 becomes 520 and 12.345 becomes 12345. The
// thread count is the number after the slash in the fourth field. A missing field, a missing slash
// or a negative load fails the whole reading.
TEST(HostParse, Loadavg)
{
    struct Case {
        const char *text;
        bool ok;
        integer_t one, five, fifteen, threads;
    } cases[] = {
        {"0.52 0.61 0.70 3/1187 26441\n", true, 520, 610, 700, 1187},
        {"12.345 0.00 100.99 1/1 1", true, 12345, 0, 100990, 1},
        {"0.52 0.61", false, 0, 0, 0, 0},
        {"0.52 0.61 0.70", false, 0, 0, 0, 0},
        {"0.52 0.61 0.70 3 1", false, 0, 0, 0, 0},
        {"0.52 zero 0.70 3/1187 1", false, 0, 0, 0, 0},
        {"-1.0 0.61 0.70 3/1187 1", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        host_loadavg avg{};
        ASSERT_EQ(host_parse_loadavg(c.text, &avg), c.ok);
        // A failed parse promises nothing about avg, so its fields are not looked at.
        if (!c.ok)
            continue;
        EXPECT_EQ(avg.avenrun[0], c.one);
        EXPECT_EQ(avg.avenrun[1], c.five);
        EXPECT_EQ(avg.avenrun[2], c.fifteen);
        EXPECT_EQ(avg.threads, c.threads);
    }
}

TEST(HostParse, MeminfoAndPageCategories)
{
    // MemFree below MemAvailable (a machine with caches): free + inactive is
    // exactly what is available, so used = total - available.
    host_meminfo mem{};
    ASSERT_TRUE(host_parse_meminfo("MemTotal: 8000 kB\nMemFree: 1000 kB\nMemAvailable: 5000 kB\n"
                                   "Active: 3000 kB\nUnevictable: 4 kB\nKernelStack: 4 kB\n"
                                   "PageTables: 4 kB\nSUnreclaim: 4 kB\nHugePages_Total: 0\n",
                                   &mem));
    // The file counts in units of 1024 bytes; the parsed structure holds bytes.
    EXPECT_EQ(mem.total, 8000u * 1024);
    host_vmstat vm{};
    ASSERT_TRUE(host_parse_vmstat("pswpin 7\npswpout 9\npgfault 100\npgmajfault 30\n"
                                  "workingset_activate_anon 1\nworkingset_activate_file 2\n",
                                  &vm));
    // A page size of 1024 makes one page of each kB, so the counts can be compared with the text
    // directly.
    vm_statistics s = host_vm_statistics_from(mem, vm, 1024);
    EXPECT_EQ(s.free_count, 1000u);
    // Inactive is what is available beyond the free pages: 5000 - 1000 = 4000.
    EXPECT_EQ(s.inactive_count, 4000u);
    EXPECT_EQ(s.active_count, 3000u);
    // The sum of Unevictable, KernelStack, PageTables and SUnreclaim, 4 pages each.
    EXPECT_EQ(s.wire_count, 16u);
    EXPECT_EQ(s.pageins, 30u); // pgmajfault: swap-ins are among them
    EXPECT_EQ(s.pageouts, 9u); // pswpout
    EXPECT_EQ(s.faults, 100u);
    EXPECT_EQ(s.lookups, 100u);
    // Faults that needed no major fault: 100 - 30 = 70.
    EXPECT_EQ(s.hits, 70u);
    // The anonymous and the file activations together, 1 + 2.
    EXPECT_EQ(s.reactivations, 3u);

    // MemAvailable below MemFree (reserves subtracted, few caches): the free
    // pages are capped so free + inactive still equals what is available.
    ASSERT_TRUE(
        host_parse_meminfo("MemTotal: 8000 kB\nMemFree: 3000 kB\nMemAvailable: 2500 kB\n", &mem));
    s = host_vm_statistics_from(mem, vm, 1024);
    // The smaller of 3000 free and 2500 available, which leaves 0 for the inactive pages and keeps
    // the unsigned difference from wrapping.
    EXPECT_EQ(s.free_count, 2500u);
    EXPECT_EQ(s.inactive_count, 0u);

    // A kernel without MemAvailable: free + inactive is the estimate.
    ASSERT_TRUE(
        host_parse_meminfo("MemTotal: 8000 kB\nMemFree: 1000 kB\nInactive: 500 kB\n", &mem));
    // The same structure held an available figure a moment ago, so the parser has to reset the
    // flag and not just leave it alone.
    EXPECT_FALSE(mem.has_available);
    s = host_vm_statistics_from(mem, vm, 1024);
    EXPECT_EQ(s.free_count + s.inactive_count, 1500u);

    // Garbage lines are skipped; without MemTotal the reading fails.
    EXPECT_TRUE(host_parse_meminfo("garbage\nMemTotal: 10 kB\nMemFree 5 kB\nMemFree: x kB\n"
                                   "MemFree: 5 kB\n",
                                   &mem));
    // The line without a colon and the one without a number are passed over, and the later
    // well-formed line still counts.
    EXPECT_EQ(mem.free, 5u * 1024);
    EXPECT_FALSE(host_parse_meminfo("MemFree: 5 kB\n", &mem));
    EXPECT_FALSE(host_parse_meminfo("MemTotal: 10", &mem)); // truncated: no MemFree
}

TEST(HostParse, CpuListsCpuinfoAndNumbers)
{
    // Ranges include both ends: "0-3,5,8-9" is 4 + 1 + 2 = 7. An empty list, a reversed range, an
    // open range or an empty item gives -1, so a malformed list cannot pass for a count of
    // processors.
    const std::pair<const char *, int> lists[] = {
        {"0-3\n", 4}, {"0-3,5,8-9", 7}, {"0", 1},   {"", -1},
        {"3-1", -1},  {"a", -1},        {"0-", -1}, {"0,,1", -1},
    };
    for (auto [text, n] : lists)
        EXPECT_EQ(host_parse_cpu_list_count(text), n) << text;

    const char *cpuinfo = "processor\t: 0\nmodel name\t: Intel(R)  Xeon \ncpu MHz\t\t: 2445.404\n";
    // Blanks around the value are trimmed, while the two inside it stay.
    EXPECT_EQ(host_cpuinfo_field(cpuinfo, "model name"), "Intel(R)  Xeon");
    // The whole field name has to match; "model" must not pick up the "model name" line.
    EXPECT_EQ(host_cpuinfo_field(cpuinfo, "model"), "");
    // The text is in MHz with a fraction, so 2445.404 becomes 2445404000 Hz. A result of 0 stands
    // for an unknown rate, as the next two lines show.
    EXPECT_EQ(host_parse_cpuinfo_hz(cpuinfo), 2445404000u);
    EXPECT_EQ(host_parse_cpuinfo_hz("cpu MHz : fast\n"), 0u);
    EXPECT_EQ(host_parse_cpuinfo_hz("cpu MHz :\n"), 0u);

    uint64_t u = 0;
    int64_t i = 0;
    // A final newline is accepted, as files in proc and sys end with one, but a blank between
    // digits makes the number invalid.
    EXPECT_TRUE(host_parse_u64("2400000\n", &u));
    EXPECT_EQ(u, 2400000u);
    EXPECT_FALSE(host_parse_u64("24 00", &u));
    EXPECT_TRUE(host_parse_i64("-5000\n", &i));
    EXPECT_EQ(i, -5000);
}

// The header line is required, and text without it fails. Sizes are in kB and come out in bytes. A
// truncated entry is skipped and does not spoil the others.
TEST(HostParse, ProcSwaps)
{
    std::vector<host_swap_entry> areas;
    ASSERT_TRUE(host_parse_proc_swaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                                      "/dev/sda2 partition 1024 16 -2\n"
                                      "/var/swap\\040files/swap\\134file file 2048 0 -3\n"
                                      "/truncated file 20\n",
                                      &areas));
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].path, "/dev/sda2");
    EXPECT_EQ(areas[0].type, "partition");
    EXPECT_EQ(areas[0].size_bytes, 1024u * 1024);
    EXPECT_EQ(areas[0].used_bytes, 16u * 1024);
    // The file writes special characters in octal: \040 is a blank and \134 a backslash. The
    // doubled backslashes belong to the C++ literals alone.
    EXPECT_EQ(areas[1].path, "/var/swap files/swap\\file");
    EXPECT_FALSE(host_parse_proc_swaps("/dev/sda2 partition 1024 16 -2\n", &areas));
}

TEST(HostPorts, RootsAndUnknownPorts)
{
    host_t a = x86Host();
    EXPECT_NE(a, MACH_PORT_NULL);
    // Asking again for the same roots gives the same port, so anything kept under it is shared by
    // all who ask.
    EXPECT_EQ(x86Host(), a);
    EXPECT_NE(oldHost(), a);
    EXPECT_EQ(host_proc_root(a), kX86 + "/proc");
    EXPECT_EQ(host_sys_root(a), kX86 + "/sys");
    EXPECT_EQ(host_proc_root(mach_host_self()), "/proc");
    EXPECT_EQ(mach_host_for_root(""), MACH_PORT_NULL);

    // The null port, a number that was not handed out and the largest value: each must be refused
    // with an error or an empty string, not looked up.
    const host_t bogus[] = {MACH_PORT_NULL, 12345, 0xffffffffu};
    for (host_t h : bogus) {
        host_basic_info info{};
        mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
        EXPECT_EQ(host_info(h, HOST_BASIC_INFO, &info, &count), KERN_INVALID_HOST);
        EXPECT_EQ(host_proc_root(h), "");
        natural_t n = 0;
        EXPECT_EQ(host_processor_load_sample(h, nullptr, 0, &n), KERN_INVALID_HOST);
        processor_set_load_info load{};
        // The count is both input and output, so it is set again before it serves another call.
        count = PROCESSOR_SET_LOAD_INFO_COUNT;
        EXPECT_NE(processor_set_statistics(h, PROCESSOR_SET_LOAD_INFO,
                                           reinterpret_cast<processor_set_info_t>(&load), &count),
                  KERN_SUCCESS);
    }
}

TEST(HostFixture, DesktopMachine)
{
    host_t h = x86Host();
    host_basic_info basic{};
    mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
    ASSERT_EQ(host_info(h, HOST_BASIC_INFO, &basic, &count), KERN_SUCCESS);
    EXPECT_EQ(basic.memory_size, 8056372ull * 1024);
    // Online processors and possible ones are counted apart: 4 of the 8 are available here.
    EXPECT_EQ(basic.avail_cpus, 4);
    EXPECT_EQ(basic.max_cpus, 8);
    // A count smaller than the structure is refused. It is restored afterwards, so that the next
    // call fails for its unknown flavour and not for its size.
    count = 2;
    EXPECT_EQ(host_info(h, HOST_BASIC_INFO, &basic, &count), KERN_FAILURE);
    count = HOST_BASIC_INFO_COUNT;
    EXPECT_EQ(host_info(h, 99, &basic, &count), KERN_INVALID_ARGUMENT);

    // A caller sizes its buffer by the count constant, as the interface
    // is used with integer arrays: no flavour may write past that count.
    const struct {
        const char *name;
        mach_msg_type_number_t count;
        std::function<kern_return_t(integer_t *, mach_msg_type_number_t *)> call;
    } flavours[] = {
        {"HOST_BASIC_INFO", HOST_BASIC_INFO_COUNT,
         [&](integer_t *b, mach_msg_type_number_t *n) {
             return host_info(h, HOST_BASIC_INFO, b, n);
         }},
        {"HOST_LOAD_INFO", HOST_LOAD_INFO_COUNT,
         [&](integer_t *b, mach_msg_type_number_t *n) {
             return host_statistics(h, HOST_LOAD_INFO, b, n);
         }},
        {"HOST_VM_INFO", HOST_VM_INFO_COUNT,
         [&](integer_t *b, mach_msg_type_number_t *n) {
             return host_statistics(h, HOST_VM_INFO, b, n);
         }},
    };
    for (const auto &f : flavours) {
        // Four extra integers with a marker value follow the room announced to the call, and any
        // write into them shows up below.
        std::vector<integer_t> buffer(f.count + 4, 0x5a5a5a5a);
        mach_msg_type_number_t n = f.count;
        ASSERT_EQ(f.call(buffer.data(), &n), KERN_SUCCESS) << f.name;
        // A call may report fewer integers than it was given room for, but not more.
        EXPECT_LE(n, f.count) << f.name;
        for (size_t i = f.count; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0x5a5a5a5a) << f.name << " wrote beyond its count at " << i;
    }

    host_load_info load{};
    count = HOST_LOAD_INFO_COUNT;
    ASSERT_EQ(host_statistics(h, HOST_LOAD_INFO, &load, &count), KERN_SUCCESS);
    EXPECT_EQ(load.avenrun[0], 520);
    EXPECT_EQ(load.avenrun[2], 700);
    // The factor is the capacity the load leaves over, in thousandths: 4 processors give 4000,
    // minus 520 is 3480.
    EXPECT_EQ(load.mach_factor[0], 4000 - 520);

    // A fixed page size makes the page counts independent of the machine the tests run on.
    host_set_page_size(h, 4096);
    vm_statistics vm{};
    count = HOST_VM_INFO_COUNT;
    ASSERT_EQ(host_statistics(h, HOST_VM_INFO, &vm, &count), KERN_SUCCESS);
    // Free and inactive pages together must give the available memory without a remainder: 5284992
    // kB is 1321248 pages of 4 kB.
    EXPECT_EQ((vm.free_count + vm.inactive_count) * 4096, 5284992ull * 1024);
    EXPECT_EQ(vm.pageins, 19344u);
    EXPECT_EQ(vm.pageouts, 5432u);
    EXPECT_EQ(vm.hits, 73512994u - 19344u);
    EXPECT_EQ(vm.reactivations, 2250u);
    // The port is shared with every other use of x86Host(), so the page size set above must not
    // stay behind.
    host_set_page_size(h, 0);

    processor_set_name_t pset = MACH_PORT_NULL;
    ASSERT_EQ(processor_set_default(h, &pset), KERN_SUCCESS);
    processor_set_load_info ps{};
    count = PROCESSOR_SET_LOAD_INFO_COUNT;
    ASSERT_EQ(processor_set_statistics(pset, PROCESSOR_SET_LOAD_INFO,
                                       reinterpret_cast<processor_set_info_t>(&ps), &count),
              KERN_SUCCESS);
    EXPECT_EQ(ps.task_count, 3); // 1, 427, 1312; not "self-not-a-task"
    EXPECT_EQ(ps.thread_count, 1187);

    natural_t n = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t infoCount = 0;
    ASSERT_EQ(host_processor_info(h, PROCESSOR_CPU_LOAD_INFO, &n, &info, &infoCount), KERN_SUCCESS);
    ASSERT_EQ(n, 4u);
    // The count is in integers, not processors: 4 processors with 4 states each.
    ASSERT_EQ(infoCount, 16u);
    // The states of one processor follow those of the one before, so the second block starts
    // CPU_STATE_MAX integers in.
    const natural_t *cpu1 = reinterpret_cast<natural_t *>(info) + CPU_STATE_MAX;
    EXPECT_EQ(cpu1[CPU_STATE_USER], 1110u);
    EXPECT_EQ(cpu1[CPU_STATE_NICE], 32u);
    EXPECT_EQ(cpu1[CPU_STATE_SYSTEM], 128u + 65u + 7u);
    EXPECT_EQ(cpu1[CPU_STATE_IDLE], 925262u + 6315u);
    // The call hands over an array that the caller has to give back with its count. The same
    // pointer is used again for the temperatures, so this has to come first.
    host_processor_info_deallocate(info, infoCount);

    // Only the coretemp package sensor counts: not its cores, not acpitz.
    ASSERT_EQ(host_processor_info(h, PROCESSOR_TEMPERATURE, &n, &info, &infoCount), KERN_SUCCESS);
    ASSERT_EQ(n, 1u);
    ASSERT_EQ(infoCount, 1u);
    EXPECT_EQ(info[0], 54);
    host_processor_info_deallocate(info, infoCount);

    // The quantity is named by two numbers, the group and the item in it. The length goes in as
    // the buffer's size, and it is set again before each call.
    const int freq[2] = {CTL_HW, HW_CPU_FREQ};
    uint64_t hz = 0;
    size_t len = sizeof hz;
    ASSERT_EQ(sysctl_hw(h, freq, 2, &hz, &len), 0);
    EXPECT_EQ(hz, 3400000000u); // cpufreq's maximum, not cpuinfo's current
    // The size passed in decides the width of the result. 3400000000 fits 32 unsigned bits but not
    // 32 signed ones, whose limit is 2147483647.
    uint32_t hz32 = 0;
    len = sizeof hz32;
    ASSERT_EQ(sysctl_hw(h, freq, 2, &hz32, &len), 0);
    EXPECT_EQ(hz32, 3400000000u);

    const int ncpu[2] = {CTL_HW, HW_NCPU};
    int cpus = 0;
    len = sizeof cpus;
    ASSERT_EQ(sysctl_hw(h, ncpu, 2, &cpus, &len), 0);
    // The online processors, matching avail_cpus, and not the 8 possible ones.
    EXPECT_EQ(cpus, 4);

    std::string model;
    ASSERT_TRUE(host_arch_description(h, &model));
    EXPECT_EQ(model, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");

    std::vector<host_swap_entry> swaps;
    ASSERT_EQ(host_swap_info(h, &swaps), KERN_SUCCESS);
    ASSERT_EQ(swaps.size(), 2u);
    // The path comes back with its blank restored, so the decoding checked in the parser test also
    // applies to the host call.
    EXPECT_EQ(swaps[1].path, "/var/swap files/swapfile");
}

TEST(HostFixture, OldKernelWithoutSysfs)
{
    host_t h = oldHost();
    host_basic_info basic{};
    mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
    ASSERT_EQ(host_info(h, HOST_BASIC_INFO, &basic, &count), KERN_SUCCESS);
    EXPECT_EQ(basic.avail_cpus, 2); // counted from /proc/stat
    // The only source here is the list in /proc/stat, so the possible processors equal the
    // available ones.
    EXPECT_EQ(basic.max_cpus, 2);

    const int ncpu[2] = {CTL_HW, HW_NCPU};
    int cpus = 0;
    size_t len = sizeof cpus;
    ASSERT_EQ(sysctl_hw(h, ncpu, 2, &cpus, &len), 0);
    EXPECT_EQ(cpus, 2);
    // No cpufreq and no "cpu MHz": the rate is unknown, and says so.
    const int freq[2] = {CTL_HW, HW_CPU_FREQ};
    uint64_t hz = 0;
    len = sizeof hz;
    // errno is cleared first, so that the ENOENT below can only come from this call.
    errno = 0;
    EXPECT_EQ(sysctl_hw(h, freq, 2, &hz, &len), -1);
    EXPECT_EQ(errno, ENOENT);
    // The first number is not CTL_HW, so the name is refused although its second part exists.
    const int bad[2] = {1, HW_NCPU};
    EXPECT_EQ(sysctl_hw(h, bad, 2, &cpus, &len), -1);

    std::string model;
    ASSERT_TRUE(host_arch_description(h, &model));
    EXPECT_EQ(model, "7455, altivec supported");

    natural_t n = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t infoCount = 0;
    // Having no sensor is a failure, not a success with zero entries.
    EXPECT_EQ(host_processor_info(h, PROCESSOR_TEMPERATURE, &n, &info, &infoCount), KERN_FAILURE);

    // The list starts with an entry in it, so finding it empty shows that the call replaces what
    // was there. A host without swap areas is a success.
    std::vector<host_swap_entry> swaps{{"x", "file", 1, 1}};
    ASSERT_EQ(host_swap_info(h, &swaps), KERN_SUCCESS);
    EXPECT_TRUE(swaps.empty());
}

// One port is read again and again while its stat file changes underneath it, from missing through
// longer and longer contents to garbage. Each call must report the file as it is at that moment,
// so neither an early failure nor an old reading may stick.
TEST(HostFiles, KeptOpenFilesSeeRewritesAndLateArrivals)
{
    FakeHost fake;
    natural_t n = 0;
    // Not there yet: a failure, and no failure remembered.
    EXPECT_EQ(host_processor_load_sample(fake.host(), nullptr, 0, &n), KERN_FAILURE);
    // The first number of an entry is the processor and the second its user ticks, as the checks
    // below show.
    fake.setCpus({{0, 1, 0, 0, 0}});
    host_cpu_sample s[2] = {};
    ASSERT_EQ(host_processor_load_sample(fake.host(), s, 2, &n), KERN_SUCCESS);
    EXPECT_EQ(s[0].ticks.cpu_ticks[CPU_STATE_USER], 1u);
    // Rewritten in place, read through the descriptor kept open.
    fake.setCpus({{0, 2, 0, 0, 0}, {1, 3, 0, 0, 0}});
    ASSERT_EQ(host_processor_load_sample(fake.host(), s, 2, &n), KERN_SUCCESS);
    // The file has grown from one processor to two, so the count has to be taken anew with each
    // reading.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(s[0].ticks.cpu_ticks[CPU_STATE_USER], 2u);
    EXPECT_EQ(s[1].ticks.cpu_ticks[CPU_STATE_USER], 3u);
    // A file larger than the first buffer is read whole.
    std::vector<FakeHost::Cpu> many;
    for (unsigned i = 0; i < 512; ++i)
        many.push_back({i, i, 0, 0, 0});
    fake.setCpus(many);
    // The small array has room for two samples only, so this reading needs one of its own.
    std::vector<host_cpu_sample> big(512);
    ASSERT_EQ(host_processor_load_sample(fake.host(), big.data(), 512, &n), KERN_SUCCESS);
    EXPECT_EQ(n, 512u);
    // The last processor is checked because it is the one a cut-off reading would lose.
    EXPECT_EQ(big[511].ticks.cpu_ticks[CPU_STATE_USER], 511u);
    // Garbage only: a failure, not zero processors.
    fake.writeProc("stat", "cpu0 truncated");
    EXPECT_EQ(host_processor_load_sample(fake.host(), s, 2, &n), KERN_FAILURE);
}

// These figures belong to the machine that runs the tests. Values sysconf also knows are compared
// exactly; the others change while the test runs or differ between machines, so they only get
// lower bounds.
TEST(HostLive, AgreesWithSysconf)
{
    host_t h = mach_host_self();
    host_basic_info basic{};
    mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
    ASSERT_EQ(host_info(h, HOST_BASIC_INFO, &basic, &count), KERN_SUCCESS);
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(basic.memory_size, uint64_t(sysconf(_SC_PHYS_PAGES)) * page);
    EXPECT_EQ(basic.avail_cpus, sysconf(_SC_NPROCESSORS_ONLN));
    // Processors that are possible but offline raise only the maximum, so the two may differ.
    EXPECT_GE(basic.max_cpus, basic.avail_cpus);
    vm_size_t size = 0;
    ASSERT_EQ(host_page_size(h, &size), KERN_SUCCESS);
    EXPECT_EQ(size, page);

    natural_t n = 0;
    // No samples are wanted here, only the count, hence the null buffer with capacity 0.
    ASSERT_EQ(host_processor_load_sample(h, nullptr, 0, &n), KERN_SUCCESS);
    EXPECT_EQ(n, natural_t(basic.avail_cpus));

    processor_set_name_t pset = MACH_PORT_NULL;
    ASSERT_EQ(processor_set_default(h, &pset), KERN_SUCCESS);
    processor_set_load_info ps{};
    count = PROCESSOR_SET_LOAD_INFO_COUNT;
    ASSERT_EQ(processor_set_statistics(pset, PROCESSOR_SET_LOAD_INFO,
                                       reinterpret_cast<processor_set_info_t>(&ps), &count),
              KERN_SUCCESS);
    // The test process itself is a task, so there is at least one.
    EXPECT_GE(ps.task_count, 1);
    // A task has at least one thread, so the thread count cannot be the lower of the two.
    EXPECT_GE(ps.thread_count, ps.task_count);
}

} // namespace
