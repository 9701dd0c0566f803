// SPDX-License-Identifier: MIT
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The screen corner the process window and the corner image sit in.
enum CornerPosition { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
// The corner when nothing is stored: BottomLeft.
extern int DefaultCornerPosition;
// The stored corner, one of CornerPosition.
extern const QString key_SmallWindowCornerPosition; // "SmallWindowCornerPosition"

// Where the corner image and the process window go, and which corner the
// user chose: the one home of the corner's setting and of the geometry the
// two windows share. Screens are y-up with their origin included.
class CornerGeometry
{
public:
    // The stored corner, or DefaultCornerPosition when none is stored or
    // the stored value names no corner. Every reader of the corner uses it.
    static int storedCorner();
    static void setStoredCorner(int corner);

    // Flush in `corner` of `screen`, `topMargin` points below its top in the
    // top corners: the shown window and the corner image alike. Nothing for
    // a value outside 0-3, which leaves a window where it is.
    static std::optional<QPointF> anchoredOrigin(int corner, QSizeF size, const QRectF &screen,
                                                 qreal topMargin);
    // The process window of `size`, shown in `corner` and parked beyond the
    // screen's edge.
    static std::optional<QPointF> shownOrigin(int corner, QSizeF size, const QRectF &screen);
    static std::optional<QPointF> parkedOrigin(int corner, QSizeF size, const QRectF &screen);
    // The corner image for a button of `buttonSize` (truncated to whole
    // points).
    static std::optional<QPointF> cornerOrigin(int corner, QSizeF buttonSize, const QRectF &screen);
};
