// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The application's delegate: fills the globals, takes the lock that keeps
// the watchdog waiting, shows the corner image and hands over to the
// framework's start-up sequence, which calls back at three moments: to make
// the process window and register the hot key, on this user's first run,
// and at the end, when the window goes out of sight.
class MainCtrl : public QObject
{
    Q_OBJECT
public:
    explicit MainCtrl(QObject *parent = nullptr);

    // Registers the one default of its own with the standard store:
    // "AnimateOpeningWindow" off. Called once, before any instance exists.
    static void initialize();

    void applicationDidFinishLaunching();
    void initGlobalObjects();
    void openProcessWindow();
    void loadHotkeys();

public slots:
    void OrbAppCanStartToInitialize();
    void OrbAppIsRunningForTheFirstTime();
    void OrbAppEndedToInitialize();
};
