// SPDX-License-Identifier: MIT
#include "orbapp_fixture.h"

#include "app-services/OrbApp.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "interface/OrbPreferencesCtrl.h"
#include "interface/OrbTabToolbarWindowItem.h"

#include <QCheckBox>
#include <QDir>
#include <QIcon>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// On the box's indicator: a wide box in a column takes no click beyond its text.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The application's preferences in small: a page with the framework's boxes
// and a page of its own.
class TwoPagePreferences : public OrbPreferencesCtrl
{
    Q_OBJECT
public:
    // The page listed first is the one shown at opening, which is why the first test expects
    // "General" in the title.
    std::optional<QList<OrbTabToolbarWindowItem *>>
    tabToolbarDescriptionForWindow(OrbTabToolbarWindow *window) override
    {
        Q_UNUSED(window);
        QWidget *general = frameworkSettingsView();
        // Sized before the item is made, because an item records its page's size when it is
        // constructed.
        general->resize(360, 180);
        auto *other = new QWidget;
        other->resize(420, 260);
        return QList<OrbTabToolbarWindowItem *>{OrbTabToolbarWindowItem::tabToolBarItemWithLabel(
                                                    QStringLiteral("General"), QIcon(), general),
                                                OrbTabToolbarWindowItem::tabToolBarItemWithLabel(
                                                    QStringLiteral("Other"), QIcon(), other)};
    }

protected:
    // The page's label follows directly, so the prefix carries its own separator: "Preferences - "
    // and "General" give "Preferences - General".
    QString windowTitlePrefix() const override { return QStringLiteral("Preferences - "); }
};

// Fixture that counts the preferences notifications posted during a test. The controller is a
// singleton that lasts beyond a single test, so TearDown() discards it and the next test starts
// without one.
class TabWindowPreferences : public OrbAppFixture
{
protected:
    void SetUp() override
    {
        OrbAppFixture::SetUp();
        OrbApp::setSteps(recordingSteps(false));
        NotificationCenter::defaultCenter()->addObserver(
            &observer_, OrbAppPreferencesChangedNotification, [this](const Notification &n) {
                // Tests compare this count before and after an action instead of expecting a fixed
                // total. The check on the object runs at every post, so it covers each test that
                // causes one.
                ++posted_;
                EXPECT_EQ(n.object, nullptr);
            });
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it is removed first; nothing posted during the
        // rest of the teardown can reach it.
        NotificationCenter::defaultCenter()->removeObserver(&observer_);
        OrbPreferencesCtrl::resetForTesting();
        OrbAppFixture::TearDown();
    }

    // Where the login setting puts its file, inside the test's own folder.
    QString autostartEntry() const
    {
        return dir_.filePath(QStringLiteral("config/autostart/marvane.desktop"));
    }

    QObject observer_;
    int posted_ = 0;
};

// The first call creates the controller and shows its window; later calls return the same
// controller and show the same window again.
TEST_F(TabWindowPreferences, OpenPreferencesMakesOneControllerOfTheCallingClass)
{
    TwoPagePreferences *first = OrbPreferencesCtrl::openPreferences<TwoPagePreferences>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OrbPreferencesCtrl::preferencesSingleton(), first);
    OrbTabToolbarWindow *w = first->preferencesWindow();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->tabDelegate(), first);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Preferences - General"));
    EXPECT_EQ(w->centralWidget(), first->frameworkSettingsView());

    // Closing must only hide the window, since the same pointer is used and expected to be visible
    // afterwards.
    w->close();
    EXPECT_EQ(OrbPreferencesCtrl::openPreferences<TwoPagePreferences>(), first);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(first->preferencesWindow(), w);
}

// Each box applies its setting through the facade at once, keeps it in the
// store, and tells the rest of the framework.
TEST_F(TabWindowPreferences, EachBoxAppliesItsSettingAndPostsTheNotification)
{
    // Three views of one setting: the box in the window, the value the facade reports, and the key
    // it is stored under. The box is found through a function because the controller does not
    // exist yet when the table is built.
    struct Case {
        const char *name;
        std::function<QCheckBox *(OrbPreferencesCtrl *)> box;
        std::function<bool()> setting;
        QString key;
    };
    const Case cases[] = {
        {"open at login", [](OrbPreferencesCtrl *p) { return p->loadAppAtLogin(); },
         [] { return OrbApp::isAppAtLogin(); }, key_LoadThisApplicationAtLogin},
        {"splash at start-up", [](OrbPreferencesCtrl *p) { return p->openSplashAtStartup(); },
         [] { return OrbApp::showSplashAtStartup(); }, key_OpenSplashAtStartup},
        {"automatic update checks",
         [](OrbPreferencesCtrl *p) { return p->checkAutomaticallyForUpdates(); },
         [] { return OrbApp::automaticSoftwareUpdate(); }, key_AutoCheckForUpdates}};

    TwoPagePreferences *prefs = OrbPreferencesCtrl::openPreferences<TwoPagePreferences>();
    // Clicks go to a position inside the box, so the window has to be on screen and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs->preferencesWindow()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QCheckBox *box = c.box(prefs);
        // Only agreement between box and setting is required at the start, so the test does not
        // depend on any setting's default.
        ASSERT_EQ(box->isChecked(), c.setting());
        // Two rounds switch the box both ways and leave it as it was found.
        for (int round = 0; round < 2; ++round) {
            const bool wanted = !box->isChecked();
            // Taken just before the click, so that exactly one post per click is required: neither
            // none nor two.
            const int before = posted_;
            clickBox(box);
            EXPECT_EQ(box->isChecked(), wanted);
            EXPECT_EQ(c.setting(), wanted);
            EXPECT_EQ(UserDefaults::standardUserDefaults().boolForKey(c.key), wanted);
            EXPECT_EQ(posted_, before + 1);
        }
        // And from the keyboard: Space on the focused box.
        const bool wanted = !box->isChecked();
        // Space goes to the box that has the focus. Two presses bring the setting back, which is
        // why the second expects the opposite of wanted.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        EXPECT_EQ(c.setting(), wanted);
        QTest::keyClick(box, Qt::Key_Space);
        EXPECT_EQ(c.setting(), !wanted);
    }
}

TEST_F(TabWindowPreferences, LoginBoxWritesAndRemovesTheAutostartEntry)
{
    TwoPagePreferences *prefs = OrbPreferencesCtrl::openPreferences<TwoPagePreferences>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs->preferencesWindow()));
    QCheckBox *box = prefs->loadAppAtLogin();
    // The test starts with no entry, so the file found after the first click can only come from
    // that click.
    ASSERT_FALSE(box->isChecked());
    ASSERT_FALSE(QFile::exists(autostartEntry()));

    clickBox(box);
    EXPECT_TRUE(QFile::exists(autostartEntry()));
    EXPECT_TRUE(box->isChecked());
    clickBox(box);
    EXPECT_FALSE(QFile::exists(autostartEntry()));
    EXPECT_FALSE(box->isChecked());
    // Looks at the whole folder and not just the entry, so that a leftover such as a temporary
    // file would be noticed too.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("config/autostart"))).entryList(QDir::Files),
              QStringList());
}

// When the entry cannot be written the box shows what the desktop will do.
TEST_F(TabWindowPreferences, LoginBoxShowsTheEntryThatIsReallyThere)
{
    // A file where the autostart folder should be: nothing can go in it.
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("config"))));
    // Opening for writing creates the file, and it stays after close(). With a plain file of that
    // name in place, the folder cannot be created.
    QFile blocker(dir_.filePath(QStringLiteral("config/autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TwoPagePreferences *prefs = OrbPreferencesCtrl::openPreferences<TwoPagePreferences>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs->preferencesWindow()));
    // Keeps whatever is logged during the click out of the test output; the text itself is not
    // checked.
    testing::internal::CaptureStderr();
    clickBox(prefs->loadAppAtLogin());
    testing::internal::GetCapturedStderr();
    // The click alone would leave the box ticked. It has to go back to unticked because the
    // setting could not be applied.
    EXPECT_FALSE(OrbApp::isAppAtLogin());
    EXPECT_FALSE(prefs->loadAppAtLogin()->isChecked());
}

// A change made elsewhere (the update window's box, say) shows at once in an
// open window, and at the next opening in a closed one.
TEST_F(TabWindowPreferences, BoxesFollowChangesMadeElsewhere)
{
    struct Case {
        const char *name;
        bool windowOpen;
    };
    for (const Case &c : {Case{"window open", true}, Case{"window closed", false}}) {
        SCOPED_TRACE(c.name);
        // Both rounds start from true, so that the change to false below can be seen.
        OrbApp::setAutomaticSoftwareUpdateTo(true);
        TwoPagePreferences *prefs = OrbPreferencesCtrl::openPreferences<TwoPagePreferences>();
        ASSERT_TRUE(prefs->checkAutomaticallyForUpdates()->isChecked());
        if (!c.windowOpen)
            prefs->preferencesWindow()->close();

        // These two calls stand for a change made outside the window; the notification after them
        // is what tells an open window to read the settings again.
        OrbApp::setAutomaticSoftwareUpdateTo(false);
        OrbApp::setShowSplashAtStartup(false);
        OrbPreferencesCtrl::sendPreferencesChangedNotification();
        // An open window already shows false here. A closed one still shows the old true and
        // catches up in showWindow().
        EXPECT_EQ(prefs->checkAutomaticallyForUpdates()->isChecked(), !c.windowOpen);
        if (!c.windowOpen)
            prefs->showWindow();
        EXPECT_FALSE(prefs->checkAutomaticallyForUpdates()->isChecked());
        EXPECT_FALSE(prefs->openSplashAtStartup()->isChecked());
        // The top of the loop sets only the update setting, so the splash setting is put back
        // here. Dropping the controller gives the next round a new window.
        OrbApp::setShowSplashAtStartup(true);
        OrbPreferencesCtrl::resetForTesting();
    }
}

} // namespace

#include "tabwindow_preferences.moc"
