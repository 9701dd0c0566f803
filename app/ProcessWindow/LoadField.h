// SPDX-License-Identifier: MIT
#pragma once

class QLabel;

// The figures line's processor field: the machine's load as a whole per
// cent. Both calls accept a window description without the field (null).
namespace LoadField {
// Fixes the field at one size, wide enough for its widest text ("100%"):
// the text changes at every display tick, and a field of one size asks
// the figures line for no new layout.
void keepOneSize(QLabel *field);
// Shows `load`, a share of all processors together, cut to a whole per cent.
void show(QLabel *field, double load);
} // namespace LoadField
