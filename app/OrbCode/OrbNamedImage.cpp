// SPDX-License-Identifier: MIT
#include "OrbCode/OrbNamedImage.h"

#include "foundation/Bundle.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

OrbNamedImage::OrbNamedImage() = default;

OrbNamedImage::OrbNamedImage(const QString &name) : name_(name)
{
    const QString path = pathForImageNamed(name);
    if (path.isEmpty())
        return;
    auto renderer = std::make_unique<QSvgRenderer>(path);
    if (renderer->isValid())
        renderer_ = std::move(renderer);
}

OrbNamedImage::~OrbNamedImage() = default;

QString OrbNamedImage::pathForImageNamed(const QString &name)
{
    return Bundle::mainBundle().pathForResource(name, QStringLiteral("svg"));
}

QIcon OrbNamedImage::iconNamed(const QString &name)
{
    const QString path = pathForImageNamed(name);
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    // The SVG icon engine renders at every size and pixel ratio it is asked.
    return QIcon(path);
}

QPixmap OrbNamedImage::pixmapNamed(const QString &name, const QSize &size, qreal devicePixelRatio)
{
    OrbNamedImage image(name);
    return image.pixmap(QSizeF(size), devicePixelRatio);
}

bool OrbNamedImage::isValid() const
{
    return renderer_ != nullptr;
}

QSizeF OrbNamedImage::naturalSize() const
{
    return renderer_ ? renderer_->viewBoxF().size() : QSizeF();
}

QPixmap OrbNamedImage::pixmap(const QSizeF &size, qreal devicePixelRatio)
{
    if (!renderer_ || size.width() <= 0 || size.height() <= 0)
        return {};
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1.0;
    // Whole device pixels, at least one per started point, so that a thin
    // bar still shows and the painter only ever shrinks a little.
    const QSize deviceSize(int(std::ceil(size.width() * devicePixelRatio - 1e-3)),
                           int(std::ceil(size.height() * devicePixelRatio - 1e-3)));
    if (!cached_.isNull() && deviceSize == cachedDeviceSize_ && devicePixelRatio == cachedRatio_)
        return cached_;
    QPixmap pm(deviceSize);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretched to the whole pixmap: the artwork is drawn to stretch.
        renderer_->render(&p, QRectF(QPointF(0, 0), QSizeF(deviceSize)));
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    cached_ = pm;
    cachedDeviceSize_ = deviceSize;
    cachedRatio_ = devicePixelRatio;
    ++renderCount_;
    return cached_;
}

void OrbNamedImage::drawInRect(QPainter &painter, const QRectF &rect)
{
    if (!renderer_ || !std::isfinite(rect.width()) || !std::isfinite(rect.height()) ||
        rect.width() <= 0 || rect.height() <= 0)
        return;
    QRectF target = rect;
    if (QPaintDevice *device = painter.device()) {
        // Past twice the device the stretched picture's end cannot show.
        const qreal limit = 2.0 * qMax(device->width(), device->height());
        if (target.width() > limit)
            target.setWidth(limit);
        if (target.height() > limit)
            target.setHeight(limit);
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(target.size(), ratio);
    if (!pm.isNull())
        painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
}
