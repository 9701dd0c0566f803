// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"

#include "foundation/NSLog.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {
bool readMonotonic(timeval *out)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    out->tv_sec = ts.tv_sec;
    out->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
    return true;
}
} // namespace

void OrbSaveTimeStampIn(timeval *now)
{
    if (!now)
        return;
    if (!readMonotonic(now))
        NSLog("OrbMenuWindowButton->OrbSaveTimeStamp(timeval *now): %d", errno);
}

int OrbGetTimeDiffFromTimeStamp(const timeval *earlier)
{
    timeval now{};
    if (!earlier || !readMonotonic(&now)) {
        NSLog("OrbMenuWindowButton->OrbGetTimeDiffFromNow: %d", errno);
        return 0;
    }
    // 32-bit arithmetic, as the callers expect; the division truncates.
    const auto seconds = static_cast<int32_t>(now.tv_sec - earlier->tv_sec);
    const auto micros = static_cast<int32_t>(now.tv_usec - earlier->tv_usec);
    return std::abs(seconds * 1000 + micros / 1000);
}
