// SPDX-License-Identifier: MIT
#include "OrbCode/OrbImageCache.h"
#include "support/FakeWorkspace.h"
#include "support/QtTestApp.h"

#include "foundation/Bundle.h"

#include <QApplication>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Checks that icons are cached by key and that the workspace is asked for a file's icon only when
// the cache has none. A fake workspace supplies the icons and counts the requests per path, which
// tells a cached answer from a new one. Icons are compared by cacheKey, which copies of one QIcon
// share, so a match means the same icon and not just one that looks alike.
QIcon solidIcon(Qt::GlobalColor color)
{
    QPixmap pm(16, 16);
    pm.fill(color);
    return QIcon(pm);
}

class ImageCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        // The last fallback icon is loaded from the bundle, so its path must be known before an
        // icon is asked for.
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
        // The window icon belongs to the whole application and is also a fallback, so it is
        // cleared before and after a test.
        QApplication::setWindowIcon(QIcon());
        workspace.install();
    }
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }

    // Declared before the cache, so it is made first and destroyed last.
    FakeWorkspace workspace;
    OrbImageCache cache;
};

TEST_F(ImageCacheTest, SharedInstanceIsMadeOnceAndKept)
{
    OrbImageCache *first = OrbImageCache::sharedCacheCenter();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, OrbImageCache::sharedCacheCenter());
}

TEST_F(ImageCacheTest, StoresReplacesAndRemovesByKey)
{
    EXPECT_TRUE(cache.imageForKey(QStringLiteral("k")).isNull());
    const QIcon red = solidIcon(Qt::red);
    const QIcon blue = solidIcon(Qt::blue);
    cache.setImage(red, QStringLiteral("k"));
    EXPECT_EQ(cache.imageForKey(QStringLiteral("k")).cacheKey(), red.cacheKey());
    cache.setImage(blue, QStringLiteral("k"));
    EXPECT_EQ(cache.imageForKey(QStringLiteral("k")).cacheKey(), blue.cacheKey());

    // Removing a key that was never cached changes nothing.
    cache.removeObjectForKey(QStringLiteral("other"));
    EXPECT_EQ(cache.imageForKey(QStringLiteral("k")).cacheKey(), blue.cacheKey());

    cache.removeObjectForKey(QStringLiteral("k"));
    EXPECT_TRUE(cache.imageForKey(QStringLiteral("k")).isNull());
}

TEST_F(ImageCacheTest, AsksTheWorkspaceOncePerPathUntilRemoved)
{
    const QString path = QStringLiteral("/usr/share/applications/xterm.desktop");
    const QIcon icon = solidIcon(Qt::green);
    workspace.setIcon(path, icon);

    EXPECT_EQ(cache.iconForFile(path).cacheKey(), icon.cacheKey());
    EXPECT_EQ(cache.iconForFile(path).cacheKey(), icon.cacheKey());
    // Two requests, one call: the second answer came from the cache.
    EXPECT_EQ(workspace.iconForFileCalls(path), 1);
    EXPECT_EQ(cache.imageForKey(path).cacheKey(), icon.cacheKey());

    // The key is the path exactly as given: another spelling is another key.
    cache.iconForFile(path + QLatin1Char('/'));
    EXPECT_EQ(workspace.iconForFileCalls(path + QLatin1Char('/')), 1);

    cache.removeObjectForKey(path);
    cache.iconForFile(path);
    // Removing the key also drops the remembered icon, so the count goes from 1 to 2.
    EXPECT_EQ(workspace.iconForFileCalls(path), 2);
}

TEST_F(ImageCacheTest, PathWithoutIconGivesTheApplicationIconUncached)
{
    const QString path = QStringLiteral("/opt/no-icon/app");
    // Outside any theme and without a window icon: the bundle's artwork.
    const QIcon bundleFallback = cache.iconForFile(path);
    EXPECT_FALSE(bundleFallback.isNull());
    EXPECT_FALSE(bundleFallback.pixmap(32).isNull());

    const QIcon windowIcon = solidIcon(Qt::yellow);
    QApplication::setWindowIcon(windowIcon);
    // The same path now gives another icon, which shows that the earlier fallback was not kept.
    EXPECT_EQ(cache.iconForFile(path).cacheKey(), QApplication::windowIcon().cacheKey());

    // Both requests so far reached the workspace, because a fallback is not stored under the path.
    EXPECT_EQ(workspace.iconForFileCalls(path), 2);
    EXPECT_TRUE(cache.imageForKey(path).isNull());

    // Once the workspace knows an icon, it is taken and kept.
    const QIcon late = solidIcon(Qt::cyan);
    workspace.setIcon(path, late);
    EXPECT_EQ(cache.iconForFile(path).cacheKey(), late.cacheKey());
    EXPECT_EQ(cache.iconForFile(path).cacheKey(), late.cacheKey());
    // The third request finds the icon and stores it; the fourth is answered by the cache, so the
    // count stops at 3.
    EXPECT_EQ(workspace.iconForFileCalls(path), 3);
}

} // namespace
