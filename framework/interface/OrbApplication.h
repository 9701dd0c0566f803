// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

#include <exception>

// The application object. An exception that a handler lets escape ends at
// notify: it is written as one log line and the event loop goes on, instead
// of unwinding into the event dispatcher (whose C frames cannot carry it).
class OrbApplication : public QApplication
{
    Q_OBJECT
public:
    OrbApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Logs " HELO HELO Exception: <what>"; `e` is null for an exception that
    // is not a std::exception ("unknown exception").
    virtual void reportException(const std::exception *e);
};
