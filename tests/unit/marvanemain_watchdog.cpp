// SPDX-License-Identifier: MIT
#include "MarvaneMain.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(WatchdogPath, IsTheBundleFollowedByItsResourcesAndNeverOverflows)
{
    char buffer[kWatchdogPathBufferSize];
    ASSERT_TRUE(MarvaneWatchdogPath(QStringLiteral("/opt/Marvane.app"), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/opt/Marvane.app/Contents/Resources/Revivall");

    const QString suffix = QStringLiteral("/Contents/Resources/Revivall");
    // The longest bundle path that still fits, with its terminating 0 ...
    const QString fits(int(kWatchdogPathBufferSize - 1 - suffix.size()), u'a');
    ASSERT_TRUE(MarvaneWatchdogPath(fits, buffer, sizeof buffer));
    EXPECT_EQ(strlen(buffer), kWatchdogPathBufferSize - 1);

    // ... and one byte more: refused, and not a byte written past the buffer.
    char guarded[kWatchdogPathBufferSize + 16];
    memset(guarded, 'G', sizeof guarded);
    EXPECT_FALSE(MarvaneWatchdogPath(fits + u'a', guarded, kWatchdogPathBufferSize));
    for (size_t i = kWatchdogPathBufferSize; i < sizeof guarded; ++i)
        EXPECT_EQ(guarded[i], 'G');
    EXPECT_FALSE(MarvaneWatchdogPath(QStringLiteral("/x"), buffer, 0));
}

} // namespace
