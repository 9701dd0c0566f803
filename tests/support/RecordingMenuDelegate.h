// SPDX-License-Identifier: MIT
#pragma once

#include "interface/OrbMenuWindow.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The delegate of a menu window button: notes the two calls, with whether
// the panel was open at the time.
class RecordingMenuDelegate : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    OrbMenuWindow *panel = nullptr;
    QObject *lastButton = nullptr;

    Q_INVOKABLE void windowMenuIsAboutToShow(QObject *button)
    {
        lastButton = button;
        calls.append(panel->isVisible() ? QStringLiteral("show (open)") : QStringLiteral("show"));
    }
    Q_INVOKABLE void windowMenuIsClosed(QObject *button)
    {
        lastButton = button;
        calls.append(panel->isVisible() ? QStringLiteral("closed (open)")
                                        : QStringLiteral("closed"));
    }
};
