// SPDX-License-Identifier: MIT
#include "ProcessWindow/MemoryPictureRenderer.h"

#include "OrbCode/OrbNamedImage.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// The picture's size when the background artwork is missing.
const QSizeF kFallbackMemoryCellSize(120, 26);

// Converts a rectangle given from the lower-left corner of a picture of
// `height` points, y upwards, to Qt's y-down coordinates. Drawing positions
// are stated the first way; only this turns them into the second.
QRectF yUpToYDown(const QRectF &r, qreal height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}
} // namespace

MemoryPictureRenderer::MemoryPictureRenderer()
    : memoryCellBackground_(
          std::make_unique<OrbNamedImage>(QStringLiteral("memoryCellBackground"))),
      progressAquaBar_(std::make_unique<OrbNamedImage>(QStringLiteral("progressAquaBar")))
{
}

MemoryPictureRenderer::~MemoryPictureRenderer() = default;

QSizeF MemoryPictureRenderer::pictureSize() const
{
    return memoryCellBackground_->isValid() ? memoryCellBackground_->naturalSize()
                                            : kFallbackMemoryCellSize;
}

uint32_t MemoryPictureRenderer::barLength(uint64_t sizeMB, uint64_t largestMB)
{
    if (largestMB == 0)
        return 1;
    const uint64_t span = uint64_t(std::max(0, MaxSizeBar - LengthBarFromLeft));
    const uint64_t length = span * sizeMB / largestMB;
    return length == 0 ? 1 : uint32_t(length);
}

QPixmap MemoryPictureRenderer::picture(uint64_t sizeMB, uint64_t largestMB, qreal devicePixelRatio,
                                       const QFont &font) const
{
    // A picture shows its size's text and its bar's length, nothing else.
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(sizeMB)
                            .arg(barLength(sizeMB, largestMB))
                            .arg(devicePixelRatio)
                            .arg(font.key());
    if (const auto it = drawn_.constFind(key); it != drawn_.constEnd())
        return *it;
    // A few rows' worth of sizes at a time; the old ones go all at once.
    constexpr qsizetype kKept = 256;
    if (drawn_.size() >= kKept)
        drawn_.clear();
    return *drawn_.insert(key, draw(sizeMB, largestMB, devicePixelRatio, font));
}

QPixmap MemoryPictureRenderer::draw(uint64_t sizeMB, uint64_t largestMB, qreal devicePixelRatio,
                                    const QFont &font) const
{
    const QSizeF size = pictureSize();
    QPixmap picture(QSize(int(std::ceil(size.width() * devicePixelRatio)),
                          int(std::ceil(size.height() * devicePixelRatio))));
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPixmap background = memoryCellBackground_->pixmap(size, devicePixelRatio);
    if (!background.isNull())
        p.drawPixmap(QPointF(0, 0), background);

    const qreal h = size.height();
    const QRectF barUp(LengthBarFromLeft, 8, barLength(sizeMB, largestMB), 16);
    const QRectF bar = yUpToYDown(barUp, h);
    const QPixmap barImage = progressAquaBar_->pixmap(barUp.size(), devicePixelRatio);
    if (!barImage.isNull())
        p.drawPixmap(bar.topLeft(), barImage);
    else
        p.fillRect(bar, QColor(0x4a, 0x90, 0xe2));

    const QString text = QStringLiteral("%1 MB").arg(sizeMB);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    // The text's box sits on y = 8 from the bottom and is as high as the
    // bar, so the size reads centred on it.
    const QRectF textUp(LengthTextFromLeft, 8, size.width() - LengthTextFromLeft, barUp.height());
    p.drawText(yUpToYDown(textUp, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return picture;
}
