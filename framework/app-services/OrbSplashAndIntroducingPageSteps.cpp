// SPDX-License-Identifier: MIT
#include "app-services/OrbSplashAndIntroducingPageSteps.h"

#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashCtrl.h"

#include <QObject>

namespace {

// The facade is no object; this stands in for it as the page's delegate.
class FacadePageDelegate : public QObject
{
    Q_OBJECT
public slots:
    void introducingPageClosed(QObject *page) { OrbApp::introducingPageClosed(page); }
};

FacadePageDelegate &facadeDelegate()
{
    static FacadePageDelegate d;
    return d;
}

} // namespace

void OrbInstallSplashAndIntroducingPageSteps(OrbAppSteps &steps)
{
    steps.showSplash = [](const QString &nibName) { OrbSplashCtrl::showSplashWithNib(nibName); };
    steps.closeSplash = [] { OrbSplashCtrl::closeSplash(); };
    steps.showSplashAsCredits = [](const QString &nibName) {
        OrbSplashCtrl::showSplashAsCreditWithNib(nibName);
    };
    steps.showIntroducingPageIfNeeded = [] {
        if (!OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded())
            return false;
        // Only the start-up page reports its closing to the facade.
        if (OrbIntroducingPage *page = OrbIntroducingPage::sharedPage())
            page->setDelegate(&facadeDelegate());
        return true;
    };
}

#include "OrbSplashAndIntroducingPageSteps.moc"
