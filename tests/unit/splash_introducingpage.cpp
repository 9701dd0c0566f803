// SPDX-License-Identifier: MIT
#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "orbapp_fixture.h"
#include "support/ProcessHelpers.h"
#include "support/UrlCatcher.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Counts the page's callbacks.
class PageDelegate : public QObject
{
    Q_OBJECT
public:
    int willOpen = 0;
    int closed = 0;
public slots:
    // The class shares no C++ interface with the page, so the page can reach these slots solely
    // through the meta-object. Their names and parameters are the contract: a renamed slot still
    // compiles and leaves its counter at 0.
    void introducingPageWillOpen(QObject *) { ++willOpen; }
    void introducingPageClosed(QObject *) { ++closed; }
};

// Counts the facade's end of start-up.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    int ended = 0;
public slots:
    // Found through the meta-object in the same way, so the spelling of the slot has to match what
    // the facade calls.
    void OrbAppEndedToInitialize() { ++ended; }
};

// Holds the schemes that must be refused as well as the two that may open, so that a link wrongly
// let through lands in the catcher and not in a program on the machine. A new scheme in the link
// test needs an entry here too.
const char *const kSchemes[] = {"http", "https", "file", "marvane-app", "javascript", "mailto"};

// "Hello" is the text the tests search for to prove that the page was loaded, and the anchor "end"
// is the target of the in-page link "#end".
const QString kPage = QStringLiteral("<html><body><h1>Hello</h1>"
                                     "<a name=\"end\">end</a></body></html>");

class IntroducingPageTest : public OrbAppFixture
{
protected:
    void SetUp() override
    {
        OrbAppFixture::SetUp();
        // Qt keeps URL handlers for the whole process and calls the named slot, "open", instead of
        // the desktop. They refer to a member of this fixture, so TearDown has to take them out
        // again before it is destroyed.
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    void TearDown() override
    {
        // The page is shared by the process, so one left open by a failed assertion would be found
        // by the next test. It goes first, while the handlers and the fixture's bundle are still
        // in place.
        closeSharedPage();
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        OrbAppFixture::TearDown();
    }

    // A bundle whose page dictionary holds the given entries (an invalid
    // value leaves the entry out) and whose Resources hold `file`.
    void writeBundle(const QVariant &source, const QVariant &showAtStartup,
                     const QString &file = QStringLiteral("html/Intro.html"),
                     const QString &html = kPage)
    {
        QVariantMap page;
        if (source.isValid())
            page.insert(OrbIntroducingPageSource, source);
        if (showAtStartup.isValid())
            page.insert(OrbIntroducingPageShowAtStartup, showAtStartup);
        QVariantMap info = standardInfo();
        // The dictionary goes in even when it is empty, so an invalid source tests a missing entry
        // and not a missing dictionary. The page file is written in that case as well, which
        // leaves the entry as the one thing absent.
        info.insert(OrbBrindlemoorIntroducingPage, page);
        writeInfoPlist(info);
        writeResource(file, html.toUtf8());
    }

    // Returns the absolute path of the file. The checks are EXPECT and not ASSERT because a fatal
    // assertion can be used only in a function returning void. The file is closed on return, so
    // the data is on disk before the caller goes on.
    static QString writeResource(const QString &relative, const QByteArray &data)
    {
        const QString path = Bundle::mainBundle().resourcePath() + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // May be called with no page open; it then just runs the event loop. A page pointer taken
    // earlier must not be used after this call.
    static void closeSharedPage()
    {
        if (OrbIntroducingPage *page = OrbIntroducingPage::sharedPage())
            page->pageWindow()->close();
        spinEventLoop(5); // the closed page is freed from the event loop
    }

    // An invalid value removes the key, which stands for a user who has made no choice yet. The
    // stored sense is the reverse of the key's name: true means show the page again, false means
    // the box was ticked.
    static void setStoredKey(const QVariant &value)
    {
        UserDefaults &ud = UserDefaults::standardUserDefaults();
        if (value.isValid())
            ud.setObject(value, OrbIntroducingPageDontShowAgain);
        else
            ud.removeObjectForKey(OrbIntroducingPageDontShowAgain);
    }

    UrlCatcher catcher;
};

TEST_F(IntroducingPageTest, ShownAtStartupOnlyWhenAskedForAndNotTicked)
{
    struct Case {
        const char *name;
        QVariant source, showAtStartup, storedKey; // invalid: absent
        bool shown;
    };
    const QString src = QStringLiteral("html/Intro.html");
    // The page appears when there is a source, the start-up entry is true and the stored key is
    // not false. An absent key counts as permission to show, whereas an absent start-up entry
    // counts as a refusal.
    const Case cases[] = {
        {"first start", src, true, QVariant(), true},
        {"box left unticked", src, true, true, true},
        {"box ticked", src, true, false, false},
        {"not at start-up", src, false, QVariant(), false},
        {"start-up entry missing", src, QVariant(), QVariant(), false},
        {"no source", QVariant(), true, QVariant(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the bundle and the stored key outlast a row, so each row writes its own state
        // before asking.
        writeBundle(c.source, c.showAtStartup);
        setStoredKey(c.storedKey);
        EXPECT_EQ(OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded(), c.shown);
        OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
        // The return value and the shared page must agree: a refusal may not leave a hidden page
        // behind.
        ASSERT_EQ(page != nullptr, c.shown);
        if (page) {
            EXPECT_TRUE(page->pageWindow()->isVisible());
            // The rows that show the page have the key absent or true, and both must give an
            // unticked box.
            EXPECT_FALSE(page->dontShowAgain()->isChecked());
            EXPECT_EQ(page->pageWindow()->windowTitle(), QStringLiteral("Introducing Marvane"));
            EXPECT_TRUE(page->webView()->toPlainText().contains(QStringLiteral("Hello")));
        }
        // Without this the next row would find this row's page, and a row expecting no page would
        // fail.
        closeSharedPage();
    }
}

TEST_F(IntroducingPageTest, TheBoxStoresTheInverseAndTheMenuStillShowsThePage)
{
    writeBundle(QStringLiteral("html/Intro.html"), true);
    ASSERT_TRUE(OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded());
    OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
    UserDefaults &ud = UserDefaults::standardUserDefaults();

    // click() toggles the box and emits its signals as a user's click does, so the value is stored
    // through the page's own handler. Ticking the box stores false.
    page->dontShowAgain()->click(); // ticked: do not show again
    // Shows that a value was really written, which the false on the next line does not prove by
    // itself.
    EXPECT_TRUE(ud.objectForKey(OrbIntroducingPageDontShowAgain).isValid());
    EXPECT_FALSE(ud.boolForKey(OrbIntroducingPageDontShowAgain));
    page->dontShowAgain()->click(); // unticked again
    EXPECT_TRUE(ud.boolForKey(OrbIntroducingPageDontShowAgain));
    // The third click leaves the box ticked and false stored, the state the second half of the
    // test starts from.
    page->dontShowAgain()->click();
    closeSharedPage();

    // The choice has to survive into the new process: the start-up call must now refuse and create
    // no page.
    newProcess();
    EXPECT_FALSE(OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded());
    EXPECT_EQ(OrbIntroducingPage::sharedPage(), nullptr);
    // This call takes no notice of the stored key when deciding to show, but the box still has to
    // reflect it.
    OrbIntroducingPage::showBrindlemoorIntroducingPage();
    page = OrbIntroducingPage::sharedPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->dontShowAgain()->isChecked());
    EXPECT_TRUE(page->pageWindow()->isVisible());
}

TEST_F(IntroducingPageTest, ThePageURLEscapesSpacesOnly)
{
    struct Case {
        const char *name;
        QString source;
        QString tail; // after the Resources folder
    };
    const Case cases[] = {
        {"plain name", QStringLiteral("Intro.html"), QStringLiteral("/Intro.html")},
        {"in a folder", QStringLiteral("html/Intro.html"), QStringLiteral("/html/Intro.html")},
        {"spaces", QStringLiteral("Read Me First.html"), QStringLiteral("/Read%20Me%20First.html")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written under the very name given as the source, so the URL built from it
        // can also be opened below.
        writeBundle(c.source, true, c.source);
        const QString url = OrbIntroducingPage::brindlemoorIntroducingPageSource();
        // The resource path begins with a slash, so the result has three slashes after "file:".
        // For "Read Me First.html" the tail is "/Read%20Me%20First.html", while the slash in
        // "html/Intro.html" stays as it is.
        EXPECT_EQ(url, QStringLiteral("file://") + Bundle::mainBundle().resourcePath() + c.tail);
        // The file opens from that URL.
        OrbIntroducingPage *page = OrbIntroducingPage::showIntroducingPage(url);
        EXPECT_TRUE(page->webView()->toPlainText().contains(QStringLiteral("Hello")));
        closeSharedPage();
    }
    writeBundle(QVariant(), true);
    // Without a source the result is a null string, which is stricter than an empty one.
    EXPECT_TRUE(OrbIntroducingPage::brindlemoorIntroducingPageSource().isNull());
}

TEST_F(IntroducingPageTest, ShownTwiceReloadsOneWindowAndClosesOnce)
{
    writeBundle(QStringLiteral("html/Intro.html"), true);
    writeResource(QStringLiteral("html/Other.html"), "<p>Other page</p>");
    PageDelegate delegate;
    ASSERT_TRUE(OrbIntroducingPage::showBrindlemoorIntroducingPageIfNeeded());
    OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
    // Set after the first show, so that opening is not counted and willOpen is 1, not 2, after the
    // second show.
    page->setDelegate(&delegate);

    const QString other = QStringLiteral("file://") + Bundle::mainBundle().resourcePath() +
                          QStringLiteral("/html/Other.html");
    // The same pointer comes back: the second show loads another address into the existing window.
    EXPECT_EQ(OrbIntroducingPage::showIntroducingPage(other), page);
    EXPECT_EQ(delegate.willOpen, 1);
    EXPECT_TRUE(page->webView()->toPlainText().contains(QStringLiteral("Other page")));

    // Closed directly and not through closeSharedPage(), so that the next two checks run before
    // the event loop does. The close must be reported and the shared pointer cleared at once,
    // although the object is freed later.
    page->pageWindow()->close();
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_EQ(OrbIntroducingPage::sharedPage(), nullptr);
    spinEventLoop(5);

    // A new page has no delegate.
    OrbIntroducingPage::showBrindlemoorIntroducingPage();
    ASSERT_NE(OrbIntroducingPage::sharedPage(), nullptr);
    EXPECT_EQ(OrbIntroducingPage::sharedPage()->delegate(), nullptr);
    closeSharedPage();
    // Still 1: closing the second page did not reach the delegate of the first.
    EXPECT_EQ(delegate.closed, 1);
}

TEST_F(IntroducingPageTest, TheStartupPageEndsTheStartupOnceWhenClosed)
{
    writeBundle(QStringLiteral("html/Intro.html"), true);
    AppDelegate app;
    OrbApp::setDelegate(&app);
    OrbAppSteps steps;
    OrbInstallSplashAndIntroducingPageSteps(steps);
    // True means that a page is open and that the end of start-up now waits for its close, hence 0
    // while it is open and 1 afterwards.
    ASSERT_TRUE(steps.showIntroducingPageIfNeeded());
    ASSERT_NE(OrbIntroducingPage::sharedPage(), nullptr);
    EXPECT_EQ(app.ended, 0);
    closeSharedPage();
    EXPECT_EQ(app.ended, 1);

    // From the menu: no longer the facade's page.
    OrbIntroducingPage::showBrindlemoorIntroducingPage();
    closeSharedPage();
    EXPECT_EQ(app.ended, 1);

    // Ticked: not shown, and the step says so.
    UserDefaults::standardUserDefaults().setBool(false, OrbIntroducingPageDontShowAgain);
    EXPECT_FALSE(steps.showIntroducingPageIfNeeded());
    EXPECT_EQ(OrbIntroducingPage::sharedPage(), nullptr);
}

TEST_F(IntroducingPageTest, OnlyWebLinksReachTheBrowser)
{
    struct Case {
        const char *name;
        QString url;
        bool opened;
    };
    const Case cases[] = {
        {"http", QStringLiteral("http://brindlemoor.example/marvane"), true},
        {"https", QStringLiteral("https://brindlemoor.example/marvane?a=1"), true},
        {"upper-case scheme", QStringLiteral("HTTPS://brindlemoor.example/"), true},
        {"local file", QStringLiteral("file:///etc/passwd"), false},
        {"custom scheme", QStringLiteral("marvane-app://kill/1"), false},
        {"script", QStringLiteral("javascript:alert(1)"), false},
        {"mail", QStringLiteral("mailto:someone@brindlemoor.example"), false},
    };
    writeBundle(QStringLiteral("html/Intro.html"), true);
    OrbIntroducingPage *page = OrbIntroducingPage::showIntroducingPage(
        OrbIntroducingPage::brindlemoorIntroducingPageSource());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The catcher gathers over the whole test, so it is emptied for the count of 1 to belong
        // to this row.
        catcher.opened.clear();
        CapturedOutput out;
        // As the browser reports a clicked link.
        emit page->webView()->anchorClicked(QUrl(c.url));
        const QByteArray log = out.err();
        if (c.opened) {
            // Fatal, because first() on an empty list is not allowed.
            ASSERT_EQ(catcher.opened.size(), 1);
            EXPECT_EQ(catcher.opened.first(), QUrl(c.url));
            EXPECT_TRUE(log.isEmpty()) << log.toStdString();
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty());
            EXPECT_TRUE(log.contains("OrbIntroducingPage: refused to open the link"))
                << log.toStdString();
        }
    }
    // A link within the page stays in it, quietly.
    catcher.opened.clear();
    CapturedOutput out;
    // A bare fragment has no scheme, yet it must be neither opened nor logged as refused.
    emit page->webView()->anchorClicked(QUrl(QStringLiteral("#end")));
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_TRUE(out.err().isEmpty());
}

TEST_F(IntroducingPageTest, LoadsNothingFromOutsideTheResources)
{
    writeBundle(QStringLiteral("html/Intro.html"), true);
    const QString res = Bundle::mainBundle().resourcePath();
    writeResource(QStringLiteral("corner.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // Lies outside the Resources folder. The rows below try to reach it directly, by climbing with
    // ".." and through a symbolic link.
    const QString outside = dir_.filePath(QStringLiteral("secret.txt"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    // The link's own path is inside Resources, so comparing path prefixes alone would accept it;
    // its target has to be resolved to refuse it.
    ASSERT_TRUE(QFile::link(outside, res + QStringLiteral("/escape.txt")));

    struct Case {
        const char *name;
        QString url;
        bool loadable;
    };
    const Case cases[] = {
        {"beside the page", QStringLiteral("file://") + res + QStringLiteral("/corner.svg"), true},
        {"remote image", QStringLiteral("http://127.0.0.1:9/tracker.png"), false},
        {"remote over https", QStringLiteral("https://brindlemoor.example/a.png"), false},
        {"outside file", QUrl::fromLocalFile(outside).toString(), false},
        {"climbing out", QStringLiteral("file://") + res + QStringLiteral("/../../../secret.txt"),
         false},
        {"link pointing out", QStringLiteral("file://") + res + QStringLiteral("/escape.txt"),
         false},
        {"missing file", QStringLiteral("file://") + res + QStringLiteral("/none.png"), false},
        {"data URL", QStringLiteral("data:text/plain,hi"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asks the rule directly, without a page, so a wrong answer points at the rule and not at
        // the loading.
        EXPECT_EQ(OrbIntroducingPage::isLoadableResource(QUrl(c.url)), c.loadable);
    }

    // A page that asks for a remote and a local picture gets the local one.
    writeResource(QStringLiteral("html/Intro.html"),
                  "<p>Hi</p><img src=\"http://127.0.0.1:9/tracker.png\">"
                  "<img src=\"../corner.svg\"><img src=\"../escape.txt\">");
    // Capture starts before the page is shown, since a picture may be refused as soon as the
    // document is loaded.
    CapturedOutput out;
    OrbIntroducingPage *page = OrbIntroducingPage::showIntroducingPage(
        OrbIntroducingPage::brindlemoorIntroducingPageSource());
    // Gives the view time to lay out the page and ask for its pictures.
    spinEventLoop(50);
    const QByteArray log = out.err();
    EXPECT_TRUE(log.contains("refused to load http://127.0.0.1:9/tracker.png"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("escape.txt")) << log.toStdString();
    // The refusals must not extend to the permitted picture.
    EXPECT_FALSE(log.contains("corner.svg")) << log.toStdString();
    // The relative name is taken from the page's folder: "../corner.svg" seen from html/Intro.html
    // is corner.svg in Resources.
    EXPECT_TRUE(
        page->webView()
            ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("../corner.svg")))
            .isValid());
}

} // namespace

#include "splash_introducingpage.moc"
