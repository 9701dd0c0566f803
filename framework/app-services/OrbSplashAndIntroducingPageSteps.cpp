// SPDX-License-Identifier: MIT
#include "app-services/OrbSplashAndIntroducingPageSteps.h"

#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashCtrl.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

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

// Raises the splash once, when the window it watches first becomes active.
class SplashRaiser : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            watched->removeEventFilter(this);
            OrbSplashCtrl::raiseSplash();
        }
        return false;
    }
};

SplashRaiser &splashRaiser()
{
    static SplashRaiser r;
    return r;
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
        if (OrbIntroducingPage *page = OrbIntroducingPage::sharedPage()) {
            page->setDelegate(&facadeDelegate());
            // The page opens over the centre, where the splash still has its
            // second to go: once the window manager has put the page in
            // front, the splash goes back above it.
            if (QWidget *window = page->pageWindow())
                window->installEventFilter(&splashRaiser());
        }
        return true;
    };
}

#include "OrbSplashAndIntroducingPageSteps.moc"
