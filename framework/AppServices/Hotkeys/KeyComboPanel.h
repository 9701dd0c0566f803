// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/KeyCombo.h"

#include <QObject>

#include <memory>
#include <optional>

class QDialog;
class QLineEdit;
struct Notification;
namespace Ui {
class KeyComboPanel;
}

// The modal panel in which the user chooses a hot key by pressing it. One
// shared panel per process; it keeps the last capture between runs.
class KeyComboPanel : public QObject
{
    Q_OBJECT
public:
    // The shared panel, made on first use; nothing when its window
    // description cannot be loaded (the next call tries again).
    static KeyComboPanel *sharedPanel();
    ~KeyComboPanel() override;

    // Centres the panel on the screen and runs it until OK (answers 1) or
    // Cancel or the window's close button (answers 0). The registered hot
    // keys are off meanwhile, so pressing the current one is captured.
    int runModal();

    // The captured combination; the cleared one when there is none.
    KeyCombo keyCombo() const;
    // Keeps `combo` and shows it: its display text, or nothing for none.
    void setKeyCombo(const std::optional<KeyCombo> &combo);
    QDialog *window() const;

    void ok();
    void cancel();
    void clear();
    // A capture of any broadcaster: its "KeyCode" and "Modifiers".
    void keyEvent(const Notification &notification);

private:
    KeyComboPanel();
    bool init();

    std::unique_ptr<Ui::KeyComboPanel> ui_;
    QDialog *window_ = nullptr;
    QLineEdit *mTextField = nullptr;
    std::optional<KeyCombo> mKeyCombo;
};
