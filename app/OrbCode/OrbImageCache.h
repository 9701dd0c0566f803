// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

// Icons (and other images) by key, so that the process list does not ask the
// workspace for an application's icon every time the table draws a row. One
// shared instance serves the whole process; entries stay until removed.
class OrbImageCache
{
public:
    // The shared instance, made on the first call and never destroyed.
    static OrbImageCache *sharedCacheCenter();

    // Stores or replaces the entry.
    void setImage(const QIcon &image, const QString &forKey);
    // The cached image, or a null QIcon when there is none.
    QIcon imageForKey(const QString &key) const;
    // Removes the entry if there is one.
    void removeObjectForKey(const QString &key);
    // The icon of the file at `fullPath` (the key, exactly as given); never
    // null: when the workspace has none, the application's own icon, which is
    // not cached so the workspace is asked again next time.
    QIcon iconForFile(const QString &fullPath);

    // The application's own icon: the window icon, else the bundle's artwork.
    static QIcon applicationIconImage();

private:
    QHash<QString, QIcon> imagesCache;
};
