// SPDX-License-Identifier: MIT
#include "app-services/OrbAlertPanelDontShowAgainController.h"

#include "app-services/OrbAlertPanel.h"
#include "ui_AlertPanel.h"

#include "foundation/NSLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// A hidden button sits this far to the left of its place; it still counts as
// visible while its x is not below -1000.
constexpr int hiddenButtonShift = 5000;
constexpr int hiddenButtonLimit = -1000;
constexpr int buttonMargin = 20;

const char *const autoresizingProperty = "autoresizing";

// How a control follows a change of the dialog's size, as the .ui states it
// in the "autoresizing" property.
struct Autoresizing {
    bool flexibleLeftMargin = false; // keeps its distance to the right edge
    bool flexibleWidth = false;
    bool flexibleTopMargin = false; // keeps its distance to the bottom edge
    bool flexibleHeight = false;
};

Autoresizing autoresizingOf(const QWidget *w)
{
    const QString rule = w->property(autoresizingProperty).toString();
    Autoresizing a;
    for (const QString &part : rule.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (p == QLatin1String("flexibleLeftMargin"))
            a.flexibleLeftMargin = true;
        else if (p == QLatin1String("flexibleWidth"))
            a.flexibleWidth = true;
        else if (p == QLatin1String("flexibleTopMargin"))
            a.flexibleTopMargin = true;
        else if (p == QLatin1String("flexibleHeight"))
            a.flexibleHeight = true;
    }
    return a;
}

// Resizes the dialog keeping its top-left corner, moving and stretching the
// controls by their autoresizing rules (the dialog has no layout).
void setPanelSize(QDialog *panel, const QSize &size)
{
    const int dw = size.width() - panel->width();
    const int dh = size.height() - panel->height();
    if (dw == 0 && dh == 0)
        return;
    for (QWidget *child : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const Autoresizing a = autoresizingOf(child);
        QRect g = child->geometry();
        if (a.flexibleLeftMargin)
            g.translate(dw, 0);
        else if (a.flexibleWidth)
            g.setWidth(g.width() + dw);
        if (a.flexibleTopMargin)
            g.translate(0, dh);
        else if (a.flexibleHeight)
            g.setHeight(g.height() + dh);
        child->setGeometry(g);
    }
    panel->resize(size);
}

QString buttonTitle(const QString &title)
{
    // Outside text: an '&' is a letter here, not a mnemonic marker.
    QString t = title;
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral(" %1 ").arg(t);
}

// Keeps the window manager's close button and Escape from closing the alert
// behind the controller's back, which would leave a sheet's delegate waiting
// for callbacks that never come.
class AlertPanelGuard : public QObject
{
public:
    AlertPanelGuard(OrbAlertPanelDontShowAgainController *controller)
        : QObject(controller), controller_(controller)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        if (escape || event->type() == QEvent::Close) {
            event->ignore();
            if (controller_->alertPanel() && controller_->alertPanel()->isVisible()) {
                // Dismissing the alert means "no" when there is a "no"
                // button; an alert with only a default button can only be
                // acknowledged. The checkbox is recorded by the default
                // button alone.
                if (controller_->isButtonVisible(controller_->otherBut()))
                    controller_->otherButton();
                else
                    controller_->closeWithCode(OrbAlertDefaultReturn);
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    OrbAlertPanelDontShowAgainController *controller_;
};

} // namespace

OrbAlertPanelDontShowAgainController::OrbAlertPanelDontShowAgainController()
{
    ensurePanel();
}

OrbAlertPanelDontShowAgainController::~OrbAlertPanelDontShowAgainController()
{
    delete alertPanel_.data();
}

static OrbAlertPanelDontShowAgainController *makeController()
{
    auto *c = new OrbAlertPanelDontShowAgainController;
    if (!c->ensurePanel()) {
        NSLog("Error while init OrbAlertPanelDontShowController");
        delete c;
        return nullptr;
    }
    return c;
}

OrbAlertPanelDontShowAgainController *OrbAlertPanelDontShowAgainController::sharedPanel()
{
    static OrbAlertPanelDontShowAgainController *panel = makeController();
    return panel;
}

OrbAlertPanelDontShowAgainController *OrbAlertPanelDontShowAgainController::sharedSheet()
{
    static OrbAlertPanelDontShowAgainController *sheet = makeController();
    return sheet;
}

bool OrbAlertPanelDontShowAgainController::ensurePanel()
{
    if (alertPanel_)
        return true;
    // Widgets need the widget application object.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    // The dialog may have been a sheet of a window that has since been
    // destroyed, taking the dialog with it: build it again from the .ui.
    auto *dialog = new QDialog;
    ui = std::make_unique<Ui::AlertPanel>();
    ui->setupUi(dialog);
    alertPanel_ = dialog;
    const int iconSize = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    ui->iconLabel->setPixmap(
        dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize));
    dialog->installEventFilter(new AlertPanelGuard(this));

    connect(ui->defaultBut, &QAbstractButton::clicked, this,
            &OrbAlertPanelDontShowAgainController::defaultButton);
    connect(ui->otherBut, &QAbstractButton::clicked, this,
            &OrbAlertPanelDontShowAgainController::otherButton);
    connect(ui->thirdBut, &QAbstractButton::clicked, this,
            &OrbAlertPanelDontShowAgainController::thirdButton);
    connect(ui->dontShowAgainButton, &QAbstractButton::clicked, this,
            &OrbAlertPanelDontShowAgainController::dontShowAgain);

    windowOriginalRect = dialog->geometry();
    titleOriginalRect = ui->titleField->geometry();
    messageOriginalRect = ui->messageField->geometry();
    dontShowAgainOriginalRect = ui->dontShowAgainButton->geometry();
    defaultButtonOriginalRect = ui->defaultBut->geometry();
    otherButtonOriginalRect = ui->otherBut->geometry();
    thirdButtonOriginalRect = ui->thirdBut->geometry();
    return true;
}

QLabel *OrbAlertPanelDontShowAgainController::titleField() const
{
    return ui->titleField;
}
QLabel *OrbAlertPanelDontShowAgainController::messageField() const
{
    return ui->messageField;
}
QAbstractButton *OrbAlertPanelDontShowAgainController::dontShowAgainButton() const
{
    return ui->dontShowAgainButton;
}
QAbstractButton *OrbAlertPanelDontShowAgainController::defaultBut() const
{
    return ui->defaultBut;
}
QAbstractButton *OrbAlertPanelDontShowAgainController::otherBut() const
{
    return ui->otherBut;
}
QAbstractButton *OrbAlertPanelDontShowAgainController::thirdBut() const
{
    return ui->thirdBut;
}

void OrbAlertPanelDontShowAgainController::setPreferenceKey(const QString &key)
{
    prefKey_ = key;
}

void OrbAlertPanelDontShowAgainController::setTitle(const QString &title)
{
    if (ensurePanel())
        ui->titleField->setText(title);
}

void OrbAlertPanelDontShowAgainController::setMessage(const QString &message)
{
    if (ensurePanel())
        ui->messageField->setText(message);
}

void OrbAlertPanelDontShowAgainController::setDefaultButton(const QString &title)
{
    if (ensurePanel())
        ui->defaultBut->setText(buttonTitle(title.isNull() ? QStringLiteral("OK") : title));
}

void OrbAlertPanelDontShowAgainController::setOtherButton(const QString &title)
{
    if (!ensurePanel())
        return;
    if (title.isNull()) {
        setButton(ui->otherBut, false);
        return;
    }
    setButton(ui->otherBut, true);
    ui->otherBut->setText(buttonTitle(title));
}

void OrbAlertPanelDontShowAgainController::setThirdButton(const QString &title)
{
    if (!ensurePanel())
        return;
    if (title.isNull()) {
        setButton(ui->thirdBut, false);
        return;
    }
    setButton(ui->thirdBut, true);
    ui->thirdBut->setText(buttonTitle(title));
}

void OrbAlertPanelDontShowAgainController::setButton(QAbstractButton *button, bool toVisible)
{
    QRect g = button->geometry();
    // Moved by whether it counts as visible, not by the sign of x: a button
    // the last layout left at x = 0 would otherwise never hide, and the
    // next alert would show it with the old title.
    const bool visible = isButtonVisible(button);
    if (toVisible && !visible)
        g.translate(hiddenButtonShift, 0);
    else if (!toVisible && visible)
        g.translate(-hiddenButtonShift, 0);
    if (g != button->geometry()) {
        button->setGeometry(g);
        alertPanel_->update();
    }
    // Off to the left it cannot be seen, but it could still take the focus
    // and be pressed from the keyboard.
    button->setVisible(isButtonVisible(button));
}

bool OrbAlertPanelDontShowAgainController::isButtonVisible(QAbstractButton *button) const
{
    return button->geometry().x() >= hiddenButtonLimit;
}

int OrbAlertPanelDontShowAgainController::startModal()
{
    if (!ensurePanel())
        return 0;
    ++alertGeneration_;
    isAlertSheet_ = false;
    sheet_docWindow = nullptr;
    sheet_modalDelegate = nullptr;
    sheet_didEndSelector = nullptr;
    sheet_didDismissSelector = nullptr;
    sheet_contextInfo = nullptr;
    if (alertPanel_->parentWidget())
        alertPanel_->setParent(nullptr, Qt::Dialog);
    alertPanel_->setWindowModality(Qt::ApplicationModal);
    updateGUI();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect g = alertPanel_->frameGeometry();
        g.moveCenter(screen->availableGeometry().center());
        alertPanel_->move(g.topLeft());
    }
    alertPanel_->raise();
    alertPanel_->activateWindow();
    return alertPanel_->exec();
}

void OrbAlertPanelDontShowAgainController::startSheetAttachedToWindow(QWidget *docWindow,
                                                                      QObject *delegate,
                                                                      const char *endSelector,
                                                                      const char *dismissSelector,
                                                                      void *contextInfo)
{
    if (!ensurePanel())
        return;
    ++alertGeneration_;
    isAlertSheet_ = true;
    // A dialog's geometry never includes a title bar here, so a sheet needs
    // no height taken off its frames, whether it is the first one or not.
    updateGUI();
    sheet_docWindow = docWindow;
    sheet_modalDelegate = delegate;
    sheet_didEndSelector = endSelector;
    sheet_didDismissSelector = dismissSelector;
    sheet_contextInfo = contextInfo;

    QWidget *parent = docWindow ? docWindow->window() : nullptr;
    if (alertPanel_->parentWidget() != parent)
        alertPanel_->setParent(parent, Qt::Sheet);
    else
        alertPanel_->setWindowFlags(Qt::Sheet);
    alertPanel_->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    alertPanel_->open();
}

void OrbAlertPanelDontShowAgainController::updateGUI()
{
    resetGUI();
    updateButtons();
    ui->dontShowAgainButton->setChecked(false);
    updateTextField(ui->titleField);
    // The message grows downward itself; while it does, the dialog's growth
    // must not push it down as well, so it follows the title's rule.
    const QVariant ownRule = ui->messageField->property(autoresizingProperty);
    ui->messageField->setProperty(autoresizingProperty,
                                  ui->titleField->property(autoresizingProperty));
    updateTextField(ui->messageField);
    ui->messageField->setProperty(autoresizingProperty, ownRule);
}

void OrbAlertPanelDontShowAgainController::resetGUI()
{
    setPanelSize(alertPanel_, windowOriginalRect.size());
    ui->titleField->setGeometry(titleOriginalRect);
    ui->messageField->setGeometry(messageOriginalRect);
    ui->dontShowAgainButton->setGeometry(dontShowAgainOriginalRect);
    ui->defaultBut->setGeometry(defaultButtonOriginalRect);
    // A hidden button stays hidden.
    if (isButtonVisible(ui->otherBut))
        ui->otherBut->setGeometry(otherButtonOriginalRect);
    if (isButtonVisible(ui->thirdBut))
        ui->thirdBut->setGeometry(thirdButtonOriginalRect);
}

void OrbAlertPanelDontShowAgainController::updateTextField(QLabel *field)
{
    const QFontMetrics fm(field->font());
    const QSize oneLine = fm.size(Qt::TextSingleLine, field->text());
    const int width = field->width();
    if (width <= 0)
        return;
    // Roughly one extra line per field width of text.
    const int lines = oneLine.width() / width;
    const int extra = lines * oneLine.height();
    if (extra <= 0)
        return;
    QRect g = field->geometry();
    g.setHeight(g.height() + extra);
    field->setGeometry(g);
    setPanelSize(alertPanel_, alertPanel_->size() + QSize(0, extra));
    alertPanel_->update();
}

void OrbAlertPanelDontShowAgainController::updateButtons()
{
    QAbstractButton *const buttons[] = {ui->defaultBut, ui->otherBut, ui->thirdBut};
    QRect frames[3];
    for (int i = 0; i < 3; ++i) {
        QRect recorded = buttons[i]->geometry();
        const int fitted = buttons[i]->sizeHint().width();
        if (fitted > recorded.width())
            recorded.setWidth(fitted);
        buttons[i]->setGeometry(recorded);
        frames[i] = recorded;
    }
    QRect &D = frames[0];
    QRect &O = frames[1];
    QRect &T = frames[2];
    const int panelWidth = alertPanel_->width();

    D.moveLeft(panelWidth - D.width() - buttonMargin);
    ui->defaultBut->setGeometry(D);

    const bool otherVisible = isButtonVisible(ui->otherBut);
    if (otherVisible) {
        O.moveLeft(D.x() - O.width());
        ui->otherBut->setGeometry(O);
        if (O.x() < 0)
            setPanelSize(alertPanel_, QSize(alertPanel_->width() + (buttonMargin - O.x()),
                                            alertPanel_->height()));
    }
    if (isButtonVisible(ui->thirdBut)) {
        // From the positions computed above, before any widening.
        T.moveLeft(otherVisible ? O.x() - T.width() - buttonMargin
                                : D.x() - T.width() - 2 * buttonMargin);
        const int checkboxX = ui->dontShowAgainButton->x();
        if (checkboxX < T.x())
            T.moveLeft(checkboxX);
        ui->thirdBut->setGeometry(T);
        if (T.x() < 0) {
            const int newWidth = alertPanel_->width() + (buttonMargin - T.x());
            T.moveLeft(buttonMargin);
            ui->thirdBut->setGeometry(T);
            setPanelSize(alertPanel_, QSize(newWidth, alertPanel_->height()));
        }
    }
    alertPanel_->update();
}

bool OrbAlertPanelDontShowAgainController::invokeSheetCallback(QObject *delegate,
                                                               const char *selector,
                                                               QWidget *window, int returnCode,
                                                               void *contextInfo)
{
    if (!delegate || !selector || !*selector)
        return false;
    const QByteArray signature =
        QMetaObject::normalizedSignature(QByteArray(selector) + "(QWidget*,int,void*)");
    if (delegate->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    return QMetaObject::invokeMethod(delegate, selector, Qt::DirectConnection,
                                     Q_ARG(QWidget *, window), Q_ARG(int, returnCode),
                                     Q_ARG(void *, contextInfo));
}

void OrbAlertPanelDontShowAgainController::closeWithCode(int code)
{
    if (!alertPanel_)
        return;
    if (isAlertSheet_) {
        // Copies: a callback may start the next alert on this controller.
        QPointer<QObject> delegate = sheet_modalDelegate;
        QPointer<QWidget> docWindow = sheet_docWindow;
        const char *didEnd = sheet_didEndSelector;
        const char *dismiss = sheet_didDismissSelector;
        void *context = sheet_contextInfo;
        isAlertSheet_ = false;
        sheet_modalDelegate = nullptr;
        sheet_didEndSelector = nullptr;
        sheet_didDismissSelector = nullptr;
        const int alert = alertGeneration_;
        invokeSheetCallback(delegate, didEnd, alertPanel_, code, context);
        // Unless the callback has already put up the next alert here.
        if (alert == alertGeneration_ && alertPanel_)
            alertPanel_->done(code);
        invokeSheetCallback(delegate, dismiss, docWindow, code, context);
        return;
    }
    alertPanel_->done(code);
}

void OrbAlertPanelDontShowAgainController::defaultButton()
{
    OrbSetAlertVisible(prefKey_, !ui->dontShowAgainButton->isChecked());
    closeWithCode(OrbAlertDefaultReturn);
}

void OrbAlertPanelDontShowAgainController::otherButton()
{
    closeWithCode(OrbAlertAlternateReturn);
}

void OrbAlertPanelDontShowAgainController::thirdButton()
{
    closeWithCode(OrbAlertOtherReturn);
}

void OrbAlertPanelDontShowAgainController::dontShowAgain()
{
    // The box is read when the default button is pressed.
}
