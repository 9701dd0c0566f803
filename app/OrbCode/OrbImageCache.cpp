// SPDX-License-Identifier: MIT
#include "OrbCode/OrbImageCache.h"

#include "OrbCode/OrbNamedImage.h"

#include "workspace/Workspace.h"

#include <QGuiApplication>

OrbImageCache *OrbImageCache::sharedCacheCenter()
{
    // Lives until the process ends, like the rows whose icons it keeps.
    static OrbImageCache *const sharedCacheCenter = new OrbImageCache;
    return sharedCacheCenter;
}

void OrbImageCache::setImage(const QIcon &image, const QString &forKey)
{
    imagesCache.insert(forKey, image);
}

QIcon OrbImageCache::imageForKey(const QString &key) const
{
    return imagesCache.value(key);
}

void OrbImageCache::removeObjectForKey(const QString &key)
{
    imagesCache.remove(key);
}

QIcon OrbImageCache::iconForFile(const QString &fullPath)
{
    const auto it = imagesCache.constFind(fullPath);
    if (it != imagesCache.constEnd())
        return *it;
    QIcon icon;
    if (Workspace *ws = Workspace::sharedWorkspace())
        icon = ws->iconForFile(fullPath);
    if (icon.isNull())
        // Not cached: the workspace may know the icon by the next redraw
        // (a desktop entry or a window icon that appears after launch).
        return applicationIconImage();
    imagesCache.insert(fullPath, icon);
    return icon;
}

QIcon OrbImageCache::applicationIconImage()
{
    const QIcon windowIcon = QGuiApplication::windowIcon();
    if (!windowIcon.isNull())
        return windowIcon;
    static const QIcon bundleIcon = OrbNamedImage::iconNamed(QStringLiteral("marvane"));
    if (!bundleIcon.isNull())
        return bundleIcon;
    // Never none, even outside the bundle: an empty picture of icon size.
    static QIcon blank = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        return QIcon(pm);
    }();
    return blank;
}
