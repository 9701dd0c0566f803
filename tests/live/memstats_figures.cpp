// SPDX-License-Identifier: MIT
// Memory statistics: the figures from exact page counts, paging since the
// previous reading, the swap areas and the pager listing parser, and the
// real machine's "used" against `free -b`.

#include "Lib/MenuMeterMemStats.h"
#include "support/FakeHost.h"
#include "support/QtTestApp.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Checks the memory figures at four levels: pure arithmetic on page counts, a fake host whose proc
// files the tests rewrite, a recorded machine, and the real one. A statistics object takes its
// paging baseline when it is created and moves it with each successful reading, so the order of
// setting counters, creating the object and reading decides the expected deltas. The swap tests
// likewise rely on one object remembering the folder and the highest count it has seen. The live
// tests allow for other programs using the machine at the same time.
constexpr uint64_t MiB = 1048576;
// Both units are 64 bits wide, so products such as 64 * GiB, which is 68719476736, do not
// overflow.
constexpr uint64_t GiB = 1024 * MiB;

class MemStats : public ::testing::Test
{
protected:
    // Some of the tests run a child process or ask for the program's directory, and Qt needs an
    // application object for that.
    void SetUp() override { ensureQtApplication(); }
};

TEST_F(MemStats, FiguresFromPageCounts)
{
    // Free counts the inactive pages too. In the first row 4000 pages of 4096 bytes are 15.625
    // MiB, which leaves 112.375 of 128 as used, while freepage takes only the 1000 free pages,
    // 3.90625 MiB.
    const struct {
        const char *name;
        uint64_t total, page, free, inactive, active, wire;
        double wantFree, wantUsed, wantFreepage;
    } cases[] = {
        {"128 MiB, 4 KiB pages", 128 * MiB, 4096, 1000, 3000, 0, 0, 15.625, 112.375, 3.90625},
        // Byte products beyond 32 bits stay exact.
        {"64 GiB machine", 64 * GiB, 4096, 3 * GiB / 4096, 5 * GiB / 4096, 0, 0, 8192.0, 57344.0,
         3072.0},
        {"16 KiB pages", 1 * GiB, 16384, 1024, 1024, 0, 0, 32.0, 992.0, 16.0},
        // A source that claims more free than there is never yields a
        // negative "used".
        {"free beyond total", 1 * MiB, 4096, 512, 0, 0, 0, 2.0, 0.0, 2.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vm_statistics vm{};
        vm.free_count = c.free;
        vm.inactive_count = c.inactive;
        // Fixed for every row: with 4 KiB pages they are 1 MiB active and 2 MiB wired. The
        // expected free and used figures do not include them, as used is derived from total and
        // free.
        vm.active_count = 256;
        vm.wire_count = 512;
        MenuMeterMemStatsResult r = MenuMeterMemStats::resultFrom(vm, c.page, c.total, 0, 0);
        EXPECT_DOUBLE_EQ(r.total, double(c.total) / MiB);
        EXPECT_DOUBLE_EQ(r.free, c.wantFree);
        EXPECT_DOUBLE_EQ(r.used, c.wantUsed);
        EXPECT_DOUBLE_EQ(r.freepage, c.wantFreepage);
        EXPECT_DOUBLE_EQ(r.inactive, double(c.inactive * c.page) / MiB);
        EXPECT_DOUBLE_EQ(r.active, 256.0 * double(c.page) / MiB);
        EXPECT_DOUBLE_EQ(r.wire, 512.0 * double(c.page) / MiB);
        // False only for the last row, where 512 pages make 2 MiB free out of a total of 1 MiB.
        // Used is held at zero there, so the sum exceeds the total.
        if (c.total >= (c.free + c.inactive) * c.page) {
            EXPECT_DOUBLE_EQ(r.free + r.used, r.total);
        }
    }
}

TEST_F(MemStats, MeasuresAFakeMachine)
{
    FakeHost fake;
    // Set before the object is created, so that the figures do not depend on the page size of the
    // machine running the test.
    host_set_page_size(fake.host(), 4096);
    // 128 MiB: 1000 pages strictly free, 3000 more reclaimable.
    fake.setMemory(128 * MiB, 1000 * 4096, 4000 * 4096, 20 * MiB);
    fake.setPaging({.pswpin = 40, .pswpout = 70, .pgfault = 9000, .pgmajfault = 500});
    auto stats = MenuMeterMemStats::init(fake.host());
    ASSERT_TRUE(stats);
    auto r = stats->getMemStats();
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->total, 128.0);
    EXPECT_DOUBLE_EQ(r->free, 15.625);
    EXPECT_DOUBLE_EQ(r->used, 112.375);
    EXPECT_DOUBLE_EQ(r->freepage, 3.90625);
    EXPECT_DOUBLE_EQ(r->active, 20.0);
    // Page-ins follow pgmajfault, 500, and not the 40 pages swapped in.
    EXPECT_EQ(r->pageins, 500);
    EXPECT_EQ(r->pageouts, 70);
    EXPECT_EQ(r->faults, 9000);
    EXPECT_EQ(r->lookups, 9000);
    // Hits are the lookups that needed no read from disk: 9000 faults less 500 major ones.
    EXPECT_EQ(r->hits, 8500);
    EXPECT_EQ(r->cowfaults, 0);

    // The equal size and the presence of each listed key together prove that the dictionary holds
    // exactly these fifteen keys.
    const QVariantMap d = r->toDictionary();
    const QStringList keys = {"total",    "free",     "used",      "active",       "inactive",
                              "wire",     "freepage", "hits",      "lookups",      "pageins",
                              "pageouts", "faults",   "cowfaults", "deltapageins", "deltapageouts"};
    EXPECT_EQ(d.size(), keys.size());
    for (const QString &k : keys)
        EXPECT_TRUE(d.contains(k)) << k.toStdString();
    EXPECT_DOUBLE_EQ(d.value("used").toDouble(), 112.375);
    EXPECT_EQ(d.value("pageins").toLongLong(), 500);
    // The counters have not changed since the object was created, and that is where the first
    // delta is measured from.
    EXPECT_EQ(d.value("deltapageins").toLongLong(), 0);

    // The files vanish: no figures, and no object for a host that is not.
    fake.removeProc("vmstat");
    EXPECT_FALSE(stats->getMemStats());
    EXPECT_FALSE(MenuMeterMemStats::init(MACH_PORT_NULL));
}

TEST_F(MemStats, PagingSinceThePreviousMeasurement)
{
    FakeHost fake;
    fake.setMemory(GiB, GiB / 2, GiB / 2);
    // Has to come before init, which takes these counters as its baseline. The first step then
    // gives 600 - 500 = 100 page-ins and 55 - 50 = 5 page-outs.
    fake.setPaging({.pswpout = 50, .pgmajfault = 500});
    auto stats = MenuMeterMemStats::init(fake.host());
    ASSERT_TRUE(stats);

    // The rows run in order on one object, each measured against the last good reading. After the
    // unreadable step the baseline is still 600, so 650 gives 50. After the reset 30 is below 650
    // and counts in full, and the last row gives 2147483696 - 30.
    const struct {
        const char *name;
        bool readable;
        uint64_t pgmajfault, pswpout;
        int64_t deltaIn, deltaOut;
    } steps[] = {
        {"first measurement reports the paging since creation", true, 600, 55, 100, 5},
        {"nothing new", true, 600, 55, 0, 0},
        {"unreadable: nothing reported", false, 0, 0, 0, 0},
        {"next good one covers the gap", true, 650, 60, 50, 5},
        // 64-bit counters do not wrap; a smaller one was reset, and all it
        // counted since is new.
        {"counter reset", true, 30, 2, 30, 2},
        {"past 2^31 there is no sign to lose", true, 2147483696u, 2, 2147483666, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        if (!s.readable) {
            // An empty listing stands for an unreadable one: the reading fails, and the same
            // object must recover at the next step.
            fake.writeProc("vmstat", "");
            EXPECT_FALSE(stats->getMemStats());
            continue;
        }
        fake.setPaging({.pswpout = s.pswpout, .pgmajfault = s.pgmajfault});
        auto r = stats->getMemStats();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->deltapageins, s.deltaIn);
        EXPECT_EQ(r->deltapageouts, s.deltaOut);
        // The plain count is the kernel's figure as it stands, not a sum of deltas, so after the
        // reset it falls to 30 as well.
        EXPECT_EQ(r->pageins, int64_t(s.pgmajfault));
    }
    // The new reading comes first and the previous one second.
    EXPECT_EQ(MenuMeterMemStats::pagingDelta((1ull << 40) + 5, 1ull << 40), 5u);
}

// Page-ins are the pages read in from backing store on demand, files and
// swap alike; page-outs are the pages written to swap. A machine without
// swap still pages programs and mapped files in.
TEST_F(MemStats, PageInsCountFileBackedAndSwapPages)
{
    // In the swapping case page-ins grow by 420 - 300 = 120. Adding the 80 swap-ins would give 200
    // and count them twice. Page-outs grow by 460 - 400 = 60.
    const struct {
        const char *name;
        FakeHost::Paging before, after;
        int64_t pageins, pageouts, deltaIn, deltaOut;
    } cases[] = {
        {"no swap: libraries and mapped files read in",
         {.pgfault = 5000, .pgmajfault = 300},
         {.pgfault = 9000, .pgmajfault = 550},
         550,
         0,
         250,
         0},
        // A swap-in is itself a major fault: it is counted once.
        {"swapping: the swap-ins are among the major faults",
         {.pswpin = 100, .pswpout = 400, .pgfault = 5000, .pgmajfault = 300},
         {.pswpin = 180, .pswpout = 460, .pgfault = 6000, .pgmajfault = 420},
         420,
         460,
         120,
         60},
        {"idle machine", {.pgmajfault = 77}, {.pgmajfault = 77}, 77, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so that the baseline comes from the case's own "before"
        // counters. These must be set before init and replaced after it.
        FakeHost fake;
        fake.setMemory(GiB, GiB / 2, GiB / 2);
        fake.setPaging(c.before);
        auto stats = MenuMeterMemStats::init(fake.host());
        ASSERT_TRUE(stats);
        fake.setPaging(c.after);
        auto r = stats->getMemStats();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pageins, c.pageins);
        EXPECT_EQ(r->pageouts, c.pageouts);
        EXPECT_EQ(r->deltapageins, c.deltaIn);
        EXPECT_EQ(r->deltapageouts, c.deltaOut);
    }
}

TEST_F(MemStats, SwapAreas)
{
    FakeHost fake;
    fake.setMemory(GiB, GiB / 2, GiB / 2);
    auto stats = MenuMeterMemStats::init(fake.host());
    ASSERT_TRUE(stats);
    EXPECT_FALSE(stats->getSwapStats()); // no listing at all

    const char *heading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    // Sizes are listed in KiB and reported in MiB: 1048576 + 524288 KiB make 1536. The path is the
    // folder of the first area listed. The backslash with 040 is how the kernel writes a blank in
    // a file name, which keeps the columns apart.
    const struct {
        std::string areas;
        const char *path;
        int count, max;
        double size;
    } steps[] = {
        {"/var/vm/swap\\040file0 file 1048576 0 -2\n/dev/sda2 partition 524288 0 -3\n", "/var/vm",
         2, 2, 1536.0},
        {"/dev/sda2 partition 524288 0 -3\n/swapfile file 1024 0 -4\n/x file 1024 0 -5\n", "/dev",
         3, 3, 514.0},
        // The most seen never decreases.
        {"/swapfile file 1024 0 -4\n", "/", 1, 3, 1.0},
        // No swap now: the last known folder, nothing counted.
        {"", "/", 0, 3, 0.0},
    };
    // All steps share one object, because the highest count and the last folder are remembered
    // between readings. Their order matters: the 3 seen in the second step is still expected in
    // the last two.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.areas);
        // Replaces the whole listing. The heading is always there, so the last step is a machine
        // with no swap areas, not one without a listing.
        fake.writeProc("swaps", heading + s.areas);
        auto swap = stats->getSwapStats();
        ASSERT_TRUE(swap);
        EXPECT_EQ(swap->swappath, QString::fromUtf8(s.path));
        EXPECT_EQ(swap->swapcount, s.count);
        EXPECT_EQ(swap->swapcountmax, s.max);
        EXPECT_DOUBLE_EQ(swap->swapsize, s.size);
    }
}

TEST_F(MemStats, PagerListingParser)
{
    // The path starts at the first word after -F that begins with a slash and runs to the next
    // option or the end of the line, blanks included. It is then split at the last slash into
    // folder and file prefix. Rows with nullopt expect no result.
    const struct {
        const char *name;
        const char *listing;
        std::optional<std::pair<const char *, const char *>> location;
    } cases[] = {
        {"plain pager line",
         "  PID  TT  STAT      TIME COMMAND\n"
         "    1  ??  Ss     0:01.50 /sbin/launchd\n"
         "   63  ??  Ss     0:00.01 dynamic_pager -F /private/var/vm/swapfile\n",
         std::pair{"/private/var/vm", "swapfile"}},
        {"path with a blank ends at the next option",
         "   63  ??  Ss   0:00.01 dynamic_pager -F /Volumes/Swap Disk/vm/swapfile -S 80000000\n",
         std::pair{"/Volumes/Swap Disk/vm", "swapfile"}},
        {"two blanks in a row are kept", "dynamic_pager -F /Volumes/A  B/swapfile\n",
         std::pair{"/Volumes/A  B", "swapfile"}},
        {"words before the path are skipped", "dynamic_pager -F -H 40000000 /var/vm/swapfile\n",
         std::pair{"/var/vm", "swapfile"}},
        {"-F without a path: the search goes on",
         "dynamic_pager -F -S\n"
         "dynamic_pager -H 1 -F /private/var/vm/swapfile\n",
         std::pair{"/private/var/vm", "swapfile"}},
        {"pager name must be a word of its own",
         "/sbin/dynamic_pager -F /private/var/vm/swapfile\n", std::nullopt},
        {"no pager line", "    1  ??  Ss     0:01.50 /sbin/launchd\n", std::nullopt},
        {"no -F", "dynamic_pager /private/var/vm/swapfile\n", std::nullopt},
        {"empty listing", "", std::nullopt},
        {"file at the root", "dynamic_pager -F /swapfile", std::pair{"/", "swapfile"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto found = MenuMeterMemStats::swapLocationFromListing(c.listing);
        // Presence is compared first. After that, a found location means that an expected one
        // exists too, so both can be read below.
        ASSERT_EQ(found.has_value(), c.location.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->path, QString::fromUtf8(c.location->first));
        EXPECT_EQ(found->prefix, QString::fromUtf8(c.location->second));
    }
    const MenuMeterSwapLocation fallback = MenuMeterMemStats::defaultSwapLocation();
    // The default folder ends in a slash, while the folders taken from a listing do not, apart
    // from the root itself.
    EXPECT_EQ(fallback.path, QStringLiteral("/var/vm/"));
    EXPECT_EQ(fallback.prefix, QStringLiteral("swapfile"));
}

TEST_F(MemStats, FixtureMachine)
{
    const std::string root = MARVANE_FIXTURES_DIR "/proc/host-x86";
    // Gives the library a host that reads the recorded proc and sys trees, so exact figures can be
    // expected on whatever machine the test runs.
    host_t h = mach_host_for_root(root + "/proc", root + "/sys");
    auto stats = MenuMeterMemStats::init(h);
    ASSERT_TRUE(stats);
    auto r = stats->getMemStats();
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->total, 8056372.0 / 1024);
    // The recorded figures are in KiB: 8056372 total less 5284992 available are 2771380, about
    // 2706.43 MiB.
    EXPECT_NEAR(r->used, (8056372.0 - 5284992.0) / 1024, 0.01);
    EXPECT_EQ(r->pageins, 19344); // pgmajfault
    EXPECT_EQ(r->pageouts, 5432); // pswpout
    auto swap = stats->getSwapStats();
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->swapcount, 2);
    EXPECT_EQ(swap->swappath, QStringLiteral("/dev"));
    // The areas add up to 2097148 KiB, which is 4 KiB short of 2048 MiB.
    EXPECT_DOUBLE_EQ(swap->swapsize, 2048.0 - 4.0 / 1024);
}

// total - available of the "Mem:" line of `free -b`, in bytes.
std::optional<double> freeUsedBytes()
{
    QProcess p;
    p.start(QStringLiteral("free"), {QStringLiteral("-b")});
    // waitForFinished is false both when the program could not be started and when it takes longer
    // than ten seconds.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList lines = out.split(u'\n');
    if (lines.size() < 2)
        return std::nullopt;
    // The columns are padded with runs of blanks. simplified reduces each run to one, so that
    // split yields no empty fields.
    const QStringList head = lines[0].simplified().split(u' ');
    // The column is looked up by its heading because not every version of free prints it. Without
    // it the index is -1 and the function returns nothing. With the heading "total used free
    // shared buff/cache available" the index is 5 and the value is field 6.
    const qsizetype availableColumn = head.indexOf(QStringLiteral("available"));
    for (const QString &line : lines) {
        if (!line.startsWith(QStringLiteral("Mem:")))
            continue;
        const QStringList f = line.simplified().split(u' ');
        // f[0] is "Mem:", so a heading column i is field i + 1.
        if (availableColumn < 0 || f.size() <= availableColumn + 1)
            return std::nullopt;
        // Field 1 is the total. The program's own "used" column is not taken, since versions
        // differ in how they work it out.
        return f[1].toDouble() - f[availableColumn + 1].toDouble();
    }
    return std::nullopt;
}

TEST_F(MemStats, LiveUsedAgreesWithFree)
{
    if (QStandardPaths::findExecutable(QStringLiteral("free")).isEmpty())
        GTEST_SKIP() << "no free(1) on this machine";
    auto stats = MenuMeterMemStats::init();
    ASSERT_TRUE(stats);
    // Memory moves while `free` runs (other programs build and exit), so our
    // readings bracket its own; three tries before calling it a fault.
    bool agreed = false;
    for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
        // The order of these three calls matters: the reading of free has to lie between our two.
        auto before = stats->getMemStats();
        auto fromFree = freeUsedBytes();
        auto after = stats->getMemStats();
        ASSERT_TRUE(before && after && fromFree);
        const double freeMb = *fromFree / MiB;
        // The range is widened by two percent on each side. Readings of 1000 and 1010 MB accept
        // anything from 980 to 1030.2.
        const double lo = std::min(before->used, after->used) * 0.98;
        const double hi = std::max(before->used, after->used) * 1.02;
        std::printf("used: ours %.1f..%.1f MB, free -b %.1f MB\n", before->used, after->used,
                    freeMb);
        agreed = freeMb >= lo && freeMb <= hi;
        // Holds within a single reading however much memory moves, so it is checked at every
        // attempt and not only at the one that agrees.
        EXPECT_DOUBLE_EQ(before->free + before->used, before->total);
    }
    EXPECT_TRUE(agreed);
}

// A page of a file that is not in the page cache has to be read from disk
// when it is touched through a mapping: the machine's page-in count grows
// by at least that page, swap or no swap.
TEST_F(MemStats, LivePageInsGrowWhenAMappedFileIsReadFromDisk)
{
    auto stats = MenuMeterMemStats::init();
    ASSERT_TRUE(stats);
    // Moves the baseline to just before the file is made. The next reading's delta then covers
    // exactly the time between the two.
    auto before = stats->getMemStats();
    ASSERT_TRUE(before);

    // Next to the test program rather than in /tmp, which is often a tmpfs
    // whose pages never leave memory.
    QTemporaryFile file(QCoreApplication::applicationDirPath() + "/pagein-XXXXXX");
    ASSERT_TRUE(file.open());
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t length = size_t(page) * 64;
    ASSERT_EQ(file.write(QByteArray(qsizetype(length), 'x')), qint64(length));
    // Hands Qt's own buffer to the kernel; fsync below can only write out what the kernel already
    // has.
    ASSERT_TRUE(file.flush());
    const int fd = int(file.handle());
    // Pages not yet written to disk would stay in the cache despite the advice below, so they are
    // made clean first.
    ASSERT_EQ(::fsync(fd), 0);
    // Clean pages of our own file may be dropped from the cache.
    ASSERT_EQ(::posix_fadvise(fd, 0, off_t(length), POSIX_FADV_DONTNEED), 0);
    // Mapped only after the cache has been dropped, and not touched until mincore has looked at
    // it.
    void *map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char resident = 1;
    // Asks about the first page only, and before it is read: touching the page would bring it into
    // memory and spoil the answer.
    ASSERT_EQ(::mincore(map, size_t(page), &resident), 0);
    // The advice to drop the pages is not binding and some file systems keep them. Only the lowest
    // bit of the answer is defined, hence the mask.
    const bool evicted = (resident & 1) == 0;
    // volatile keeps the compiler from leaving out the reads, which are there to cause page
    // faults.
    const volatile char *bytes = static_cast<const char *>(map);
    char sum = 0;
    // One byte per page is enough to fault the whole page in.
    for (size_t off = 0; off < length; off += size_t(page))
        sum = char(sum + bytes[off]);
    EXPECT_EQ(sum, char(64 * 'x'));
    ::munmap(map, length);

    auto after = stats->getMemStats();
    ASSERT_TRUE(after);
    std::printf("page-ins %lld -> %lld, page-outs %lld -> %lld%s\n",
                static_cast<long long>(before->pageins), static_cast<long long>(after->pageins),
                static_cast<long long>(before->pageouts), static_cast<long long>(after->pageouts),
                evicted ? "" : " (file system kept the page cached)");
    EXPECT_GE(after->pageouts, before->pageouts);
    // Holds exactly, despite other programs, because no reading of this object lies between the
    // two.
    EXPECT_EQ(after->deltapageins, after->pageins - before->pageins);
    if (evicted) {
        // At least one and not 64: the kernel reads ahead, so a single major fault can bring in
        // many neighbouring pages.
        EXPECT_GE(after->deltapageins, 1);
    } else {
        // With the page still cached no read from disk is certain, so all that can be asked is
        // that the count did not fall.
        EXPECT_GE(after->pageins, before->pageins);
    }
}

} // namespace
