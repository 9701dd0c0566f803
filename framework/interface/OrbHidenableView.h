// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// A view that can be hidden and shown again. Qt widgets hide themselves, so
// setHidden() and isHidden() are QWidget's own: a hidden view keeps its
// place and its size and comes back exactly where it was. The class stays so
// the views built on it keep their place in the hierarchy.
class OrbHidenableView : public QWidget
{
    Q_OBJECT
public:
    explicit OrbHidenableView(QWidget *parent = nullptr);
};
