// SPDX-License-Identifier: MIT
#include "foundation/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace ScreenGeometry {
namespace {
// Holds the one override that primaryBottom and mainScreenFrame consult first; empty means the
// live screen.
std::optional<ScreenOverride> &currentOverride()
{
    static std::optional<ScreenOverride> value;
    return value;
}
} // namespace

QRectF toQt(const QRectF &yUp, qreal bottom)
{
    // The y-up origin is the lower edge, so the height comes off too: with bottom 1080, y 100 and
    // height 200 give 780, and 780 converts back to 100.
    return QRectF(yUp.x(), bottom - yUp.y() - yUp.height(), yUp.width(), yUp.height());
}

QRectF fromQt(const QRectF &yDown, qreal bottom)
{
    // The flip is its own inverse.
    return toQt(yDown, bottom);
}

qreal primaryBottom()
{
    if (currentOverride())
        return currentOverride()->primaryBottom;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QRect g = screen->geometry();
    // Not QRect::bottom(), which is y + height - 1 and would shift everything by one.
    return qreal(g.y()) + qreal(g.height());
}

QRectF toQt(const QRectF &yUp)
{
    return toQt(yUp, primaryBottom());
}

QRectF fromQt(const QRectF &yDown)
{
    return fromQt(yDown, primaryBottom());
}

QRectF mainScreenFrame()
{
    if (currentOverride())
        return currentOverride()->mainScreenFrame;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Flipped about the full screen's bottom, so a 40-high bottom panel leaves the frame starting
    // at y 40.
    return fromQt(QRectF(screen->availableGeometry()));
}

void setOverride(std::optional<ScreenOverride> override)
{
    currentOverride() = std::move(override);
}

} // namespace ScreenGeometry
