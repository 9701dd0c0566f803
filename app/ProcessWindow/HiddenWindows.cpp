// SPDX-License-Identifier: MIT
#include "ProcessWindow/HiddenWindows.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>

#include <utility>

// Hiding lists each window in windows_ and puts an event filter on it; a Show or Close seen there
// drops the entry, so showAgain restores just the windows still waiting.
void HiddenWindows::hideAll()
{
    // The process window and the corner image cannot hide ("canHide").
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const QVariant canHide = w->property("canHide");
        if (!w->isVisible() || (canHide.isValid() && !canHide.toBool()))
            continue;
        const Qt::WindowType type = w->windowType();
        // Other window types are hidden too but not listed, so showAgain leaves them hidden.
        if ((type == Qt::Window || type == Qt::Dialog) && !windows_.contains(w)) {
            windows_.append(w);
            w->installEventFilter(this);
        }
        w->hide();
    }
}

void HiddenWindows::showAgain()
{
    // Emptied before the loop, so code run by show() cannot change the list being walked.
    const QList<QPointer<QWidget>> hidden = std::exchange(windows_, {});
    for (const QPointer<QWidget> &w : hidden) {
        if (!w)
            continue;
        w->removeEventFilter(this);
        w->show();
        w->raise();
    }
}

bool HiddenWindows::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Close) &&
        watched->isWidgetType() && windows_.contains(static_cast<QWidget *>(watched)))
        forget(watched);
    return QObject::eventFilter(watched, event);
}

void HiddenWindows::forget(QObject *window)
{
    // Backwards, so removeAt shifts only entries already checked; null entries of destroyed
    // windows go too.
    for (qsizetype i = windows_.size() - 1; i >= 0; --i) {
        if (windows_.at(i) == window || !windows_.at(i)) {
            if (windows_.at(i))
                windows_.at(i)->removeEventFilter(this);
            windows_.removeAt(i);
        }
    }
}
