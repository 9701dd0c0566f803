// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class QSvgRenderer;

// One named picture of the application's resources ("name.svg" in the main
// bundle), stretched to whatever size it is asked for. The last rendering is
// kept, so drawing again at an unchanged size and pixel ratio creates nothing.
class OrbNamedImage
{
public:
    OrbNamedImage();
    explicit OrbNamedImage(const QString &name);
    ~OrbNamedImage();
    OrbNamedImage(const OrbNamedImage &) = delete;
    OrbNamedImage &operator=(const OrbNamedImage &) = delete;

    // The path of "name.svg" in the main bundle, or empty.
    static QString pathForImageNamed(const QString &name);
    // An icon for the named picture (null when the resource is missing).
    static QIcon iconNamed(const QString &name);
    // The named picture rendered once at `size` points for `devicePixelRatio`.
    static QPixmap pixmapNamed(const QString &name, const QSize &size,
                               qreal devicePixelRatio = 1.0);

    QString name() const { return name_; }
    bool isValid() const;
    // The picture's own size in points (its view box).
    QSizeF naturalSize() const;

    // The picture stretched to `size` points at `devicePixelRatio`; null for
    // an empty size or a missing picture. The pixmap has at least one device
    // pixel per started point, so a fractional width is drawn through a
    // source rectangle by the caller or simply scaled by the painter.
    QPixmap pixmap(const QSizeF &size, qreal devicePixelRatio = 1.0);

    // Draws the picture stretched to `rect` at the painter's pixel ratio.
    // Nothing for an empty or non-finite rectangle; a rectangle that runs far
    // past the painted device is cut to it first, so that an absurd value
    // cannot ask for a huge pixmap.
    void drawInRect(class QPainter &painter, const QRectF &rect);

    // How many renderings this image has made (lets a redraw be checked for
    // not creating new pixmaps).
    int renderCount() const { return renderCount_; }

private:
    QString name_;
    std::unique_ptr<QSvgRenderer> renderer_;
    QPixmap cached_;
    QSize cachedDeviceSize_;
    qreal cachedRatio_ = 0;
    int renderCount_ = 0;
};
