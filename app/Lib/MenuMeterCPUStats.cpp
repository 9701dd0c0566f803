// SPDX-License-Identifier: MIT
#include "Lib/MenuMeterCPUStats.h"

#include "foundation/Bundle.h"
#include "mach/sysctl_hw.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>

namespace {

// The display formats, keyed by their English text. The degree sign is
// U+00B0 in the keys as in the translations.
const char *const kFormatKeys[] = {
    "%d %@ @ %@",          "%d task, %d thread",    "%d tasks, %d thread",
    "%d task, %d threads", "%d tasks, %d threads",  "%@, %@, %@",
    "%i\u00b0F/%i\u00b0C", ", %i\u00b0F/%i\u00b0C", "No info available",
};

// Fills a format in the platform's string-formatting style with arguments
// already turned into text: "%@", "%d", "%i" and "%u" take the next
// argument, "%N$@" (and the other letters) the N-th, "%%" is a percent
// sign. A translation may reorder its arguments that way.
QString fillFormat(const QString &format, std::initializer_list<QString> args)
{
    const QString *argv = args.begin();
    const qsizetype argc = static_cast<qsizetype>(args.size());
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        qsizetype position = -1;
        qsizetype k = j;
        while (k < format.size() && format[k].isDigit())
            ++k;
        if (k > j && k < format.size() && format[k] == u'$') {
            position = format.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        if (j < format.size() &&
            (format[j] == u'@' || format[j] == u'd' || format[j] == u'i' || format[j] == u'u')) {
            qsizetype index = position >= 0 ? position : next++;
            if (index >= 0 && index < argc)
                out += argv[index];
            i = j;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

MenuMeterCPUStats::MenuMeterCPUStats(host_t host) : theHost(host) {}

MenuMeterCPUStats::~MenuMeterCPUStats() = default;

std::unique_ptr<MenuMeterCPUStats> MenuMeterCPUStats::init(host_t host)
{
    std::unique_ptr<MenuMeterCPUStats> self(new MenuMeterCPUStats(host));

    self->theCPUName = self->_cpuPrettyName();

    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    self->twoDigitFloatFormatter = locale;

    const int freqName[2] = {CTL_HW, HW_CPU_FREQ};
    uint64_t hertz = 0;
    size_t len = sizeof hertz;
    if (sysctl_hw(host, freqName, 2, &hertz, &len) == 0 && hertz > 0)
        self->theClockSpeed = clockSpeedText(hertz, self->twoDigitFloatFormatter);
    else
        self->theClockSpeed =
            Bundle::mainBundle().localizedStringForKey(QStringLiteral("Unknown speed"));

    const int ncpuName[2] = {CTL_HW, HW_NCPU};
    int ncpu = 0;
    len = sizeof ncpu;
    if (sysctl_hw(host, ncpuName, 2, &ncpu, &len) == 0 && ncpu > 0)
        self->theCPUCount = static_cast<uint32_t>(ncpu);

    if (processor_set_default(host, &self->theProcessorSet) != KERN_SUCCESS)
        self->theProcessorSet = MACH_PORT_NULL;

    // The first snapshot. The scratch buffer has room for every processor
    // the machine could bring online, so later readings need not grow it.
    host_basic_info basic{};
    mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
    natural_t possible = 0;
    if (host_info(host, HOST_BASIC_INFO, &basic, &count) == KERN_SUCCESS && basic.max_cpus > 0)
        possible = static_cast<natural_t>(basic.max_cpus);
    natural_t listed = 0;
    if (host_processor_load_sample(host, nullptr, 0, &listed) != KERN_SUCCESS)
        return nullptr;
    self->currentTicks.resize(std::max(possible, listed));
    listed = 0;
    if (host_processor_load_sample(host, self->currentTicks.data(),
                                   static_cast<natural_t>(self->currentTicks.size()),
                                   &listed) != KERN_SUCCESS)
        return nullptr;
    listed = std::min(listed, static_cast<natural_t>(self->currentTicks.size()));
    auto byCpu = [](const host_cpu_sample &a, const host_cpu_sample &b) { return a.cpu < b.cpu; };
    self->priorCPUTicks.assign(self->currentTicks.begin(), self->currentTicks.begin() + listed);
    std::stable_sort(self->priorCPUTicks.begin(), self->priorCPUTicks.end(), byCpu);
    // A garbled reading could name a processor twice; keep the first.
    self->priorCPUTicks.erase(std::unique(self->priorCPUTicks.begin(), self->priorCPUTicks.end(),
                                          [](const host_cpu_sample &a, const host_cpu_sample &b) {
                                              return a.cpu == b.cpu;
                                          }),
                              self->priorCPUTicks.end());

    const Bundle &bundle = Bundle::mainBundle();
    for (const char *key : kFormatKeys) {
        const QString k = QString::fromUtf8(key);
        self->localizedStrings.insert(k, bundle.localizedStringForKey(k));
    }
    return self;
}

QString MenuMeterCPUStats::format(const char *key) const
{
    const QString k = QString::fromUtf8(key);
    return localizedStrings.value(k, k);
}

QString MenuMeterCPUStats::cpuPrettyName(const QString &archDescription,
                                         std::optional<uint32_t> nativeProcessorType)
{
    QString name = QStringLiteral("Unknown CPU");
    if (!archDescription.trimmed().isEmpty())
        name = archDescription.simplified();
    if (nativeProcessorType == 0x111u)
        name = QStringLiteral("PowerPC 7455");
    else if (nativeProcessorType == 0x120u)
        name = QStringLiteral("PowerPC 750fx");
    return name;
}

QString MenuMeterCPUStats::_cpuPrettyName() const
{
    std::string description;
    if (!host_arch_description(theHost, &description))
        description.clear();
    // Linux reports no native PowerPC model code, so only the description
    // names the processor here.
    return cpuPrettyName(QString::fromUtf8(description.data(), qsizetype(description.size())));
}

QString MenuMeterCPUStats::clockSpeedText(uint64_t hertz, const QLocale &locale)
{
    if (hertz > 1000000000ull)
        return locale.toString(double(hertz) / 1000000000.0, 'f', 2) + QStringLiteral("GHz");
    return QString::number(hertz / 1000000ull) + QStringLiteral("MHz");
}

QString MenuMeterCPUStats::processorDescription() const
{
    return fillFormat(format("%d %@ @ %@"),
                      {QString::number(theCPUCount), theCPUName, theClockSpeed});
}

QString MenuMeterCPUStats::currentProcessorTasks()
{
    processor_set_load_info info{};
    mach_msg_type_number_t count = PROCESSOR_SET_LOAD_INFO_COUNT;
    if (processor_set_statistics(theProcessorSet, PROCESSOR_SET_LOAD_INFO,
                                 reinterpret_cast<processor_set_info_t>(&info),
                                 &count) != KERN_SUCCESS)
        return format("No info available");
    const char *key =
        info.task_count == 1
            ? (info.thread_count == 1 ? "%d task, %d thread" : "%d task, %d threads")
            : (info.thread_count == 1 ? "%d tasks, %d thread" : "%d tasks, %d threads");
    return fillFormat(format(key),
                      {QString::number(info.task_count), QString::number(info.thread_count)});
}

QString MenuMeterCPUStats::loadAverage()
{
    host_load_info info{};
    mach_msg_type_number_t count = HOST_LOAD_INFO_COUNT;
    if (host_statistics(theHost, HOST_LOAD_INFO, &info, &count) != KERN_SUCCESS)
        return format("No info available");
    QString parts[3];
    for (int i = 0; i < 3; ++i)
        parts[i] = twoDigitFloatFormatter.toString(
            double(static_cast<float>(info.avenrun[i]) / 1000.0f), 'f', 2);
    return fillFormat(format("%@, %@, %@"), {parts[0], parts[1], parts[2]});
}

MenuMeterCPULoad MenuMeterCPUStats::loadFromTicks(uint64_t user, uint64_t system, uint64_t idle,
                                                  uint64_t nice)
{
    uint64_t total = user + system + idle + nice;
    uint64_t totalWithoutNice = user + system + idle;
    if (total == 0)
        total = 1;
    if (totalWithoutNice == 0)
        totalWithoutNice = 1;
    const double t = double(total), tn = double(totalWithoutNice);
    return {double(system) / t, double(user) / t, double(nice) / t, double(system) / tn,
            double(user) / tn};
}

std::optional<std::vector<MenuMeterCPULoad>> MenuMeterCPUStats::currentLoad(bool averageAllProcs)
{
    natural_t listed = 0;
    if (host_processor_load_sample(theHost, currentTicks.data(),
                                   static_cast<natural_t>(currentTicks.size()),
                                   &listed) != KERN_SUCCESS)
        return std::nullopt;
    if (listed > currentTicks.size()) {
        // More processors than the machine said it could have: grow once
        // and read again, so none of the known ones is cut off.
        currentTicks.resize(listed);
        if (host_processor_load_sample(theHost, currentTicks.data(),
                                       static_cast<natural_t>(currentTicks.size()),
                                       &listed) != KERN_SUCCESS)
            return std::nullopt;
        listed = std::min(listed, static_cast<natural_t>(currentTicks.size()));
    }
    auto byCpu = [](const host_cpu_sample &a, const host_cpu_sample &b) { return a.cpu < b.cpu; };
    const auto end = currentTicks.begin() + listed;
    if (!std::is_sorted(currentTicks.begin(), end, byCpu))
        std::stable_sort(currentTicks.begin(), end, byCpu);

    std::vector<MenuMeterCPULoad> result;
    result.reserve(averageAllProcs ? 1 : priorCPUTicks.size());
    uint64_t sumSystem = 0, sumUser = 0, sumNice = 0, sumIdle = 0;

    // Both lists are sorted by processor number: one merge walk matches
    // them. Only the processors known at creation are measured, so nothing
    // is read or written beyond priorCPUTicks whatever the kernel lists now.
    natural_t j = 0;
    for (host_cpu_sample &prior : priorCPUTicks) {
        while (j < listed && currentTicks[j].cpu < prior.cpu)
            ++j;
        if (j >= listed || currentTicks[j].cpu != prior.cpu) {
            // Offline now: no ticks, and its counters wait for its return.
            if (!averageAllProcs)
                result.push_back(loadFromTicks(0, 0, 0, 0));
            continue;
        }
        const natural_t *now = currentTicks[j].ticks.cpu_ticks;
        natural_t *then = prior.ticks.cpu_ticks;
        // Unsigned 32-bit subtraction is modulo 2^32: a counter that wrapped
        // still yields its true increase.
        const natural_t user = now[CPU_STATE_USER] - then[CPU_STATE_USER];
        const natural_t system = now[CPU_STATE_SYSTEM] - then[CPU_STATE_SYSTEM];
        const natural_t idle = now[CPU_STATE_IDLE] - then[CPU_STATE_IDLE];
        const natural_t nice = now[CPU_STATE_NICE] - then[CPU_STATE_NICE];
        sumSystem += system;
        sumUser += user;
        sumNice += nice;
        sumIdle += idle;
        if (!averageAllProcs)
            result.push_back(loadFromTicks(user, system, idle, nice));
        prior.ticks = currentTicks[j].ticks;
    }
    // Pooled: every tick of every processor counts alike, so a busier
    // interval weighs in by its tick count, not as one vote per processor.
    if (averageAllProcs)
        result.push_back(loadFromTicks(sumUser, sumSystem, sumIdle, sumNice));
    return result;
}

std::optional<QString> MenuMeterCPUStats::currentTemp()
{
    natural_t processors = 0;
    processor_info_array_t values = nullptr;
    mach_msg_type_number_t count = 0;
    if (host_processor_info(theHost, PROCESSOR_TEMPERATURE, &processors, &values, &count) !=
        KERN_SUCCESS)
        return std::nullopt;
    std::optional<QString> text;
    if (processors > 0 && count / processors == 1 && values[0] >= 0) {
        QString out;
        for (natural_t i = 0; i < processors; ++i) {
            const int celsius = values[i];
            // A garbled sensor can report any int; a Fahrenheit figure
            // beyond the int range saturates instead of an undefined
            // conversion.
            const double f = double(celsius) * 1.8 + 32.0;
            const int fahrenheit = f >= double(INT_MAX)   ? INT_MAX
                                   : f <= double(INT_MIN) ? INT_MIN
                                                          : static_cast<int>(f);
            out += fillFormat(format(i == 0 ? "%i\u00b0F/%i\u00b0C" : ", %i\u00b0F/%i\u00b0C"),
                              {QString::number(fahrenheit), QString::number(celsius)});
        }
        text = out;
    }
    host_processor_info_deallocate(values, count);
    return text;
}
