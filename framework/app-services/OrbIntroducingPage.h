// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

class QCheckBox;
class QTextBrowser;
class QWidget;

// The dictionary of the application's Info.plist that describes the page,
// and its entries.
extern const QString OrbBrindlemoorIntroducingPage;   // "OrbBrindlemoorIntroducingPage"
extern const QString OrbIntroducingPageSource;        // "Introducing Page Source"
extern const QString OrbIntroducingPageShowAtStartup; // "Show At Startup"
// Stored the other way round from its name: false means "do not show again".
extern const QString OrbIntroducingPageDontShowAgain; // "OrbIntroducingPageDontShowAgain"

// The window that introduces the application on its first start-ups: a
// local HTML page from the application's Resources and a don't-show-again
// check box. The page is shown as text only: no scripts, nothing loaded from
// outside the Resources folder, and only web links are handed to the
// user's browser.
//
// The delegate may have the slots `introducingPageWillOpen(QObject*)` and
// `introducingPageClosed(QObject*)`, called with the page when present.
// Main thread only.
class OrbIntroducingPage : public QObject
{
    Q_OBJECT
public:
    OrbIntroducingPage();
    ~OrbIntroducingPage() override;

    // The entry `key` of the page's dictionary; invalid when missing.
    static QVariant preferencesInsideTheBundleForKey(const QString &key);
    // "file://<Resources>/<source>" with spaces as "%20"; null without a source.
    static QString brindlemoorIntroducingPageSource();
    static bool showBrindlemoorIntroducingPageAtStartup();
    // Shows the page when the application asks for it at start-up and the
    // user did not tick the box; answers whether it did.
    static bool showBrindlemoorIntroducingPageIfNeeded();
    // Shows the page whatever the box says (the menu command).
    static void showBrindlemoorIntroducingPage();

    static OrbIntroducingPage *sharedPage();
    static OrbIntroducingPage *sharedPage(const QString &urlText);
    static bool showIntroducingPageIfNeeded(const QString &urlText);
    static OrbIntroducingPage *showIntroducingPage(const QString &urlText);

    void openWindow();

    QString pagePath() const { return thePagePath_; }
    void setPagePath(const QString &path) { thePagePath_ = path; }
    QObject *delegate() const { return delegate_; }
    void setDelegate(QObject *delegate) { delegate_ = delegate; }
    // Calls `name(QObject*)` on the delegate with this page when it has it.
    void sendMethodToDelegate(const char *name);

    QWidget *pageWindow() const { return pageWindow_; }
    QCheckBox *dontShowAgain() const { return dontShowAgain_; }
    QTextBrowser *webView() const { return webView_; }

    // Whether the page may load `url` (resolved against the page): only
    // local files inside the application's Resources folder.
    static bool isLoadableResource(const QUrl &url);
    // A link the user clicked: web links go to the browser, links within
    // the page scroll to their anchor, anything else is refused and logged.
    void followLink(const QUrl &url);

public slots:
    void dontShowThisWindowAgain(bool ticked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void windowWillClose();

    QWidget *pageWindow_ = nullptr;
    QCheckBox *dontShowAgain_ = nullptr;
    QTextBrowser *webView_ = nullptr;
    QPointer<QObject> delegate_;
    QString thePagePath_;
};
