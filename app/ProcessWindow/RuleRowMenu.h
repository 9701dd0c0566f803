// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QMenu;
class QTableView;
class QWidget;

// A row's context menu in the process window: "Freeze when in the
// background…" and "Limit while in the background…" open the rule sheet
// for the row's application, "No rule" clears its rule at once. A row
// whose application has neither a desktop entry nor a window class can
// carry no rule: the items are there, disabled, saying why.
class RuleRowMenu
{
public:
    // The menu for `application` (a row's dictionary); the sheets it opens
    // sit over `sheetParent`. The caller owns the menu.
    static QMenu *make(const QVariantMap &application, QWidget *sheetParent);
    // Opens `menuForLine`'s menu of the table line under a right click on
    // `table` (the view's line, which an opened row's process lines set
    // apart from the list's row); nothing where it gives none.
    static void attach(QTableView *table, std::function<QMenu *(int line)> menuForLine);
};
