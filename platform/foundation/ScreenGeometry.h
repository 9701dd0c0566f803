// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>

#include <optional>

// Marvane places its windows in screen coordinates with y pointing up and
// the origin at the bottom-left corner of the primary screen; Qt's global
// coordinates point down from the top-left of the virtual desktop. Geometry
// is computed in y-up points and converted here, at the boundary, so the
// placement tables keep their y-up form.
namespace ScreenGeometry {

// The conversions for a primary screen whose bottom edge lies at
// `primaryBottom` in Qt's coordinates (its top plus its height). Pure: the
// same function converts both ways.
QRectF toQt(const QRectF &yUp, qreal primaryBottom);
QRectF fromQt(const QRectF &yDown, qreal primaryBottom);

// The same against the live primary screen (nothing to convert without one).
QRectF toQt(const QRectF &yUp);
QRectF fromQt(const QRectF &yDown);

// Where Qt's y-down bottom edge of the primary screen lies; 0 without one.
qreal primaryBottom();

// The main screen's frame: the primary screen's work
// area (the screen minus panels and docks), origin included, in y-up
// coordinates. Empty without a screen.
QRectF mainScreenFrame();

// Tests stand in for the screen: with an override, mainScreenFrame answers
// it and primaryBottom answers `primaryBottom`. nullopt restores the screen.
struct ScreenOverride {
    QRectF mainScreenFrame;
    qreal primaryBottom = 0;
};
void setOverride(std::optional<ScreenOverride> override);

} // namespace ScreenGeometry
