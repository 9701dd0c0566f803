// SPDX-License-Identifier: MIT
#include "MarvyCorner/CornerGeometry.h"

#include "Globals.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"

#include <QVariant>

#include <cmath>

int DefaultCornerPosition = BottomLeft;
const QString key_SmallWindowCornerPosition = QStringLiteral("SmallWindowCornerPosition");

namespace {
// A shown window in a top corner keeps this much free below the screen's
// top; a parked one lies this far above it.
constexpr qreal kTopMargin = 22;
constexpr qreal kParkedAboveTop = 16;
} // namespace

int CornerGeometry::storedCorner()
{
    const QVariant v = MarvaneDefaults().objectForKey(key_SmallWindowCornerPosition);
    if (!v.isValid())
        return DefaultCornerPosition;
    bool ok = false;
    const int corner = v.toInt(&ok);
    if (ok && corner >= TopLeft && corner <= BottomRight)
        return corner;
    // A hand-edited value that names no corner would leave the window and
    // the image wherever they are, the window off screen. The line stays
    // as it is; said once per value, as every move reads it.
    static QString lastBad;
    const QString text = v.toString();
    if (text != lastBad) {
        lastBad = text;
        NSLogString(QStringLiteral("SmallWindowCornerPosition: \"%1\" is no corner (0 to 3); "
                                   "the bottom-left corner is used")
                        .arg(text));
    }
    return DefaultCornerPosition;
}

void CornerGeometry::setStoredCorner(int corner)
{
    MarvaneDefaults().setInteger(corner, key_SmallWindowCornerPosition);
}

std::optional<QPointF> CornerGeometry::anchoredOrigin(int corner, QSizeF size, const QRectF &screen,
                                                      qreal topMargin)
{
    const qreal w = size.width(), h = size.height();
    const qreal sw = screen.width(), sh = screen.height();
    QPointF p;
    switch (corner) {
    case TopLeft:
        p = {0, sh - h - topMargin};
        break;
    case TopRight:
        p = {sw - w, sh - h - topMargin};
        break;
    case BottomLeft:
        p = {0, 0};
        break;
    case BottomRight:
        p = {sw - w, 0};
        break;
    default:
        return std::nullopt;
    }
    return p + screen.topLeft();
}

std::optional<QPointF> CornerGeometry::shownOrigin(int corner, QSizeF size, const QRectF &screen)
{
    return anchoredOrigin(corner, size, screen, kTopMargin);
}

std::optional<QPointF> CornerGeometry::parkedOrigin(int corner, QSizeF size, const QRectF &screen)
{
    // The parked window lies beyond the edge of its corner: a shown origin
    // with its top (or bottom) edge moved off the screen.
    auto p = anchoredOrigin(corner, size, screen, 0);
    if (!p)
        return std::nullopt;
    if (corner == TopLeft || corner == TopRight)
        p->setY(screen.height() + kParkedAboveTop + screen.top());
    else
        p->setY(-size.height() + screen.top());
    return p;
}

std::optional<QPointF> CornerGeometry::cornerOrigin(int corner, QSizeF buttonSize,
                                                    const QRectF &screen)
{
    // Whole points: a fractional image must not leave a gap at the edge.
    const QSizeF whole(std::trunc(buttonSize.width()), std::trunc(buttonSize.height()));
    return anchoredOrigin(corner, whole, screen, 0);
}
