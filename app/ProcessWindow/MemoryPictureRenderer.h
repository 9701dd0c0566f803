// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>

class OrbNamedImage;

// Geometry of the memory pictures, in points from the picture's left edge.
constexpr int32_t MaxSizeBar = 100;       // bar of the largest application
constexpr int32_t LengthBarFromLeft = 0;  // where the bar starts
constexpr int32_t LengthTextFromLeft = 8; // where the size text starts

// Draws the pictures of the "memory" column: the background artwork with a
// bar comparing one application's resident size with the largest one's and
// the size written over it. Owns the two pieces of artwork; when one is
// missing the picture still has its size and a plain bar, so a row never
// loses its figure. Pictures are independent of each other and of the rows.
class MemoryPictureRenderer
{
public:
    MemoryPictureRenderer();
    ~MemoryPictureRenderer();
    MemoryPictureRenderer(const MemoryPictureRenderer &) = delete;
    MemoryPictureRenderer &operator=(const MemoryPictureRenderer &) = delete;

    // The size in points of every picture: the background's, or a fallback
    // when the artwork is missing.
    QSizeF pictureSize() const;

    // The picture for a row of `sizeMB` next to a largest one of
    // `largestMB` megabytes, its text set in `font`. The same figures give
    // the same picture (one pixmap, one cache key), so a memory tick that
    // finds a row's size unchanged leaves its cell alone.
    QPixmap picture(uint64_t sizeMB, uint64_t largestMB, qreal devicePixelRatio,
                    const QFont &font) const;

    // Length in points of the bar for those sizes (at least 1).
    static uint32_t barLength(uint64_t sizeMB, uint64_t largestMB);

private:
    QPixmap draw(uint64_t sizeMB, uint64_t largestMB, qreal devicePixelRatio,
                 const QFont &font) const;

    std::unique_ptr<OrbNamedImage> memoryCellBackground_;
    std::unique_ptr<OrbNamedImage> progressAquaBar_;
    // The pictures drawn lately, by what they show.
    mutable QHash<QString, QPixmap> drawn_;
};
