// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>
#include <QString>

#include <cstdint>

class QKeyEvent;

// Posted for every key the broadcaster captures, with the button as object
// and the user info "KeyCode" (int16: the X11 keycode) and "Modifiers"
// (int32: the hot-key masks of KeyCombo.h).
extern const QString KeyBraodcasterKeyEvent; // "KeyBraodcasterKeyEvent"

// A button that swallows every key press it receives while focused: Return,
// Escape, Tab, Space and shortcut combinations included, so none of them
// reaches a default button, the focus chain or a shortcut. Each real key is
// announced on the default notification centre instead.
class KeyBroadcaster : public QPushButton
{
    Q_OBJECT
public:
    explicit KeyBroadcaster(QWidget *parent = nullptr);

    // Super -> cmdKey, Alt -> optionKey, Control -> controlKey, Shift ->
    // shiftKey; everything else (keypad, group switch) is dropped.
    static int32_t qtToHotKeyModifiers(Qt::KeyboardModifiers modifiers);

    // Announces the key of a key press; a modifier key pressed on its own is
    // not a key yet and announces nothing.
    void keyDown(QKeyEvent *event);

protected:
    bool event(QEvent *event) override;

private:
    void _broadcastKeyCode(int16_t keyCode, int32_t andModifiers);
};
