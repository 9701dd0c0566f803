// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class ProcessWindowCtrl;
class QLocalServer;
class QLocalSocket;

// A read-only window into the process window for end-to-end tests, enabled
// only when MARVANE_TEST_CONTROL names a socket path. Tests drive Marvane
// with real X input (xdotool); this only tells them where the rows and
// buttons are on screen and what each row shows. It performs no action.
//
// Protocol: one command per line, answer lines ending with a line ".".
//   rows           -> "<row>\t<pid>\t<name>\t<marker>\t<x>\t<y>" per row;
//                     marker is cpuBurst, stop or -, x/y the global centre
//                     of the row's name cell
//   button <name>  -> "<x>\t<y>" centre of stop, play, kill or update
//   sheet          -> "<x>\t<y>\t<text>" of the default button of the modal
//                     window in front, or nothing when none is shown
//   selected       -> the selected rows' identifiers, one a line
//   reloads        -> how many times the table has been reloaded
class ProcessWindowTestControl : public QObject
{
    Q_OBJECT
public:
    // nullptr when the socket cannot be opened (logged).
    static ProcessWindowTestControl *start(ProcessWindowCtrl *controller, const QString &path);

    void noteReload() { ++reloads_; }
    QString answer(const QString &command) const;

private:
    ProcessWindowTestControl(ProcessWindowCtrl *controller, QLocalServer *server);
    void serve(QLocalSocket *socket);

    ProcessWindowCtrl *controller_;
    QLocalServer *server_;
    quint64 reloads_ = 0;
};
