// SPDX-License-Identifier: MIT
#include "process/StatFile.h"

#include "process/ProcRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

StatFile::~StatFile()
{
    close();
}

StatFile::StatFile(StatFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), childrenFd_(std::exchange(other.childrenFd_, -1)),
      pid_(other.pid_), startTime_(other.startTime_)
{
}

StatFile &StatFile::operator=(StatFile &&other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        childrenFd_ = std::exchange(other.childrenFd_, -1);
        pid_ = other.pid_;
        startTime_ = other.startTime_;
    }
    return *this;
}

void StatFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (childrenFd_ >= 0)
        ::close(childrenFd_);
    childrenFd_ = -1;
}

bool StatFile::readChildren(const ProcRoot &root, std::vector<int32_t> *out)
{
    if (fd_ < 0)
        return false;
    if (childrenFd_ < 0) {
        const std::string path =
            std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
        do {
            childrenFd_ = ::openat(root.dirfd(), path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (childrenFd_ < 0 && errno == EINTR);
        if (childrenFd_ < 0)
            return false;
        // Opened by number: it is of this process only if the stat file,
        // bound to this process, still reads after the opening.
        ProcessStat s;
        if (!read(&s)) {
            // Maybe another process's by now: not kept.
            ::close(childrenFd_);
            childrenFd_ = -1;
            return false;
        }
    }
    // The kernel writes the list afresh from offset 0; a long one takes
    // several reads.
    std::string text;
    constexpr size_t kStep = 4096;
    for (;;) {
        const size_t at = text.size();
        text.resize(at + kStep);
        ssize_t n;
        do {
            n = ::pread(childrenFd_, text.data() + at, kStep, off_t(at));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            text.resize(at);
            if (at == 0) {
                ::close(childrenFd_);
                childrenFd_ = -1;
                return false;
            }
            break;
        }
        text.resize(at + size_t(n));
        if (n == 0 || text.size() >= (1u << 20))
            break;
    }
    parsePidList(text, out);
    return true;
}

bool StatFile::open(const ProcRoot &root, int32_t pid, uint64_t startTime, ProcessStat *out)
{
    close();
    if (!root.isOpen() || pid <= 0)
        return false;
    const std::string path = std::to_string(pid) + "/stat";
    do {
        fd_ = ::openat(root.dirfd(), path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    pid_ = pid;
    startTime_ = startTime;
    ProcessStat s;
    if (!read(&s))
        return false;
    if (out)
        *out = s;
    return true;
}

bool StatFile::read(ProcessStat *out)
{
    if (fd_ < 0)
        return false;
    // A stat line is well under 1 KiB; the kernel writes it whole from
    // offset 0 at every pread, so one call reads it.
    char buf[1024];
    ssize_t n;
    do {
        n = ::pread(fd_, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    ProcessStat s;
    if (n <= 0 || !parseStat(std::string_view(buf, size_t(n)), &s) || s.pid != pid_ ||
        s.starttime != startTime_) {
        close();
        return false;
    }
    *out = s;
    return true;
}
