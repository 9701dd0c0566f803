// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/KeyBroadcaster.h"

#include "AppServices/Hotkeys/KeyCombo.h"
#include "foundation/NotificationCenter.h"

#include <QKeyEvent>
#include <QVariant>

const QString KeyBraodcasterKeyEvent = QStringLiteral("KeyBraodcasterKeyEvent");

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyBroadcaster::KeyBroadcaster(QWidget *parent) : QPushButton(parent)
{
    // Never the dialog's default button: Return belongs to the capture.
    setAutoDefault(false);
    setDefault(false);
}

int32_t KeyBroadcaster::qtToHotKeyModifiers(Qt::KeyboardModifiers modifiers)
{
    int32_t mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= cmdKey;
    if (modifiers & Qt::AltModifier)
        mask |= optionKey;
    if (modifiers & Qt::ControlModifier)
        mask |= controlKey;
    if (modifiers & Qt::ShiftModifier)
        mask |= shiftKey;
    return mask;
}

void KeyBroadcaster::keyDown(QKeyEvent *event)
{
    if (isModifierKey(event->key()))
        return;
    // X11 keycodes start at 8; 0 is what a key event carries when no
    // hardware key stands behind it (an input method's text, say), and a
    // grab of keycode 0 would take every key of the keyboard.
    const quint32 scanCode = event->nativeScanCode();
    if (scanCode == 0 || scanCode > 0x7fff)
        return;
    _broadcastKeyCode(static_cast<int16_t>(scanCode), qtToHotKeyModifiers(event->modifiers()));
}

bool KeyBroadcaster::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting the override turns a would-be shortcut into a plain key
        // press for this button, so no menu item or QShortcut fires.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // Taken here, before QWidget::event moves the focus on Tab and the
        // button clicks itself on Space.
        keyDown(static_cast<QKeyEvent *>(event));
        event->accept();
        return true;
    case QEvent::KeyRelease:
        event->accept();
        return true;
    default:
        return QPushButton::event(event);
    }
}

void KeyBroadcaster::_broadcastKeyCode(int16_t keyCode, int32_t andModifiers)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        KeyBraodcasterKeyEvent, this,
        {{QStringLiteral("KeyCode"), QVariant::fromValue<int16_t>(keyCode)},
         {QStringLiteral("Modifiers"), QVariant::fromValue<int32_t>(andModifiers)}});
}
