// SPDX-License-Identifier: MIT
// Icons from _NET_WM_ICON data (which any client can set to anything) and
// the generic fallback.
#include "support/QtTestApp.h"
#include "workspace/WorkspaceIcons.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Builds the property's layout: width, height, then width times height pixels, one icon after
// another. Each pixel is opaque and carries its icon's width in the second-lowest byte and its
// index modulo 256 in the lowest, so a misplaced pixel can be recognised.
std::vector<uint32_t> iconData(const std::vector<std::pair<uint32_t, uint32_t>> &sizes)
{
    std::vector<uint32_t> d;
    for (auto [w, h] : sizes) {
        d.push_back(w);
        d.push_back(h);
        for (uint32_t i = 0; i < w * h; ++i)
            d.push_back(0xff000000u | (w << 8) | i % 256);
    }
    return d;
}

TEST(NetWmIcon, ReadsEverySizeLargestFirst)
{
    const std::vector<uint32_t> d = iconData({{16, 16}, {48, 48}, {32, 24}});
    const QList<QImage> images = WorkspaceIcons::imagesFromNetWmIcon(d.data(), d.size());
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].size(), QSize(48, 48));
    EXPECT_EQ(images[1].size(), QSize(32, 24));
    EXPECT_EQ(images[2].size(), QSize(16, 16));
    // Pixels are ARGB, row after row.
    EXPECT_EQ(images[1].pixel(3, 1), 0xff000000u | (32u << 8) | 35u);
}

TEST(NetWmIcon, StopsAtDataThatDoesNotHoldWhatItClaims)
{
    const uint32_t max = std::numeric_limits<uint32_t>::max();
    // This valid icon stands before each bad tail and has to survive it: reading stops at the bad
    // part but keeps what came before.
    std::vector<uint32_t> good = iconData({{2, 2}});
    struct Case {
        const char *what;
        std::vector<uint32_t> tail;
    };
    // Multiplied in 32 bits, max times max wraps round to 1, and exactly one pixel follows. A
    // check on the wrapped product would accept that icon.
    const std::vector<Case> cases{
        {"truncated pixels", {4, 4, 1, 2, 3}},
        {"size overflowing 32 bits", {max, max, 1}},
        {"absurdly large", {5000, 1, 0}},
        {"zero width", {0, 3}},
        {"lone width", {7}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> d = good;
        d.insert(d.end(), c.tail.begin(), c.tail.end());
        const QList<QImage> images = WorkspaceIcons::imagesFromNetWmIcon(d.data(), d.size());
        ASSERT_EQ(images.size(), 1) << c.what;
        EXPECT_EQ(images[0].size(), QSize(2, 2)) << c.what;
    }
    EXPECT_TRUE(WorkspaceIcons::imagesFromNetWmIcon(nullptr, 0).isEmpty());
}

TEST(GenericIcon, IsNeverNullWithAGuiApplication)
{
    ensureQtApplication();
    const QIcon generic = WorkspaceIcons::genericExecutableIcon();
    EXPECT_FALSE(generic.isNull());
    EXPECT_FALSE(generic.pixmap(32).isNull());
    // The drawn fallback has visible pixels, not just a transparent square.
    const QImage drawn = WorkspaceIcons::drawnExecutableImage(32);
    EXPECT_GT(qAlpha(drawn.pixel(16, 16)), 0);
    // The corner stays clear, so the picture is a shape and not a filled square.
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);

    const std::vector<uint32_t> d = iconData({{16, 16}, {32, 32}});
    const QIcon fromData =
        WorkspaceIcons::iconFromImages(WorkspaceIcons::imagesFromNetWmIcon(d.data(), d.size()));
    // One size for each image: neither replaces the other.
    EXPECT_EQ(fromData.availableSizes().size(), 2);
    EXPECT_TRUE(WorkspaceIcons::fromDesktopIcon(QStringLiteral("/no/such/icon.png")).isNull());
}

} // namespace
