// SPDX-License-Identifier: MIT
#include "software-update/OrbSoftwareUpdateCtrl.h"

#include "app-services/OrbApp.h"
#include "app-services/OrbUtility.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "interface/OrbPreferencesCtrl.h"
#include "software-update/OrbCheckUpdate.h"
#include "ui_SoftwareUpdate.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

namespace {

// Made on first use and never destroyed at exit: its window must not
// outlive the application object in a static destructor.
std::unique_ptr<OrbSoftwareUpdateCtrl> &sharedSWUpdate()
{
    // Only this outer holder stays undestroyed; the unique_ptr inside it can still be emptied,
    // which is how resetForTesting drops the controller and lets the next use make a new one.
    static auto *ctrl = new std::unique_ptr<OrbSoftwareUpdateCtrl>;
    return *ctrl;
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host is required besides the scheme: "http:update" has a scheme but no host and is
    // refused, as is a bare path, which has no scheme at all.
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

OrbSoftwareUpdateCtrl::OrbSoftwareUpdateCtrl() : checkAgent_(OrbCheckUpdate::checkUpdateShared())
{
    // The checker has a single delegate, so making the controller replaces whichever object held
    // that place before.
    checkAgent_->setDelegate(this);
}

OrbSoftwareUpdateCtrl::~OrbSoftwareUpdateCtrl()
{
    // Another object may have become the delegate since; clearing it without this test would cut
    // that object off from its answer.
    if (checkAgent_ && checkAgent_->delegate() == this)
        checkAgent_->setDelegate(nullptr);
    // The window has no parent widget, so nothing else deletes it. ui_ holds plain pointers to
    // widgets the window owns and goes after this body.
    delete su_window_;
}

OrbSoftwareUpdateCtrl *OrbSoftwareUpdateCtrl::softwareUpdateShared()
{
    auto &ctrl = sharedSWUpdate();
    if (!ctrl)
        ctrl.reset(new OrbSoftwareUpdateCtrl);
    return ctrl.get();
}

// The box for automatic checks is hidden last because it exists only once loadWindow has built the
// widgets.
OrbSoftwareUpdateCtrl *OrbSoftwareUpdateCtrl::showSoftwareUpdate()
{
    OrbSoftwareUpdateCtrl *ctrl = softwareUpdateShared();
    ctrl->loadWindow();
    ctrl->showWindow();
    ctrl->setVisibleDisableAutoCheckButton(false);
    return ctrl;
}

// Starts no check: the page is filled from the caller's values alone, so the checker and its
// delegate are not used beyond what making the controller does.
OrbSoftwareUpdateCtrl *OrbSoftwareUpdateCtrl::showSoftwareUpdateWithVersion(
    const QString &version, const QString &downloadPath, const QString &whatsNewPath)
{
    OrbSoftwareUpdateCtrl *ctrl = softwareUpdateShared();
    NSLogString(QStringLiteral("ver : %1").arg(version));
    ctrl->loadWindow();
    ctrl->showNewVersionWindowWithVersion(version, downloadPath, whatsNewPath);
    ctrl->setVisibleDisableAutoCheckButton(true);
    return ctrl;
}

void OrbSoftwareUpdateCtrl::loadWindow()
{
    // Building only once also keeps awakeFromNib from connecting the buttons again; a second
    // connection would run each slot twice per click.
    if (su_window_)
        return;
    su_window_ = new QWidget(nullptr, Qt::Dialog);
    ui_ = std::make_unique<Ui::SoftwareUpdate>();
    ui_->setupUi(su_window_);
    awakeFromNib();
}

void OrbSoftwareUpdateCtrl::awakeFromNib()
{
    checkingForNewVersion_ = true;
    // The bar's range 0..0 keeps it moving by itself.
    connect(ui_->check_CancelButton, &QAbstractButton::clicked, this,
            &OrbSoftwareUpdateCtrl::check_CancelAct);
    connect(ui_->okNoNewButton, &QAbstractButton::clicked, this, &OrbSoftwareUpdateCtrl::okNoNew);
    connect(ui_->okNoConnectionButton, &QAbstractButton::clicked, this,
            &OrbSoftwareUpdateCtrl::okNoNew);
    connect(ui_->downloadButton, &QAbstractButton::clicked, this,
            &OrbSoftwareUpdateCtrl::downloadNowNewVersion);
    connect(ui_->whatsNewButton, &QAbstractButton::clicked, this,
            &OrbSoftwareUpdateCtrl::checkWhatsNew);
    // clicked carries the box's new state, which becomes the `checked` argument of
    // disableAutoCheck.
    connect(ui_->disableAutoCheckButton, &QAbstractButton::clicked, this,
            &OrbSoftwareUpdateCtrl::disableAutoCheck);
    update();
    selectPage("CHECKING");
}

void OrbSoftwareUpdateCtrl::update()
{
    ui_->appNameField->setText(OrbApp::appName());
    ui_->appCurrentVersionField->setText(
        Bundle::mainBundle()
            .objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"))
            .toString());
    const QString source = OrbCheckUpdate::brindlemoorSoftwareUpdateSource();
    if (source.isEmpty()) {
        QMessageBox box(
            QMessageBox::NoIcon,
            QStringLiteral("OrbSoftwareUpdateCtrl: No internet source specified"),
            QStringLiteral("In the info.plist the key:\"OrbSoftwareUpdateSource\" is null"),
            QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        // exec blocks until the user answers, so on the first load without a source the update
        // window appears only after this box is closed.
        box.exec();
        ui_->internetSourceField->setText(
            QStringLiteral("No source specified. Impossible to check for any software update"));
        return;
    }
    ui_->internetSourceField->setText(source);
}

void OrbSoftwareUpdateCtrl::place()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Sized before it is measured, since centring uses the frame's width and height. With an
    // available area of 1920 x 1080 at the origin and a frame of 400 x 300, the centre is (959,
    // 539), the top left becomes (760, 390), and the window moves to (760, 374).
    su_window_->adjustSize();
    if (screen) {
        QRect frame = su_window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        // 16 points up: y grows downwards here.
        su_window_->move(frame.topLeft() - QPoint(0, 16));
    }
    su_window_->update();
}

void OrbSoftwareUpdateCtrl::showWindow()
{
    loadWindow();
    // The check asks the source of now, which the user may have changed
    // since the window was made: show that one.
    const QString source = OrbCheckUpdate::brindlemoorSoftwareUpdateSource();
    // With no source, the "No source specified" text that update() wrote stays in place.
    if (!source.isEmpty())
        ui_->internetSourceField->setText(source);
    place();
    // The window is reused, so it may still be on the result page of an earlier check.
    selectPage("CHECKING");
    su_window_->show();
    su_window_->raise();
    su_window_->activateWindow();
    // Claimed again before the check starts, because check_CancelAct gives the place up and
    // another object may have taken it; the answer goes to the delegate.
    checkAgent_->setDelegate(this);
    checkAgent_->checkForUpdate();
}

void OrbSoftwareUpdateCtrl::showNewVersionWindowWithVersion(const QString &version,
                                                            const QString &downloadPath,
                                                            const QString &whatsNewPath)
{
    loadWindow();
    place();
    setPaths(downloadPath, whatsNewPath);
    ui_->appNewVersionField->setText(version);
    selectPage("NEW_VERSION");
    su_window_->show();
    su_window_->raise();
    su_window_->activateWindow();
}

void OrbSoftwareUpdateCtrl::setVisibleDisableAutoCheckButton(bool visible)
{
    // This is public and may be called before loadWindow has made the widgets.
    if (!ui_)
        return;
    // setChecked does not emit clicked, so clearing the box here leaves the stored preference
    // alone.
    ui_->disableAutoCheckButton->setChecked(false);
    ui_->disableAutoCheckButton->setVisible(visible);
}

// The checker's answer arrives here, and the checker looks for this slot by its name and three
// strings, so a change of signature must be made on both sides. The version alone selects the
// page: null for a failed check, the OrbBrindlemoorSoftwareNoNewVersion marker when up to date,
// and other text for a version on offer.
void OrbSoftwareUpdateCtrl::softwareUpdateSentInfoAboutNewAppWithVersion(const QString &version,
                                                                         const QString &download,
                                                                         const QString &whatsNew)
{
    if (!ui_)
        return;
    if (version.isNull()) {
        selectPage("NO_CONNECTION");
        return;
    }
    if (version == OrbBrindlemoorSoftwareNoNewVersion) {
        selectPage("NO_NEW_VERSION");
        return;
    }
    setPaths(download, whatsNew);
    // The page names the version it offers, whoever found it.
    ui_->appNewVersionField->setText(version);
    selectPage("NEW_VERSION");
}

void OrbSoftwareUpdateCtrl::check_CancelAct()
{
    // Only a check of this window's own: one the periodic checker runs is
    // not the user's to stop from here.
    if (checkAgent_->delegate() == this) {
        // cancelCheck ends the check without a report, so the closed window gets no late answer;
        // showWindow takes the delegate's place again for the next check.
        checkAgent_->cancelCheck();
        checkAgent_->setDelegate(nullptr);
    }
    if (su_window_)
        su_window_->close();
}

void OrbSoftwareUpdateCtrl::okNoNew()
{
    if (su_window_)
        su_window_->close();
}

void OrbSoftwareUpdateCtrl::downloadNowNewVersion()
{
    openUpdateURL(downloadPath_);
}

void OrbSoftwareUpdateCtrl::checkWhatsNew()
{
    openUpdateURL(whatsNewPath_);
}

void OrbSoftwareUpdateCtrl::disableAutoCheck(bool checked)
{
    // The box says "disable", so its state is inverted: checked passes false. The value is set
    // before the notification goes out, so a listener that reads it then finds the new one.
    OrbApp::setAutomaticSoftwareUpdateTo(!checked);
    OrbPreferencesCtrl::sendPreferencesChangedNotification();
}

bool OrbSoftwareUpdateCtrl::openUpdateURL(const QString &urlText)
{
    // The address comes from the network: only the web is opened, never a
    // local file or a program's own scheme.
    if (!isWebAddress(urlText)) {
        NSLogString(QStringLiteral("OrbSoftwareUpdateCtrl: not opened, only http and https "
                                   "addresses are: %1")
                        .arg(urlText));
        return false;
    }
    OrbOpenURLWithString(urlText);
    return true;
}

QString OrbSoftwareUpdateCtrl::currentPage() const
{
    if (!ui_ || !ui_->pages->currentWidget())
        return QString();
    return ui_->pages->currentWidget()->objectName();
}

void OrbSoftwareUpdateCtrl::selectPage(const char *identifier)
{
    // A name that matches no child leaves the current page on show. ui_ must exist by now: callers
    // load the window first or test ui_.
    if (QWidget *page = ui_->pages->findChild<QWidget *>(QString::fromLatin1(identifier)))
        ui_->pages->setCurrentWidget(page);
}

// Keeps the addresses for the click slots, which take no arguments. An empty address disables its
// button, and a later call with a real one enables it again.
void OrbSoftwareUpdateCtrl::setPaths(const QString &download, const QString &whatsNew)
{
    downloadPath_ = download;
    whatsNewPath_ = whatsNew;
    // Shown before a click, so the user sees where each button goes.
    const auto tip = [](const QString &url) {
        return url.isEmpty() ? QStringLiteral("No address given") : url;
    };
    ui_->downloadButton->setToolTip(tip(download));
    ui_->whatsNewButton->setToolTip(tip(whatsNew));
    ui_->downloadButton->setEnabled(!download.isEmpty());
    ui_->whatsNewButton->setEnabled(!whatsNew.isEmpty());
}

void OrbSoftwareUpdateCtrl::resetForTesting()
{
    // The destructor withdraws the delegate and deletes the window; the next softwareUpdateShared
    // starts from nothing.
    sharedSWUpdate().reset();
}
