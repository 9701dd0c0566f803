// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class QAbstractButton;
class QLabel;
class QWidget;
namespace Ui {
class AlertPanel;
}

// Shows one alert at a time, either application-modal (sharedPanel) or as a
// window-modal sheet on a document window (sharedSheet). The dialog comes
// from AlertPanel.ui; every alert is laid out again from the frames the .ui
// gives, then widened for long button titles and grown downward for wrapped
// text.
class OrbAlertPanelDontShowAgainController : public QObject
{
    Q_OBJECT
public:
    // The two shared instances are the ones the alert functions use; tests
    // may make their own.
    OrbAlertPanelDontShowAgainController();
    ~OrbAlertPanelDontShowAgainController() override;

    // Made on first use, kept for the process; null if the dialog cannot be
    // made.
    static OrbAlertPanelDontShowAgainController *sharedPanel();
    static OrbAlertPanelDontShowAgainController *sharedSheet();

    void setPreferenceKey(const QString &key);
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    // " title " (one space on each side); "OK" when the title is null.
    void setDefaultButton(const QString &title);
    // A null title hides the button.
    void setOtherButton(const QString &title);
    void setThirdButton(const QString &title);

    // Runs the dialog application-modal and answers the pressed button's code.
    int startModal();
    // Opens the dialog window-modal on `docWindow` and returns at once.
    void startSheetAttachedToWindow(QWidget *docWindow, QObject *delegate, const char *endSelector,
                                    const char *dismissSelector, void *contextInfo);

    void updateGUI();
    void resetGUI();
    void updateTextField(QLabel *field);
    void updateButtons();
    void setButton(QAbstractButton *button, bool toVisible);
    bool isButtonVisible(QAbstractButton *button) const;
    void closeWithCode(int code);

    // Calls `selector` (may be null) on `delegate` with the sheet arguments;
    // false when skipped.
    static bool invokeSheetCallback(QObject *delegate, const char *selector, QWidget *window,
                                    int returnCode, void *contextInfo);

    // Builds the dialog from the .ui when there is none (at first use, or
    // after the window a sheet was attached to took it down); false when
    // widgets cannot be made.
    bool ensurePanel();

    QDialog *alertPanel() const { return alertPanel_; }
    QLabel *titleField() const;
    QLabel *messageField() const;
    QAbstractButton *dontShowAgainButton() const;
    QAbstractButton *defaultBut() const;
    QAbstractButton *otherBut() const;
    QAbstractButton *thirdBut() const;
    QString prefKey() const { return prefKey_; }
    bool isAlertSheet() const { return isAlertSheet_; }

public slots:
    void defaultButton();
    void otherButton();
    void thirdButton();
    void dontShowAgain();

private:
    std::unique_ptr<Ui::AlertPanel> ui;
    // Owned; a sheet's dialog is a child of its document window meanwhile.
    QPointer<QDialog> alertPanel_;
    int alertGeneration_ = 0;
    QString prefKey_;
    QRect windowOriginalRect, titleOriginalRect, messageOriginalRect, dontShowAgainOriginalRect,
        defaultButtonOriginalRect, otherButtonOriginalRect, thirdButtonOriginalRect;
    bool isAlertSheet_ = false;
    QPointer<QWidget> sheet_docWindow;
    QPointer<QObject> sheet_modalDelegate;
    const char *sheet_didEndSelector = nullptr;
    const char *sheet_didDismissSelector = nullptr;
    void *sheet_contextInfo = nullptr;
};
