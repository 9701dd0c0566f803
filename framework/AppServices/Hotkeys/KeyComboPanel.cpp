// SPDX-License-Identifier: MIT
#include "AppServices/Hotkeys/KeyComboPanel.h"

#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "AppServices/Hotkeys/KeyBroadcaster.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "ui_KeyComboPanel.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Captures a hot key in one shared modal dialog. init wires the buttons and subscribes to the key
// notification; each notification goes through keyEvent to setKeyCombo, which changes the held
// combination and the text field together. runModal reports only how the dialog ended, so a caller
// reads keyCombo afterwards, and calls setKeyCombo before the run if the last capture should not
// reappear.
KeyComboPanel *_sharedKeyComboPanel = nullptr;

// Centres the window's frame on the primary screen's work area.
void centreOnScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // move takes the corner of the frame, not of the client area, so the computed corner is passed
    // as it is. With a work area of 1920 by 1040 at (0, 0) and a frame of 400 by 200, it is (760,
    // 420).
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}

// Switches the hot keys off for a modal run and back on when it ends,
// however it ends; hot keys that were off stay off.
class HotKeysOff
{
public:
    HotKeysOff() : center_(HotKeyCenter::sharedCenter())
    {
        if (center_ && center_->enabled()) {
            center_->setEnabled(false);
            // Set only when this object did the switching, so the destructor needs no null check
            // on center_ of its own.
            restore_ = true;
        }
    }
    ~HotKeysOff()
    {
        if (restore_)
            center_->setEnabled(true);
    }
    HotKeysOff(const HotKeysOff &) = delete;
    HotKeysOff &operator=(const HotKeysOff &) = delete;

private:
    HotKeyCenter *center_;
    bool restore_ = false;
};

} // namespace

KeyComboPanel *KeyComboPanel::sharedPanel()
{
    if (!_sharedKeyComboPanel) {
        auto *panel = new KeyComboPanel;
        if (panel->init())
            _sharedKeyComboPanel = panel;
        else
            delete panel;
    }
    return _sharedKeyComboPanel;
}

KeyComboPanel::KeyComboPanel() = default;

KeyComboPanel::~KeyComboPanel()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    delete window_;
}

bool KeyComboPanel::init()
{
    auto *dialog = new QDialog;
    auto ui = std::make_unique<Ui::KeyComboPanel>();
    ui->setupUi(dialog);
    if (!ui->mTextField || !ui->mBroadcaster || !ui->okButton || !ui->cancelButton ||
        !ui->clearButton) {
        NSLogString(NSLocalizedString(QStringLiteral("Failed to load KeyComboPanel nib file.")));
        // window_ is still null here, so the dialog is deleted by hand; the destructor, run by
        // sharedPanel's delete, does not reach it.
        delete dialog;
        return false;
    }
    ui_ = std::move(ui);
    window_ = dialog;
    mTextField = ui_->mTextField;
    connect(ui_->okButton, &QPushButton::clicked, this, &KeyComboPanel::ok);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &KeyComboPanel::cancel);
    connect(ui_->clearButton, &QPushButton::clicked, this, &KeyComboPanel::clear);
    // Needs mTextField, set above. From here on mKeyCombo holds the cleared combination instead of
    // nothing.
    clear();
    NotificationCenter::defaultCenter()->addObserver(
        this, KeyBraodcasterKeyEvent, [this](const Notification &n) { keyEvent(n); });
    return true;
}

int KeyComboPanel::runModal()
{
    const HotKeysOff hotKeysOff;
    // Polished first: the style settles the panel's size, which the centring
    // needs. The frame is known only once the window is shown the first
    // time, so the panel is centred again then.
    window_->ensurePolished();
    window_->adjustSize();
    centreOnScreen(window_);
    window_->show();
    centreOnScreen(window_);
    window_->raise();
    window_->activateWindow();
    ui_->mBroadcaster->setFocus(Qt::OtherFocusReason);
    const int code = window_->exec();
    window_->hide();
    // Cancelling does not undo a capture: mKeyCombo keeps the last keys pressed, so the result
    // tells the caller whether to take it.
    return code == QDialog::Accepted ? 1 : 0;
}

KeyCombo KeyComboPanel::keyCombo() const
{
    return mKeyCombo.value_or(KeyCombo::clearKeyCombo());
}

void KeyComboPanel::setKeyCombo(const std::optional<KeyCombo> &combo)
{
    mKeyCombo = combo;
    // No combination empties the field, while the cleared one shows its own display text; keyCombo
    // answers the cleared one in both cases.
    mTextField->setText(combo ? combo->userDisplayRep() : QString());
}

QDialog *KeyComboPanel::window() const
{
    return window_;
}

void KeyComboPanel::ok()
{
    window_->done(1);
}

void KeyComboPanel::cancel()
{
    window_->done(0);
}

void KeyComboPanel::clear()
{
    setKeyCombo(KeyCombo::clearKeyCombo());
}

void KeyComboPanel::keyEvent(const Notification &notification)
{
    // An entry missing from userInfo reads as 0.
    const auto keyCode =
        static_cast<int16_t>(notification.userInfo.value(QStringLiteral("KeyCode")).toInt());
    const auto modifiers =
        static_cast<int32_t>(notification.userInfo.value(QStringLiteral("Modifiers")).toInt());
    setKeyCombo(KeyCombo::keyComboWithKeyCode(keyCode, modifiers));
}
