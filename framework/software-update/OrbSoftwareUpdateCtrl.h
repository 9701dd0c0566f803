// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class OrbCheckUpdate;
class QWidget;
namespace Ui {
class SoftwareUpdate;
}

// The software update window, one per process. Its pages, selected by
// object name: "CHECKING", "NEW_VERSION", "NO_NEW_VERSION", "NO_CONNECTION".
// Texts from the update description are shown as plain text; the download
// and what's-new buttons show their address and open it only when it is
// http or https. Main thread only.
class OrbSoftwareUpdateCtrl : public QObject
{
    Q_OBJECT
public:
    ~OrbSoftwareUpdateCtrl() override;

    // The shared controller, made on first use (its window is built when
    // first shown).
    static OrbSoftwareUpdateCtrl *softwareUpdateShared();
    // A manual check: the window on "CHECKING", and a check starts.
    static OrbSoftwareUpdateCtrl *showSoftwareUpdate();
    // A version found by the periodic checker: the window on "NEW_VERSION",
    // with the box that turns automatic checks off.
    static OrbSoftwareUpdateCtrl *showSoftwareUpdateWithVersion(const QString &version,
                                                                const QString &downloadPath,
                                                                const QString &whatsNewPath);

    // Null until first shown.
    QWidget *window() const { return su_window_; }
    Ui::SoftwareUpdate *ui() const { return ui_.get(); }
    // The object name of the page on show, empty before the window exists.
    QString currentPage() const;
    QString downloadPath() const { return downloadPath_; }
    QString whatsNewPath() const { return whatsNewPath_; }
    bool checkingForNewVersion() const { return checkingForNewVersion_; }

    // Fills the application's name, installed version and update source.
    void update();
    void showWindow();
    void showNewVersionWindowWithVersion(const QString &version, const QString &downloadPath,
                                         const QString &whatsNewPath);
    void setVisibleDisableAutoCheckButton(bool visible);

    // http and https only: anything else is refused with a log line.
    static bool openUpdateURL(const QString &urlText);

    // Drops the shared controller and its window.
    static void resetForTesting();

public slots:
    void softwareUpdateSentInfoAboutNewAppWithVersion(const QString &version,
                                                      const QString &download,
                                                      const QString &whatsNew);
    void check_CancelAct();
    void okNoNew();
    void downloadNowNewVersion();
    void checkWhatsNew();
    void disableAutoCheck(bool checked);

private:
    OrbSoftwareUpdateCtrl();
    void loadWindow();
    void awakeFromNib();
    void place();
    void selectPage(const char *identifier);
    void setPaths(const QString &download, const QString &whatsNew);

    QWidget *su_window_ = nullptr;
    std::unique_ptr<Ui::SoftwareUpdate> ui_;
    bool checkingForNewVersion_ = false;
    std::shared_ptr<OrbCheckUpdate> checkAgent_;
    QString downloadPath_;
    QString whatsNewPath_;
};
