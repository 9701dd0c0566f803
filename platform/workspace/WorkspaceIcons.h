// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// Where application icons come from on an X11 desktop.
class WorkspaceIcons
{
public:
    // QIcon and QPixmap need a GUI application; without one every icon
    // operation answers a null icon instead of aborting.
    static bool canMakeIcons();

    // A desktop entry's Icon=: an absolute file, else a theme name.
    static QIcon fromDesktopIcon(const QString &icon);

    // The images of a _NET_WM_ICON value (width, height, then width*height
    // ARGB pixels, repeated), largest first. Sizes that do not fit the data
    // or exceed 1024 pixels a side are rejected rather than read past.
    static QList<QImage> imagesFromNetWmIcon(const uint32_t *data, size_t count);
    static QIcon iconFromImages(const QList<QImage> &images);

    // "application-x-executable" from the theme, else one drawn here, so
    // that it is never null when a GUI application exists.
    static QIcon genericExecutableIcon();
    static QImage drawnExecutableImage(int size);
};
