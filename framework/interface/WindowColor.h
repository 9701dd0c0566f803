// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

// `color` at half opacity: a window colour that lets what lies behind it
// show through, whatever alpha the given colour had.
QColor WindowColor(const QColor &color);
