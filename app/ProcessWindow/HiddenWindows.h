// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The windows of Marvane that Hide Marvane took out of sight, for Show All
// to bring back: only windows and dialogs, not pop-ups and menus. A window
// that its own command shows again, or that closes meanwhile, is no longer
// one to bring back.
class HiddenWindows : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Hides every visible top-level window that may hide, without closing
    // it: a page keeps what it shows and sends no close callback.
    void hideAll();
    // Shows again what hideAll took away, in the order it was hidden.
    void showAgain();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void forget(QObject *window);

    QList<QPointer<QWidget>> windows_;
};
