// SPDX-License-Identifier: MIT
#include "interface/WindowColor.h"

// Overwrites alpha on a copy: 1.0 and 0.2 both become 0.5.
QColor WindowColor(const QColor &color)
{
    QColor half = color;
    half.setAlphaF(0.5f);
    return half;
}
