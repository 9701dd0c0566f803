// SPDX-License-Identifier: MIT
#pragma once

#include "Scripting/MarvaneScriptingTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class ProcessWindowCtrl;
class QWidget;

// Marvane as users script it: the object behind /com/brindlemoor/Marvane.
// Its methods are the window's own: they list the rows in the window's
// order and stop, resume and kill through the controller (the stopped set,
// the engine, the row's image), so the window shows what a script did.
// Only applications of the current list can be signalled.
class MarvaneScriptingService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ isVisible)
public:
    explicit MarvaneScriptingService(ProcessWindowCtrl *controller, QObject *parent = nullptr);

    // Exports the object and takes the bus name on `connection`. Answers
    // false, with one log line, when there is no bus or the name is taken;
    // Marvane then simply runs without it.
    bool registerOn(QDBusConnection connection);

    bool isVisible() const;

    // What the "state" field says of a process: "stopped" while the kernel
    // has it stopped, else "running".
    static QString stateOfProcess(int pid);

public slots:
    MarvaneApplicationList List();
    MarvaneFamilyProcessList ListProcesses();
    void Stop(const QList<int> &pids);
    void Resume(const QList<int> &pids);
    void Kill(const QList<int> &pids);
    void Show();
    void Hide();
    void Toggle();
    QList<QVariantMap> RuleList();
    void SetRule(const QString &application, const QVariantMap &rule);
    void ClearRule(const QString &application);

signals:
    void ApplicationsChanged();
    void StateChanged(int pid, const QString &state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Action { Stop, Resume, Kill };
    void act(Action action, const QList<int> &pids);
    // Empty when every pid may be signalled; else the error name and text
    // of the refusal.
    QPair<QString, QString> refusal(Action action, const QList<int> &pids) const;
    // Compares the list and the states with what was last announced and
    // sends the signals for what changed.
    void announceChanges();
    void watchWindow();
    void announceVisible();
    // The id a rule of `word` goes by: a listed pid's or name's, else the
    // word itself; empty with an error reply when it names nothing usable.
    QString ruleApplication(const QString &word);
    void badRule(const QString &message);
    // Reads every row's figures when the window's timers are stopped;
    // whether it did.
    bool sampleWhileTimersStopped();

    ProcessWindowCtrl *controller_;
    QPointer<QWidget> window_;
    QDBusConnection connection_;
    bool registered_ = false;
    bool lastVisible_ = false;
    QList<int> lastPids_;
    QList<QString> lastStates_;
};

// Puts the scripting interface of `controller` on the session bus; called
// once at start-up, after the lock is taken and the window exists.
void MarvaneScriptingRegister(ProcessWindowCtrl *controller);
