// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLabel;
class QTimer;
class OrbSplashWindow;

// The picture used when none is named.
extern const QString OrbSplashDefaultNibName; // "Splash"

// The splash shown while the application starts, and the same window as the
// credits: then a click in it or the focus going elsewhere closes it. Its
// picture is the SVG "<nibName>.svg" from the application's Resources or,
// failing that, the framework's. One per process. Main thread only.
class OrbSplashCtrl : public QObject
{
    Q_OBJECT
public:
    ~OrbSplashCtrl() override;

    // The shared controller, made with the default picture on first use;
    // null when that picture cannot be found.
    static OrbSplashCtrl *sharedSplash();
    // Makes the shared controller with `nibName` (empty: "Splash") on first
    // use only, then shows it; null when it cannot be made.
    static OrbSplashCtrl *showSplashWithNib(const QString &nibName);
    // The same, then the window behaves as the credits.
    static OrbSplashCtrl *showSplashAsCreditWithNib(const QString &nibName);
    // Closes the shared controller's window once it has been on the screen
    // for kShortestSplashMs since its first paint: at once when it has, by a
    // timer otherwise, so the caller goes on without waiting.
    static void closeSplash();
    static constexpr int kShortestSplashMs = 1000;
    // A window still unpainted this long after closeSplash (nothing maps
    // it, the screen is locked) is closed anyway.
    static constexpr int kUnpaintedSplashMs = 5000;
    static bool isACreditSplash();
    // Brings a splash still on the screen back in front of the windows
    // opened after it; nothing when there is none.
    static void raiseSplash();

    // A controller for the picture `nibName` (empty: "Splash"); null, with
    // a log line, when the picture is missing or unreadable.
    static std::unique_ptr<OrbSplashCtrl> initWithNibNamed(const QString &nibName);

    QString nibName() const { return nibName_; }
    // Null until first shown: the window is built then.
    OrbSplashWindow *splashWindow() const { return splashWindow_; }
    QLabel *versionField() const { return versionField_; }

    void updateGUI();
    // Centred on the main screen's work area, 16 points up, key and front.
    void showWindow();
    // At once.
    void closeWindow();
    // See closeSplash.
    void closeWindowOnceSeen();

    // Drops the shared controller and the credits flag.
    static void resetForTesting();

public slots:
    void windowDidResignKey(QWidget *window);
    void mouseDownOnWindow(QWidget *window);

private:
    OrbSplashCtrl(const QString &nibName, const QString &picturePath);
    void loadWindow();
    void awakeFromNib();
    void closeCredits();
    void splashPainted();

    QString nibName_;
    QString picturePath_;
    OrbSplashWindow *splashWindow_ = nullptr;
    QLabel *versionField_ = nullptr;
    QTimer *closeTimer_ = nullptr;
    bool closeWhenSeen_ = false;
};
