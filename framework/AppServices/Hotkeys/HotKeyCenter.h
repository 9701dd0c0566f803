// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/KeyCombo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// System-wide hot keys: named key combinations that reach Marvane whatever
// application is in front. When the user presses one, the centre calls the
// hot key's action (a method name) on its target with the combination as
// the one argument (`Q_INVOKABLE void action(const KeyCombo &)`). One shared
// centre per process, on the main thread.
class HotKeyCenter : public QObject
{
    Q_OBJECT
public:
    static HotKeyCenter *sharedCenter();
    ~HotKeyCenter() override;

    // Adds or replaces the hot key `name` and registers it. NO only when
    // the system refused the registration (another application holds the
    // combination); an invalid combination is kept but never registered.
    bool addHotKey(const QString &name, const KeyCombo &combo, QObject *target,
                   const char *action);
    void removeHotKey(const QString &name);
    QStringList allNames() const;
    // The combination registered under `name`; nothing for an unknown name.
    std::optional<KeyCombo> keyComboForName(const QString &name) const;
    // Switches every hot key on or off (the key combination panel switches
    // them off while it captures).
    void setEnabled(bool enabled);
    bool enabled() const;

private:
    HotKeyCenter();
    struct Private;
    std::unique_ptr<Private> d;
};
