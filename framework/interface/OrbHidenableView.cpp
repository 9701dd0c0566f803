// SPDX-License-Identifier: MIT
#include "interface/OrbHidenableView.h"

// Passes the parent to QWidget and adds no state or behaviour.
OrbHidenableView::OrbHidenableView(QWidget *parent) : QWidget(parent) {}
