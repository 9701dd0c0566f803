// SPDX-License-Identifier: MIT
#include "workspace/WorkspaceIcons.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

// Makes icons from an icon name or file, from raw window property data, or by drawing one. Window
// data passes through imagesFromNetWmIcon() and then iconFromImages(), while
// genericExecutableIcon() tries the theme before drawnExecutableImage(). Whatever yields a QIcon
// asks canMakeIcons() first; the steps that yield a QImage do not.
bool WorkspaceIcons::canMakeIcons()
{
    return qobject_cast<QGuiApplication *>(qApp) != nullptr;
}

QIcon WorkspaceIcons::fromDesktopIcon(const QString &icon)
{
    if (icon.isEmpty() || !canMakeIcons())
        return {};
    if (icon.startsWith(u'/')) {
        if (!QFileInfo(icon).isFile())
            return {};
        QIcon i(icon);
        // A QIcon built from an undecodable file is not null, so it must list a size or render a
        // test pixmap to count.
        return i.availableSizes().isEmpty() && i.pixmap(32).isNull() ? QIcon() : i;
    }
    QIcon i = QIcon::fromTheme(icon);
    return i.isNull() ? QIcon() : i;
}

QList<QImage> WorkspaceIcons::imagesFromNetWmIcon(const uint32_t *data, size_t count)
{
    QList<QImage> images;
    size_t at = 0;
    // `at` never passes count, so the unsigned subtraction cannot wrap. A 2x2 image uses 6
    // elements: 2 for the header, 4 for the pixels.
    while (data && count - at >= 2) {
        const uint32_t w = data[at], h = data[at + 1];
        at += 2;
        // A bad header ends the parsing, since the next header's place depends on it; images read
        // so far are kept.
        if (w == 0 || h == 0 || w > 1024 || h > 1024)
            break;
        const size_t pixels = size_t(w) * size_t(h);
        if (pixels > count - at)
            break;
        QImage img(int(w), int(h), QImage::Format_ARGB32);
        for (uint32_t y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(int(y)));
            for (uint32_t x = 0; x < w; ++x)
                line[x] = data[at + size_t(y) * w + x];
        }
        at += pixels;
        images << img;
    }
    std::stable_sort(images.begin(), images.end(), [](const QImage &a, const QImage &b) {
        return a.width() * a.height() > b.width() * b.height();
    });
    return images;
}

QIcon WorkspaceIcons::iconFromImages(const QList<QImage> &images)
{
    if (images.isEmpty() || !canMakeIcons())
        return {};
    QIcon icon;
    for (const QImage &img : images)
        icon.addPixmap(QPixmap::fromImage(img));
    return icon;
}

QImage WorkspaceIcons::drawnExecutableImage(int size)
{
    // A window with a title bar: reads as "a program" at any size.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // With size 32, m is 4: the frame starts at (4, 6), is 24 wide and 20 high, and its title bar
    // takes 5.
    const qreal m = size / 8.0;
    const QRectF frame(m, m * 1.5, size - 2 * m, size - 3 * m);
    p.setPen(QPen(QColor(60, 60, 70), qMax(1.0, size / 32.0)));
    p.setBrush(QColor(235, 238, 242));
    p.drawRoundedRect(frame, m / 2, m / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 110, 180));
    p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), frame.height() / 4));
    return img;
}

QIcon WorkspaceIcons::genericExecutableIcon()
{
    if (!canMakeIcons())
        return {};
    QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (!themed.isNull())
        return themed;
    static QIcon drawn = [] {
        QIcon i;
        for (int s : {16, 32, 64, 128})
            i.addPixmap(QPixmap::fromImage(drawnExecutableImage(s)));
        return i;
    }();
    return drawn;
}
