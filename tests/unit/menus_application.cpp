// SPDX-License-Identifier: MIT
#include "app-services/OrbApp.h"
#include "app-services/OrbIntroducingPage.h"
#include "app-services/OrbSplashAndIntroducingPageSteps.h"
#include "app-services/OrbSplashCtrl.h"
#include "app-services/OrbSplashWindow.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "interface/OrbApplication.h"
#include "interface/OrbApplicationMenuHandler.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"
#include "support/UrlCatcher.h"

#include <QDesktopServices>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// This program's application object is an OrbApplication; it is made before
// anything asks for a plain one.
OrbApplication *orbApp()
{
    static int argc = 1;
    static char name[] = "menus-test";
    static char *argv[] = {name, nullptr};
    static auto *app = new OrbApplication(argc, argv);
    return app;
}

// The messages of the log lines in `err`, without their "date time
// app[pid] " prefix. Qt's own warnings (the offscreen platform cannot grab
// or raise) are not log lines and are left out.
std::vector<std::string> logMessages(const QByteArray &err)
{
    static const QRegularExpression prefix(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [^\\[]+\\[%1\\] ")
            .arg(getpid()));
    std::vector<std::string> messages;
    for (const QString &line : QString::fromLocal8Bit(err).split(u'\n', Qt::SkipEmptyParts)) {
        const auto match = prefix.match(line);
        if (match.hasMatch())
            messages.push_back(line.mid(match.capturedLength()).toStdString());
    }
    return messages;
}

// A widget whose mouse press throws, and which counts the presses.
class ThrowingWidget : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        if (++presses == 1)
            throw std::runtime_error("press");
    }
};

class Thrower : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void throwOnce()
    {
        if (++calls == 1)
            throw std::runtime_error("queued");
    }
};

// Everything a case needs alive while the event loop runs.
struct Scene {
    QTimer repeating;
    Thrower thrower;
    ThrowingWidget widget;
    QPushButton button;
    QMenu menu;
    int counted = 0; // how often the throwing handler of the case ran
};

// An exception escaping a handler, down each road an event takes to one:
// the case arms it; `again` repeats the same road once the throw has been
// reported, and the handler must run again, which shows Qt's state survived
// the unwinding.
struct ExceptionCase {
    const char *name;
    std::function<void(Scene &)> arm;
    std::function<void(Scene &)> again;
    std::string message;
};

TEST(OrbApplicationTest, AnEscapedExceptionIsOneLogLineAndTheLoopGoesOn)
{
    orbApp();
    const QList<ExceptionCase> cases = {
        {"repeating timer's slot",
         [](Scene &s) {
             QObject::connect(&s.repeating, &QTimer::timeout, &s.thrower, [&s] {
                 if (++s.counted == 1)
                     throw std::runtime_error("tick");
             });
             s.repeating.start(5);
         },
         [](Scene &) {}, " HELO HELO Exception: tick"},
        {"single-shot functor",
         [](Scene &s) {
             QTimer::singleShot(0, &s.thrower, [&s] {
                 ++s.counted;
                 throw std::logic_error("once");
             });
         },
         [](Scene &s) { QTimer::singleShot(0, &s.thrower, [&s] { ++s.counted; }); },
         " HELO HELO Exception: once"},
        {"queued call",
         [](Scene &s) { QMetaObject::invokeMethod(&s.thrower, "throwOnce", Qt::QueuedConnection); },
         [](Scene &s) { QMetaObject::invokeMethod(&s.thrower, "throwOnce", Qt::QueuedConnection); },
         " HELO HELO Exception: queued"},
        {"widget's mouse handler through the window",
         [](Scene &s) {
             s.widget.resize(50, 50);
             s.widget.show();
             QTest::mouseClick(s.widget.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
         },
         [](Scene &s) {
             QTest::mouseClick(s.widget.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
         },
         " HELO HELO Exception: press"},
        {"button's clicked slot",
         [](Scene &s) {
             QObject::connect(&s.button, &QPushButton::clicked, &s.thrower, [&s] {
                 if (++s.counted == 1)
                     throw std::runtime_error("clicked");
             });
             s.button.resize(60, 30);
             s.button.show();
             QTest::mouseClick(s.button.windowHandle(), Qt::LeftButton, {}, QPoint(30, 15));
         },
         [](Scene &s) {
             QTest::mouseClick(s.button.windowHandle(), Qt::LeftButton, {}, QPoint(30, 15));
         },
         " HELO HELO Exception: clicked"},
        {"menu action's slot",
         [](Scene &s) {
             QAction *action = s.menu.addAction(QStringLiteral("Throw"));
             QObject::connect(action, &QAction::triggered, &s.thrower, [&s] {
                 if (++s.counted == 1)
                     throw std::runtime_error("action");
             });
             s.menu.popup(QPoint(100, 100));
             QTest::mouseClick(&s.menu, Qt::LeftButton, {}, s.menu.actionGeometry(action).center());
         },
         [](Scene &s) {
             s.menu.popup(QPoint(100, 100));
             QTest::mouseClick(&s.menu, Qt::LeftButton, {},
                               s.menu.actionGeometry(s.menu.actions().first()).center());
         },
         " HELO HELO Exception: action"},
        {"not a std::exception",
         [](Scene &s) {
             QTimer::singleShot(0, &s.thrower, [&s] {
                 ++s.counted;
                 throw 42;
             });
         },
         [](Scene &s) { QTimer::singleShot(0, &s.thrower, [&s] { ++s.counted; }); },
         " HELO HELO Exception: unknown exception"},
    };
    for (const ExceptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto handlerRuns = [&scene] {
            return scene.counted + scene.thrower.calls + scene.widget.presses;
        };
        CapturedOutput out;
        c.arm(scene);
        ASSERT_TRUE(spinUntil([&] { return handlerRuns() >= 1; }, 2000));
        spinEventLoop(20);
        c.again(scene);
        EXPECT_TRUE(spinUntil([&] { return handlerRuns() >= 2; }, 2000));
        bool later = false;
        QTimer::singleShot(1, [&later] { later = true; });
        EXPECT_TRUE(spinUntil([&] { return later; }, 2000));
        scene.repeating.stop();
        EXPECT_EQ(logMessages(out.err()), std::vector<std::string>{c.message});
    }
}

// Each command does its work with the application's own description, as
// built: the credits, the introducing page whatever its box says, the
// feedback mail to the configured address; preferences only writes its line
// and the web site, which applications override, does nothing.
TEST(OrbApplicationMenuHandlerTest, EachCommandDoesItsWork)
{
    orbApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::resetStandardUserDefaults(dir.filePath(QStringLiteral("Marvane.conf")));
    // Ticked: the command shows the page all the same.
    UserDefaults::standardUserDefaults().setBool(false, OrbIntroducingPageDontShowAgain);
    Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
    OrbApp::resetForTesting();
    OrbSplashCtrl::resetForTesting();
    OrbAppSteps steps;
    OrbInstallSplashAndIntroducingPageSteps(steps);
    OrbApp::setSteps(std::move(steps));
    UrlCatcher mailer;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mailer, "open");

    struct Case {
        const char *name;
        void (OrbApplicationMenuHandler::*command)(QObject *);
        std::vector<std::string> lines;
        std::function<bool()> done; // none: nothing to see
    };
    const Case cases[] = {
        {"aboutThisApp",
         &OrbApplicationMenuHandler::aboutThisApp,
         {},
         [] {
             OrbSplashCtrl *splash = OrbSplashCtrl::sharedSplash();
             return OrbSplashCtrl::isACreditSplash() && splash->splashWindow() &&
                    splash->splashWindow()->isVisible() &&
                    splash->nibName() == QLatin1String("DefaultSplash");
         }},
        {"IntroducingThisApp",
         &OrbApplicationMenuHandler::IntroducingThisApp,
         {},
         [] {
             OrbIntroducingPage *page = OrbIntroducingPage::sharedPage();
             return page && page->pageWindow() && page->pageWindow()->isVisible();
         }},
        {"emailTheDeveloper",
         &OrbApplicationMenuHandler::emailTheDeveloper,
         {},
         [&mailer] {
             return mailer.opened.size() == 1 &&
                    mailer.opened[0].path() == QLatin1String(MARVANE_FEEDBACK_EMAIL) &&
                    QUrlQuery(mailer.opened[0])
                        .queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded)
                        .endsWith(QLatin1String(" - Feedback"));
         }},
        {"preferences",
         &OrbApplicationMenuHandler::preferences,
         {"OrbApplicationMenuHandler:preferences"},
         {}},
        // Reaches the facade, which has no update window without its steps.
        {"checkForUpdates",
         &OrbApplicationMenuHandler::checkForUpdates,
         {"OrbApp: no software update window yet: it is not shown"},
         {}},
        {"appWebSite", &OrbApplicationMenuHandler::appWebSite, {}, {}},
    };
    OrbApplicationMenuHandler handler;
    QObject sender;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CapturedOutput out;
        (handler.*c.command)(&sender);
        if (c.done) {
            EXPECT_TRUE(spinUntil(c.done, 2000));
        }
        EXPECT_EQ(logMessages(out.err()), c.lines);
    }

    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    if (OrbIntroducingPage *page = OrbIntroducingPage::sharedPage())
        page->pageWindow()->close();
    OrbSplashCtrl::resetForTesting();
    OrbApp::resetForTesting();
    spinEventLoop(10);
    Bundle::setMainBundlePath(QString());
    UserDefaults::resetStandardUserDefaults();
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

// A menu item wired by name, as a .ui connection or a QAction would be, to a
// handler that does not override preferences reaches the base command.
TEST(OrbApplicationMenuHandlerTest, PreferencesByNameOnASubclassOnlyLogs)
{
    orbApp();
    class Shell : public OrbApplicationMenuHandler
    {
    public:
        int webSites = 0;
        void appWebSite(QObject *) override { ++webSites; }
    };
    Shell shell;
    CapturedOutput out;
    ASSERT_TRUE(QMetaObject::invokeMethod(&shell, "preferences", Q_ARG(QObject *, nullptr)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&shell, "appWebSite"));
    EXPECT_EQ(logMessages(out.err()),
              std::vector<std::string>{"OrbApplicationMenuHandler:preferences"});
    EXPECT_EQ(shell.webSites, 1);
}

} // namespace

#include "menus_application.moc"
