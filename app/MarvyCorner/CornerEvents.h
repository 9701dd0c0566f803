// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPoint>

// What passes between the corner image and the shell controller, which
// know nothing of each other: the image says it was clicked or asked for
// the application menu, the shell says its window came up, where the
// image must go back above it. Each side connects when it is made, so
// neither the order they are made in nor the absence of one matters; a
// signal nobody listens to changes nothing. One channel for the process,
// never deleted, and used from the GUI thread only (connections are
// direct: a signal has done its work when emit returns).
class CornerEvents : public QObject
{
    Q_OBJECT
public:
    static CornerEvents *shared();

signals:
    // The image was clicked: the process window is toggled.
    void imageClicked();
    // A right click on the image at `globalPos` (Qt coordinates).
    void menuRequested(QPoint globalPos);
    // The process window was shown, raised or clicked.
    void processWindowRaised();

private:
    CornerEvents() = default;
};
