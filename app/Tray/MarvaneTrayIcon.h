// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class GUIController;
class ProcessWindowCtrl;
class QSystemTrayIcon;

// The settings key: whether the tray icon shows (boolean). When absent it
// shows wherever the desktop offers a tray.
extern const QString key_ShowTrayIcon; // "ShowTrayIcon"

// Marvane in the panel's tray, a third way in beside the corner image and
// the hot key: a left click toggles the process window, its menu is the
// shell's application menu (the same object), its tooltip says how many of
// the listed applications are frozen and its picture turns to ice while any
// is. Qt serves it as a StatusNotifierItem over D-Bus where the panel runs
// a watcher, and through XEmbed elsewhere. One per process, made by the
// start-up once the shell exists; everything runs on the main thread.
class MarvaneTrayIcon : public QObject
{
    Q_OBJECT
public:
    // Made over the shell and the process window's controller, shown as
    // the stored setting says; the one instance.
    static MarvaneTrayIcon *init(GUIController *shell, ProcessWindowCtrl *controller);
    // The instance, or nothing before init.
    static MarvaneTrayIcon *sharedTrayIcon();
    ~MarvaneTrayIcon() override;

    // The stored "ShowTrayIcon", or whether a tray exists when nothing is
    // stored; the first time that finds no tray it says so in the log.
    static bool storedShowTrayIcon();
    // How many applications of the window's list are frozen by hand, and
    // how many their automatic rules hold frozen (a row counts once, as
    // frozen by its rule when it is). Tooltip and picture go by these
    // counts alone.
    static int frozenApplicationCount(const ProcessWindowCtrl *controller);
    static int frozenByRulesCount(const ProcessWindowCtrl *controller);
    // "Marvane" when none is frozen, else "Marvane: N application(s) frozen".
    static QString toolTipForFrozenCount(int frozen);
    // The same, followed by "N frozen by rules" when rules hold any.
    static QString toolTipForFrozenCount(int frozen, int frozenByRules);
    // Forgets that the missing tray was logged.
    static void resetForTesting();

    bool isShown() const;
    int frozenCount() const { return frozen_; }
    int frozenByRules() const { return frozenByRules_; }
    bool showsFrozenIcon() const { return frozen_ > 0 || frozenByRules_ > 0; }
    // Null while the icon has never been shown.
    QSystemTrayIcon *systemTrayIcon() const { return tray_; }

public slots:
    // Stores "ShowTrayIcon" and shows or hides the icon at once.
    void setTrayIconShown(bool shown);
    // Counts again and updates the tooltip and the picture when they change.
    void updateFrozenState();

private:
    MarvaneTrayIcon(GUIController *shell, ProcessWindowCtrl *controller);
    void apply(bool shown);
    void scheduleUpdate();
    void activated(int reason);

    QPointer<GUIController> shell_;
    QPointer<ProcessWindowCtrl> controller_;
    QSystemTrayIcon *tray_ = nullptr;
    int frozen_ = 0;
    int frozenByRules_ = 0;
    bool updatePending_ = false;
};
