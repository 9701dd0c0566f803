// SPDX-License-Identifier: MIT
#include "support/FakeHost.h"

#include <QDir>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

// Builds a scratch proc and sys tree and obtains a mach host that reads from it. The folders are
// made before mach_host_for_root() is given their paths. The setters turn plain figures into the
// kernel's text formats and pass them through writeProc() or writeSys() to writeInPlace(), except
// for the process count, which is a set of numbered folders.
FakeHost::FakeHost()
{
    QDir(dir_.path()).mkpath(QStringLiteral("proc"));
    QDir(dir_.path()).mkpath(QStringLiteral("sys"));
    host_ = mach_host_for_root(procRoot(), sysRoot());
}

std::string FakeHost::procRoot() const
{
    return dir_.path().toStdString() + "/proc";
}

std::string FakeHost::sysRoot() const
{
    return dir_.path().toStdString() + "/sys";
}

void FakeHost::writeInPlace(const std::string &path, const std::string &text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path);
    size_t done = 0;
    // write() may take only part of the text, so the loop goes on from `done`. Empty text skips it
    // and leaves an empty file.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            // The file was truncated already, so after this error it holds only the part written
            // so far.
            throw std::runtime_error("short write " + path);
        }
        done += size_t(n);
    }
    ::close(fd);
}

void FakeHost::writeProc(const std::string &name, const std::string &text)
{
    writeInPlace(procRoot() + "/" + name, text);
}

void FakeHost::writeSys(const std::string &relativePath, const std::string &text)
{
    std::string path = sysRoot() + "/" + relativePath;
    // Makes the folders up to the last slash, so "class/hwmon/hwmon0/name" creates hwmon0 and its
    // parents. writeProc() does not do this and needs the folder to be there.
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    writeInPlace(path, text);
}

// A later writeProc() of the same name creates a new file, so a descriptor opened earlier does not
// see that text. A file that is not there is ignored.
void FakeHost::removeProc(const std::string &name)
{
    ::unlink((procRoot() + "/" + name).c_str());
}

void FakeHost::setCpus(const std::vector<Cpu> &cpus)
{
    uint64_t sum[8] = {};
    std::string lines;
    for (const Cpu &c : cpus) {
        const uint64_t f[8] = {c.user,   c.nice, c.system,  c.idle,
                               c.iowait, c.irq,  c.softirq, c.steal};
        lines += "cpu" + std::to_string(c.cpu);
        for (int i = 0; i < 8; ++i) {
            lines += " " + std::to_string(f[i]);
            // The aggregate line is the sum of the entries: user ticks of 100 and 50 give 150. It
            // has to come first in the file, so the per-CPU lines are gathered in `lines`
            // meanwhile.
            sum[i] += f[i];
        }
        lines += " 0 0\n";
    }
    // Together with the space before the first number this gives the two spaces the kernel writes
    // after "cpu".
    std::string text = "cpu ";
    for (uint64_t v : sum)
        text += " " + std::to_string(v);
    text += " 0 0\n" + lines;
    text += "intr 1234 0 0 0\nctxt 5678\nbtime 1700000000\nprocesses 99\nprocs_running 1\n"
            "procs_blocked 0\nsoftirq 10 0 0 0 0 0 0 0 0 0 0\n";
    writeProc("stat", text);
}

void FakeHost::setMemory(uint64_t total, uint64_t free, uint64_t available, uint64_t active,
                         uint64_t inactive)
{
    // Whole kB, rounded down: 1536 bytes become "1 kB".
    auto kb = [](uint64_t bytes) { return std::to_string(bytes / 1024) + " kB\n"; };
    writeProc("meminfo", "MemTotal:       " + kb(total) + "MemFree:        " + kb(free) +
                             "MemAvailable:   " + kb(available) + "Buffers:        " + kb(0) +
                             "Cached:         " + kb(0) + "Active:         " + kb(active) +
                             "Inactive:       " + kb(inactive) + "Unevictable:    " + kb(0) +
                             "SwapTotal:      " + kb(0) + "SwapFree:       " + kb(0) +
                             "KernelStack:    " + kb(0) + "PageTables:     " + kb(0) +
                             "SUnreclaim:     " + kb(0) + "HugePages_Total:       0\n");
}

// Only the four counters of `p` vary; the other lines are fixed and surround them as neighbours a
// parser has to pass over.
void FakeHost::setPaging(const Paging &p)
{
    writeProc("vmstat", "nr_free_pages 1000\npgpgin 5\npgpgout 6\npswpin " +
                            std::to_string(p.pswpin) + "\npswpout " + std::to_string(p.pswpout) +
                            "\npgfault " + std::to_string(p.pgfault) + "\npgmajfault " +
                            std::to_string(p.pgmajfault) + "\npgreuse 77\n");
}

void FakeHost::setLoadavg(const std::string &text)
{
    writeProc("loadavg", text);
}

void FakeHost::setProcessCount(int n)
{
    QDir proc(QString::fromStdString(procRoot()));
    // Removes only the surplus: going from 5 to 3 drops folders 4 and 5. rmdir() takes empty
    // folders only, so one with a file written into it stays.
    for (int i = n + 1; i <= processes_; ++i)
        proc.rmdir(QString::number(i));
    for (int i = 1; i <= n; ++i)
        proc.mkpath(QString::number(i));
    processes_ = n;
}

void FakeHost::setPackageTemperatures(const std::vector<int64_t> &milliCelsius)
{
    writeSys("class/hwmon/hwmon0/name", "coretemp\n");
    // Two values give temp1 for package 0 and temp11 for package 1. The numbers always end in 1,
    // so they cannot collide with the core sensor temp2 written below.
    for (size_t i = 0; i < milliCelsius.size(); ++i) {
        // Sensor 1 is package 0, as coretemp numbers them; cores follow.
        std::string base = "class/hwmon/hwmon0/temp" + std::to_string(i * 10 + 1);
        writeSys(base + "_label", "Package id " + std::to_string(i) + "\n");
        writeSys(base + "_input", std::to_string(milliCelsius[i]) + "\n");
    }
    // A core sensor, which is not a package reading.
    writeSys("class/hwmon/hwmon0/temp2_label", "Core 0\n");
    writeSys("class/hwmon/hwmon0/temp2_input", "99000\n");
}
