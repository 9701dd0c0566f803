// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// Target of the application menu's framework commands. Applications derive
// from it: an override may do its own work and then call the inherited
// command, or replace it entirely (preferences, web site).
class OrbApplicationMenuHandler : public QObject
{
    Q_OBJECT
public:
    explicit OrbApplicationMenuHandler(QObject *parent = nullptr);

    // Nothing to set up; kept so subclasses can chain to it.
    virtual void awakeFromNib() {}

public slots:
    // Each command takes the control that sent it; only emailTheDeveloper
    // passes it on.
    virtual void aboutThisApp(QObject *sender = nullptr);
    virtual void IntroducingThisApp(QObject *sender = nullptr);
    // Writes "OrbApplicationMenuHandler:preferences" and nothing else.
    virtual void preferences(QObject *sender = nullptr);
    virtual void checkForUpdates(QObject *sender = nullptr);
    // Does nothing: an application with a web page overrides it.
    virtual void appWebSite(QObject *sender = nullptr);
    virtual void emailTheDeveloper(QObject *sender = nullptr);
};
