// SPDX-License-Identifier: MIT
// Processor statistics: load shares from exact ticks on a fake host
// (wrap-around, pooling, processors going offline and coming online), the
// clock, name, task and temperature texts.

#include "Lib/MenuMeterCPUStats.h"
#include "foundation/Bundle.h"
#include "support/FakeHost.h"
#include "support/QtTestApp.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Cpu = FakeHost::Cpu;

// Sets the default locale to C around each test. The default is shared by the whole process, and
// the number texts depend on it.
class CpuStats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        QLocale::setDefault(QLocale::c());
    }
    // Runs even when a test stops at a failed assertion, so a German locale set in a test does not
    // leak into the next one.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Compares the shares with a tolerance of a few units in the last place, since quotients such as
// 30.0 / 90 are not exact in binary. The checks are not fatal, so one run reports each share that
// is off.
void expectLoad(const MenuMeterCPULoad &got, const MenuMeterCPULoad &want)
{
    EXPECT_DOUBLE_EQ(got.system, want.system);
    EXPECT_DOUBLE_EQ(got.user, want.user);
    EXPECT_DOUBLE_EQ(got.nice, want.nice);
    EXPECT_DOUBLE_EQ(got.systemwithoutnice, want.systemwithoutnice);
    EXPECT_DOUBLE_EQ(got.userwithoutnice, want.userwithoutnice);
}

// The expected entry for a processor that did no work, but also where no tick elapsed or the
// processor is offline.
constexpr MenuMeterCPULoad kIdle{0, 0, 0, 0, 0};

// Ticks at creation and at the measurement. A row holds the processor's number, then user, nice,
// system and idle ticks, optionally followed by iowait, irq, softirq and steal. The expected
// shares stand in the order system, user, nice, then system and user with the nice ticks left out
// of the total.
struct LoadCase {
    const char *name;
    std::vector<Cpu> before, after;
    bool pooled;
    // One entry when pooled, otherwise one per processor.
    std::vector<MenuMeterCPULoad> want;
};

TEST_F(CpuStats, LoadSharesFromTicks)
{
    // In "pooled with nice" the two processors add up to 200 ticks: 20 user, 40 nice, 40 system
    // and 100 idle. Without nice the total is 160, hence 40 / 160 and 20 / 160. In the last case
    // system is 10 + 5 + 3 + 2 = 20 of 80 ticks, so its share is 0.25.
    const LoadCase cases[] = {
        {"50 user, 30 system, 10 nice, 10 idle",
         {{0, 1000, 1000, 1000, 1000}},
         {{0, 1050, 1010, 1030, 1010}},
         false,
         {{0.3, 0.5, 0.1, 30.0 / 90, 50.0 / 90}}},
        {"no tick elapsed: every share 0.0", {{0, 5, 5, 5, 5}}, {{0, 5, 5, 5, 5}}, false, {kIdle}},
        {"no tick elapsed, pooled",
         {{0, 5, 5, 5, 5}, {1, 1, 1, 1, 1}},
         {{0, 5, 5, 5, 5}, {1, 1, 1, 1, 1}},
         true,
         {kIdle}},
        // 4294967290 -> 10 is 16 ticks; with 16 idle ticks the share is half.
        {"counter wrapped at 2^32",
         {{0, 4294967290u, 0, 0, 0}},
         {{0, 10, 0, 0, 16}},
         false,
         {{0, 0.5, 0, 0, 0.5}}},
        // The kernel's 64-bit counter passing 2^32 reads the same way.
        {"64-bit counter crossing 2^32",
         {{0, 4294967290u, 0, 0, 0}},
         {{0, 4294967306u, 0, 0, 16}},
         false,
         {{0, 0.5, 0, 0, 0.5}}},
        // Totals 100 and 300: a mean of the two shares would say 0.5 user;
        // by ticks the busy processor weighs a quarter.
        {"pooled weighs processors by their ticks",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
         {{0, 100, 0, 0, 0}, {1, 0, 0, 0, 300}},
         true,
         {{0, 0.25, 0, 0, 0.25}}},
        {"per processor, in processor order",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
         {{0, 100, 0, 0, 0}, {1, 0, 0, 0, 300}},
         false,
         {{0, 1, 0, 0, 1}, kIdle}},
        {"pooled with nice",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
         {{0, 20, 40, 20, 20}, {1, 0, 0, 20, 80}},
         true,
         {{40.0 / 200, 20.0 / 200, 40.0 / 200, 40.0 / 160, 20.0 / 160}}},
        {"irq, softirq and steal are system; iowait is idle",
         {{0, 0, 0, 0, 0}},
         {{0, 0, 0, 10, 40, 20, 5, 3, 2}},
         false,
         {{0.25, 0, 0, 0.25, 0}}},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost fake;
        // Must come before init(), which takes its first reading from these ticks. The first call
        // to currentLoad() is then measured against them.
        fake.setCpus(c.before);
        auto stats = MenuMeterCPUStats::init(fake.host());
        ASSERT_TRUE(stats);
        fake.setCpus(c.after);
        auto load = stats->currentLoad(c.pooled);
        ASSERT_TRUE(load.has_value());
        // Fatal on purpose, because the loop below indexes the result by the expected size.
        ASSERT_EQ(load->size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            expectLoad((*load)[i], c.want[i]);
    }
}

TEST_F(CpuStats, EachMeasurementCoversTheIntervalSinceTheLastGoodOne)
{
    FakeHost fake;
    fake.setCpus({{0, 0, 0, 0, 0}});
    auto stats = MenuMeterCPUStats::init(fake.host());
    ASSERT_TRUE(stats);

    fake.setCpus({{0, 10, 0, 0, 10}});
    // Only success matters here. The call moves the reference point to 10 user and 10 idle ticks,
    // from which the later figures are counted.
    ASSERT_TRUE(stats->currentLoad(false));
    // A failed reading leaves the previous ticks alone ...
    fake.writeProc("stat", "cpu0 garbage\n");
    // An unreadable processor line gives no result at all, not a row of zeros that would look like
    // an idle machine.
    EXPECT_FALSE(stats->currentLoad(true).has_value());
    fake.removeProc("stat");
    EXPECT_FALSE(stats->currentLoad(false).has_value());
    // ... so the next good one spans the whole gap: 30 user of 40 ticks.
    fake.setCpus({{0, 40, 0, 0, 20}});
    auto load = stats->currentLoad(false);
    ASSERT_TRUE(load);
    expectLoad(load->at(0), {0, 30.0 / 40, 0, 0, 30.0 / 40});
    // And the call after that only the newest interval.
    fake.setCpus({{0, 40, 0, 0, 30}});
    load = stats->currentLoad(true);
    ASSERT_TRUE(load);
    // Only ten idle ticks have passed since the last call, so the load is zero. Counted from the
    // start it would be 40 of 70 ticks.
    expectLoad(load->at(0), kIdle);
}

// init() gives no object when it has no first reading to measure from: with no processors set up,
// with a stat file that lists none, and with a null port.
TEST_F(CpuStats, NoTicksNoObject)
{
    FakeHost fake;
    EXPECT_FALSE(MenuMeterCPUStats::init(fake.host()));
    fake.writeProc("stat", "intr 1 2 3\n");
    EXPECT_FALSE(MenuMeterCPUStats::init(fake.host()));
    EXPECT_FALSE(MenuMeterCPUStats::init(MACH_PORT_NULL));
}

TEST_F(CpuStats, ProcessorsGoingOfflineAndComingOnline)
{
    FakeHost fake;
    // The four processors seen at creation fix the number of entries for the object's lifetime.
    fake.setCpus({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}});
    auto stats = MenuMeterCPUStats::init(fake.host());
    ASSERT_TRUE(stats);

    // 1 and 3 go offline: they give idle entries and count for nothing.
    fake.setCpus({{0, 100, 0, 0, 0}, {2, 0, 0, 0, 100}});
    auto load = stats->currentLoad(false);
    ASSERT_TRUE(load);
    // Four entries, although the file now lists only two processors.
    ASSERT_EQ(load->size(), 4u);
    expectLoad((*load)[0], {0, 1, 0, 0, 1});
    expectLoad((*load)[1], kIdle);
    // Idle for a different reason than its neighbours: processor 2 is online, but its 100 ticks
    // were idle ones.
    expectLoad((*load)[2], kIdle);
    expectLoad((*load)[3], kIdle);

    // 1 comes back with its counters where it left them; the kernel also
    // lists processors never seen before, and not in order. Those are not
    // measured, however busy.
    fake.setCpus({{7, 900, 0, 0, 0},
                  {2, 0, 0, 0, 150},
                  {0, 150, 0, 0, 50},
                  {1, 40, 0, 0, 60},
                  {5, 900, 0, 0, 0},
                  {6, 900, 0, 0, 0},
                  {4, 900, 0, 0, 0},
                  {8, 900, 0, 0, 0},
                  {9, 900, 0, 0, 0}});
    load = stats->currentLoad(true);
    ASSERT_TRUE(load);
    // Since the last good reading processor 0 gained 50 user and 50 idle ticks and processor 2
    // gained 50 idle ones. Processor 1 is counted from its reading before it went offline, so it
    // adds 40 user and 60 idle.
    ASSERT_EQ(load->size(), 1u);
    // 50 + 40 user of 100 + 100 + 50 ticks.
    expectLoad((*load)[0], {0, 90.0 / 250, 0, 0, 90.0 / 250});
    load = stats->currentLoad(false);
    ASSERT_TRUE(load);
    // The processors numbered 4 to 9 get no entries, even after a reading that listed them.
    EXPECT_EQ(load->size(), 4u);
}

// Above 1000000000 Hz the text is in GHz with two rounded decimals, so 2445404000 gives 2.45. At
// exactly that value and below it is in whole MHz, cut off and not rounded: 999999999 gives 999.
TEST_F(CpuStats, ClockSpeedTexts)
{
    const struct {
        // Needs 64 bits: 4500000000 does not fit into 32.
        uint64_t hz;
        const char *text;
    } cases[] = {
        {1250000000, "1.25GHz"}, {867000000, "867MHz"},   {1000000000, "1000MHz"},
        {999999999, "999MHz"},   {1000000001, "1.00GHz"}, {4500000000u, "4.50GHz"},
        {2445404000, "2.45GHz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MenuMeterCPUStats::clockSpeedText(c.hz, QLocale::c()), QString::fromUtf8(c.text))
            << c.hz;
    // Only the decimal sign follows the locale; the unit stays the same.
    EXPECT_EQ(MenuMeterCPUStats::clockSpeedText(1250000000, QLocale(QLocale::German)),
              QStringLiteral("1,25GHz"));
}

TEST_F(CpuStats, NameSpeedAndCountFromTheHost)
{
    FakeHost fake;
    fake.setCpus({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
    // The run of spaces inside the name is deliberate: the expected text has a single one.
    fake.writeProc("cpuinfo", "processor\t: 0\nmodel name\t: PowerPC   G4\ncpu MHz\t: 867.000\n");
    auto stats = MenuMeterCPUStats::init(fake.host());
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->cpuName(), QStringLiteral("PowerPC G4"));
    EXPECT_EQ(stats->cpuSpeed(), QStringLiteral("867MHz"));
    EXPECT_EQ(stats->numberOfCPUs(), 2u);
    EXPECT_EQ(stats->processorDescription(), QStringLiteral("2 PowerPC G4 @ 867MHz"));

    // cpufreq's maximum wins over cpuinfo's current rate, in the user's
    // number format.
    fake.writeSys("devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "1250000\n");
    // The count of 3 comes from this range, as the stat file still lists two processors.
    fake.writeSys("devices/system/cpu/online", "0-2\n");
    // Set before the new object is created. The first one keeps out of this, as speed and count
    // are checked again on a fresh object.
    QLocale::setDefault(QLocale(QLocale::German));
    stats = MenuMeterCPUStats::init(fake.host());
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->processorDescription(), QStringLiteral("3 PowerPC G4 @ 1,25GHz"));

    // A host with ticks but no processor information still gives an object, with placeholder texts
    // for name and speed.
    FakeHost bare;
    bare.setCpus({{0, 0, 0, 0, 0}});
    stats = MenuMeterCPUStats::init(bare.host());
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->cpuName(), QStringLiteral("Unknown CPU"));
    EXPECT_EQ(stats->cpuSpeed(), QStringLiteral("Unknown speed"));
}

// Two of the type numbers replace the reported name, even an empty one. 0x139 has no replacement,
// so the reported text stays. Without a type, a name that is empty or only blanks becomes "Unknown
// CPU".
TEST_F(CpuStats, ProcessorNameOverrides)
{
    const struct {
        const char *arch;
        std::optional<uint32_t> type;
        const char *name;
    } cases[] = {
        {"Intel(R) Xeon(R)", std::nullopt, "Intel(R) Xeon(R)"},
        {"", std::nullopt, "Unknown CPU"},
        {"  ", std::nullopt, "Unknown CPU"},
        {"ppc7450", 0x111u, "PowerPC 7455"},
        {"", 0x111u, "PowerPC 7455"},
        {"ppc750", 0x120u, "PowerPC 750fx"},
        {"ppc970", 0x139u, "ppc970"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MenuMeterCPUStats::cpuPrettyName(QString::fromUtf8(c.arch), c.type),
                  QString::fromUtf8(c.name))
            << c.arch;
}

TEST_F(CpuStats, TaskAndThreadCounts)
{
    FakeHost fake;
    fake.setCpus({{0, 0, 0, 0, 0}});
    auto stats = MenuMeterCPUStats::init(fake.host());
    ASSERT_TRUE(stats);
    // Neither a process count nor a loadavg file has been set up yet, and both texts fall back to
    // the same message.
    EXPECT_EQ(stats->currentProcessorTasks(), QStringLiteral("No info available"));
    EXPECT_EQ(stats->loadAverage(), QStringLiteral("No info available"));

    // Singular and plural are chosen separately for the two counts, which is why the mixed pairs
    // are listed. Zero takes the plural.
    const struct {
        int tasks, threads;
        const char *text;
    } cases[] = {
        {1, 1, "1 task, 1 thread"},   {1, 5, "1 task, 5 threads"},  {3, 1, "3 tasks, 1 thread"},
        {3, 7, "3 tasks, 7 threads"}, {0, 0, "0 tasks, 0 threads"},
    };
    for (const auto &c : cases) {
        fake.setProcessCount(c.tasks);
        // The thread count is the figure after the slash in the fourth field.
        fake.setLoadavg("0.52 0.61 0.70 0/" + std::to_string(c.threads) + " 1234\n");
        EXPECT_EQ(stats->currentProcessorTasks(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(stats->loadAverage(), QStringLiteral("0.52, 0.61, 0.70"));
    fake.setLoadavg("12.00 0.006 1.999 1/1 1\n");
    // Each figure is rounded to two decimals, so 0.006 becomes 0.01 and 1.999 becomes 2.00.
    EXPECT_EQ(stats->loadAverage(), QStringLiteral("12.00, 0.01, 2.00"));
}

TEST_F(CpuStats, LoadAverageUsesTheLocaleOfCreation)
{
    FakeHost fake;
    fake.setCpus({{0, 0, 0, 0, 0}});
    fake.setLoadavg("0.52 1234.50 0.70 1/1 1\n");
    // Must precede init(), so that the object is created under the German locale. The input keeps
    // its decimal points, so it has to be parsed independently of the locale used for output.
    QLocale::setDefault(QLocale(QLocale::German));
    auto stats = MenuMeterCPUStats::init(fake.host());
    ASSERT_TRUE(stats);
    // No grouping: the pattern is "0.00".
    EXPECT_EQ(stats->loadAverage(), QStringLiteral("0,52, 1234,50, 0,70"));
}

TEST_F(CpuStats, Temperatures)
{
    // Readings are in thousandths of a degree Celsius and are cut to whole degrees before the
    // conversion: 55900 becomes 55, and 55 * 9 / 5 + 32 = 131, whereas 55.9 would give 132. A
    // single reading below zero yields no text, but zero itself does, and so does a negative
    // reading after a valid first one.
    const struct {
        std::vector<int64_t> milli;
        std::optional<const char *> text;
    } cases[] = {
        {{54000}, "129\u00b0F/54\u00b0C"}, // 129.2 truncated
        {{54000, 55900}, "129\u00b0F/54\u00b0C, 131\u00b0F/55\u00b0C"},
        {{0}, "32\u00b0F/0\u00b0C"},
        {{-5000}, std::nullopt},
        {{54000, -3000}, "129\u00b0F/54\u00b0C, 26\u00b0F/-3\u00b0C"},
        // A garbled sensor far beyond any real figure: saturated, never an
        // undefined conversion of a Fahrenheit value outside the int range.
        {{9000000000000}, "2147483647\u00b0F/2147483647\u00b0C"},
        {{54000, -9000000000000}, "129\u00b0F/54\u00b0C, -2147483648\u00b0F/-2147483648\u00b0C"},
        {{}, std::nullopt},
    };
    for (const auto &c : cases) {
        FakeHost fake;
        fake.setCpus({{0, 0, 0, 0, 0}});
        // With no readings listed the host gets no sensors, which is a different situation from a
        // sensor reading zero.
        if (!c.milli.empty())
            fake.setPackageTemperatures(c.milli);
        auto stats = MenuMeterCPUStats::init(fake.host());
        ASSERT_TRUE(stats);
        auto text = stats->currentTemp();
        // No value is expected, as distinct from an empty string.
        if (!c.text) {
            EXPECT_FALSE(text.has_value()) << (text ? text->toStdString() : "");
            continue;
        }
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, QString::fromUtf8(*c.text));
    }
}

TEST_F(CpuStats, FormatsComeFromTheBundleTranslations)
{
    QTemporaryDir dir;
    const QString app = dir.path() + QStringLiteral("/Marvane.app");
    // QFile does not create directories, so the path must exist before the file is opened.
    QDir().mkpath(app + QStringLiteral("/Contents/Resources/en.lproj"));
    QFile strings(app + QStringLiteral("/Contents/Resources/en.lproj/Localizable.strings"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    // The translations swap the two arguments through positional specifiers. A formatter that
    // ignored the positions would print 3 threads in 7 tasks.
    strings.write("\"%d tasks, %d threads\" = \"%2$d Threads in %1$d Tasks\";\n"
                  "\"%i\u00b0F/%i\u00b0C\" = \"%2$i \u00b0C (%1$i \u00b0F)\";\n");
    // Closing writes out the buffered text, which must be on disk before the bundle reads it.
    strings.close();
    const QString previous = Bundle::mainBundle().bundlePath();
    // Set before init(), so the object finds the translated formats.
    Bundle::setMainBundlePath(app);

    FakeHost fake;
    fake.setCpus({{0, 0, 0, 0, 0}});
    fake.setProcessCount(3);
    fake.setLoadavg("0.52 0.61 0.70 1/7 1\n");
    fake.setPackageTemperatures({54000});
    auto stats = MenuMeterCPUStats::init(fake.host());
    // Put back before the first assertion that could end the test, because later tests share this
    // path. The texts read below are still the translated ones, so the object must have taken its
    // formats at creation.
    Bundle::setMainBundlePath(previous);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->currentProcessorTasks(), QStringLiteral("7 Threads in 3 Tasks"));
    EXPECT_EQ(stats->currentTemp(), QString::fromUtf8("54 \u00b0C (129 \u00b0F)"));
    // Keys without a translation are their own text.
    EXPECT_EQ(stats->loadAverage(), QStringLiteral("0.52, 0.61, 0.70"));
}

} // namespace
