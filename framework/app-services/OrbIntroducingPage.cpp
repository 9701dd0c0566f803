// SPDX-License-Identifier: MIT
#include "app-services/OrbIntroducingPage.h"

#include "OrbFrameworkBundle.h"
#include "app-services/OrbApp.h"
#include "app-services/OrbUtility.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

// Shows an HTML page from the application's Resources in a window with a check box that keeps it
// from appearing again. The automatic path asks Info.plist and then the user's stored choice; the
// menu path skips both questions and needs only a source. Both end in showIntroducingPage, which
// reuses or creates the one shared page, gives it the address and opens the window. What the page
// loads passes through PageBrowser::loadResource, and its link clicks go to followLink. Closing
// the window tells the delegate and then disposes of the shared page.
const QString OrbBrindlemoorIntroducingPage = QStringLiteral("OrbBrindlemoorIntroducingPage");
const QString OrbIntroducingPageSource = QStringLiteral("Introducing Page Source");
const QString OrbIntroducingPageShowAtStartup = QStringLiteral("Show At Startup");
const QString OrbIntroducingPageDontShowAgain = QStringLiteral("OrbIntroducingPageDontShowAgain");

namespace {

// Set by sharedPage(urlText) and cleared on close or destruction. It is null while no shared page
// is open, so callers must not hold on to the pointer after a close.
OrbIntroducingPage *introPageSharedIstance = nullptr;

// The box was ticked: the key is there and holds false.
bool userAskedNotToShow()
{
    // Both halves are needed: a missing key means the user never touched the box, and that must
    // not count as a ticked one.
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    const QVariant stored = ud.objectForKey(OrbIntroducingPageDontShowAgain);
    return stored.isValid() && !ud.boolForKey(OrbIntroducingPageDontShowAgain);
}

QString formatWith(const QString &key, const QString &value)
{
    // A translation may leave out the placeholder; arg would then print a warning, so the text is
    // used unchanged.
    const QString format = OrbLocalizedString(key);
    return format.contains(QStringLiteral("%1")) ? format.arg(value) : format;
}

// Shows the page as rich text only and lets it reach nothing but the files
// beside it in the application's Resources.
class PageBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override
    {
        // Names inside the page are often relative: "logo.png" in ".../Resources/intro.html"
        // becomes ".../Resources/logo.png". The check needs that full address, since a relative
        // one is not a local file and would be refused.
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        if (!OrbIntroducingPage::isLoadableResource(url)) {
            NSLogString(QStringLiteral("OrbIntroducingPage: refused to load %1")
                            .arg(url.toDisplayString()));
            return {};
        }
        return QTextBrowser::loadResource(type, url);
    }
};

} // namespace

// The window has no parent, so the destructor deletes it; the browser and the check box are its
// children and go with it.
OrbIntroducingPage::OrbIntroducingPage()
{
    pageWindow_ = new QWidget(nullptr, Qt::Window);
    pageWindow_->setObjectName(QStringLiteral("pageWindow"));
    pageWindow_->resize(640, 600);
    auto *layout = new QVBoxLayout(pageWindow_);
    auto *browser = new PageBrowser(pageWindow_);
    webView_ = browser;
    webView_->setObjectName(QStringLiteral("webView"));
    // Links are ours to judge, never followed inside the page by Qt.
    webView_->setOpenLinks(false);
    webView_->setOpenExternalLinks(false);
    layout->addWidget(webView_);
    dontShowAgain_ = new QCheckBox(tr("Don't show this again"), pageWindow_);
    dontShowAgain_->setObjectName(QStringLiteral("dontShowAgain"));
    layout->addWidget(dontShowAgain_);

    connect(webView_, &QTextBrowser::anchorClicked, this, &OrbIntroducingPage::followLink);
    connect(dontShowAgain_, &QCheckBox::toggled, this,
            &OrbIntroducingPage::dontShowThisWindowAgain);
    // The page is not the window itself, so it learns of a close by watching the window's events.
    pageWindow_->installEventFilter(this);
    awakeFromNib();
}

OrbIntroducingPage::~OrbIntroducingPage()
{
    // Deletion is deferred after a close, so a newer shared page may exist by now; its pointer
    // must survive this destructor.
    if (introPageSharedIstance == this)
        introPageSharedIstance = nullptr;
    // Removed first so that deleting the window sends no more events to a page that is being
    // destroyed.
    pageWindow_->removeEventFilter(this);
    delete pageWindow_;
}

void OrbIntroducingPage::awakeFromNib()
{
    {
        // The toggled signal is already connected, so without the blocker setting the box from the
        // store would write to the store again.
        const QSignalBlocker quiet(dontShowAgain_);
        dontShowAgain_->setChecked(userAskedNotToShow());
    }
    const QString name = OrbApp::appName();
    pageWindow_->setWindowTitle(
        formatWith(QStringLiteral("IntroducingPageTitle"), name.isNull() ? QString() : name));
}

// A missing or wrongly typed dictionary becomes an empty map, so it gives the same invalid value
// as a missing key.
QVariant OrbIntroducingPage::preferencesInsideTheBundleForKey(const QString &key)
{
    const QVariantMap dict =
        Bundle::mainBundle().objectForInfoDictionaryKey(OrbBrindlemoorIntroducingPage).toMap();
    return dict.value(key);
}

QString OrbIntroducingPage::brindlemoorIntroducingPageSource()
{
    const QVariant source = preferencesInsideTheBundleForKey(OrbIntroducingPageSource);
    if (!source.isValid())
        return {};
    const QString path = QStringLiteral("file://") + Bundle::mainBundle().resourcePath() +
                         QLatin1Char('/') + source.toString();
    return OrbExchangeStringWithString(path, QStringLiteral(" "), QStringLiteral("%20"));
}

bool OrbIntroducingPage::showBrindlemoorIntroducingPageAtStartup()
{
    return preferencesInsideTheBundleForKey(OrbIntroducingPageShowAtStartup).toBool();
}

// True means the window was opened, and false means the caller has no close to wait for. A missing
// "Show At Startup" counts as no.
bool OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded()
{
    const QString url = brindlemoorIntroducingPageSource();
    if (url.isNull() || !showBrindlemoorIntroducingPageAtStartup())
        return false;
    return showIntroducingPageIfNeeded(url);
}

void OrbIntroducingPage::showBrindlemoorIntroducingPage()
{
    const QString url = brindlemoorIntroducingPageSource();
    if (!url.isNull())
        showIntroducingPage(url);
}

OrbIntroducingPage *OrbIntroducingPage::sharedPage()
{
    return introPageSharedIstance;
}

// An open page is reused and takes the new address, but its content stays the same until
// openWindow loads it.
OrbIntroducingPage *OrbIntroducingPage::sharedPage(const QString &urlText)
{
    if (!introPageSharedIstance)
        introPageSharedIstance = new OrbIntroducingPage;
    introPageSharedIstance->setPagePath(urlText);
    introPageSharedIstance->pageWindow_->show();
    return introPageSharedIstance;
}

bool OrbIntroducingPage::showIntroducingPageIfNeeded(const QString &urlText)
{
    if (userAskedNotToShow())
        return false;
    showIntroducingPage(urlText);
    return true;
}

OrbIntroducingPage *OrbIntroducingPage::showIntroducingPage(const QString &urlText)
{
    OrbIntroducingPage *page = sharedPage(urlText);
    page->openWindow();
    return page;
}

void OrbIntroducingPage::openWindow()
{
    // Sent before the address is read, so the delegate can still change it with setPagePath.
    sendMethodToDelegate("introducingPageWillOpen");
    // A page shown again reloads, even from the same file.
    webView_->setSource(QUrl(thePagePath_), QTextDocument::HtmlResource);
    webView_->reload();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The frame includes the title bar, and move positions the frame's corner, so the whole
        // window is centred in the area that docks and task bars leave free.
        QRect frame = pageWindow_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        pageWindow_->move(frame.topLeft());
    }
    pageWindow_->show();
    pageWindow_->raise();
    pageWindow_->activateWindow();
}

void OrbIntroducingPage::sendMethodToDelegate(const char *name)
{
    if (!delegate_)
        return;
    // The lookup needs the argument type as well: "introducingPageClosed" is searched for as
    // "introducingPageClosed(QObject*)". A slot declared with another pointer type is not found
    // and is skipped.
    const QByteArray signature = QByteArray(name) + "(QObject*)";
    if (delegate_->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    QMetaObject::invokeMethod(delegate_, name, Qt::DirectConnection, Q_ARG(QObject *, this));
}

void OrbIntroducingPage::dontShowThisWindowAgain(bool ticked)
{
    // Inverted on purpose: ticking stores false, which userAskedNotToShow reads as "asked".
    // Clearing the box stores true, and the page appears again at start-up.
    UserDefaults::standardUserDefaults().setBool(!ticked, OrbIntroducingPageDontShowAgain);
}

bool OrbIntroducingPage::isLoadableResource(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    // Resolved through links and "..", so nothing outside the folder passes.
    const QString resources = QFileInfo(Bundle::mainBundle().resourcePath()).canonicalFilePath();
    // Empty for a file that does not exist, so such a file is refused as well.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added slash keeps out neighbours that share the prefix: with "/App/Resources", the file
    // "/App/Resources/a.png" passes but "/App/ResourcesOld/a.png" does not.
    return !resources.isEmpty() && !file.isEmpty() && file.startsWith(resources + QLatin1Char('/'));
}

void OrbIntroducingPage::followLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Fully encoded, so spaces and non-ASCII characters reach the browser percent-encoded.
        OrbOpenURLWithString(url.toString(QUrl::FullyEncoded));
        return;
    }
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        webView_->scrollToAnchor(url.fragment());
        return;
    }
    NSLogString(QStringLiteral("OrbIntroducingPage: refused to open the link %1")
                    .arg(url.toDisplayString()));
}

// Only watches: the event is passed on, so the window still closes in the normal way.
bool OrbIntroducingPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pageWindow_ && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

// The delegate is called while the page is still whole and shared, so it can use the pointer it
// receives. A page made directly with the constructor is not freed here and stays with its owner.
void OrbIntroducingPage::windowWillClose()
{
    sendMethodToDelegate("introducingPageClosed");
    if (introPageSharedIstance == this) {
        // Gone at once for the next request; freed once the close is done.
        introPageSharedIstance = nullptr;
        // This runs inside the window's own close event, and the destructor deletes that window,
        // so an immediate delete would pull it away while Qt is still using it.
        deleteLater();
    }
}
