// SPDX-License-Identifier: MIT
#include "app-services/OrbAlertPanel.h"
#include "app-services/OrbAlertPanelDontShowAgainController.h"
#include "support/QtTestApp.h"

#include "foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks an alert that the user can ask not to see again: its stored preference, its layout, and
// its modal and sheet forms. The preference is a dictionary in the user defaults, which the
// fixture redirects to a temporary file, and an entry of true under this key suppresses the alert.
// The modal form blocks, so its button presses are queued before the call; the sheet form returns
// at once and reports later to a delegate that notes the callbacks. Those two forms use
// controllers shared between tests, while the layout tests build their own and call updateGUI()
// after the setters.
const QString key = QStringLiteral("alwaysAskB4Killing");

// Receives the two sheet callbacks and notes them in order.
class SheetDelegate : public QObject
{
    Q_OBJECT
public:
    // One callback as received. The window tells the two apart: with a sheet on screen, "end" gets
    // the panel and "dismiss" the document window.
    struct Call {
        QString name;
        QWidget *window;
        int code;
        void *context;
    };
    // Both callbacks append to this one list, so an index also checks the order: 0 must be the end
    // and 1 the dismissal.
    QList<Call> calls;

    // The tests name this method by a plain string, so it must be in Qt's meta-object, which
    // Q_INVOKABLE ensures. After a rename the tests would still compile, but no callback would be
    // noted.
    Q_INVOKABLE void didEndKill(QWidget *sheet, int returnCode, void *contextInfo)
    {
        calls.append({QStringLiteral("end"), sheet, returnCode, contextInfo});
    }
    // Despite the parameter's name, the tests expect the document window here, not the sheet.
    Q_INVOKABLE void didDismissKill(QWidget *sheet, int returnCode, void *contextInfo)
    {
        calls.append({QStringLiteral("dismiss"), sheet, returnCode, contextInfo});
    }
};

// Gives each test a defaults file in a directory of its own, so suppressions stored by one test
// cannot hide the alert in the next.
class AlertPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because Qt allows no widget before the application object exists.
        ensureQtApplication();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // a usable defaults file.
        ASSERT_TRUE(dir.isValid());
        UserDefaults::resetStandardUserDefaults(dir.filePath(QStringLiteral("defaults.conf")));
    }
    // Runs before the members are destroyed, so the defaults are switched away while the temporary
    // directory still exists.
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    // Reads the raw stored value past the alert functions. An invalid variant means no dictionary
    // at all, which the tests tell apart from a valid but empty one.
    static QVariant storedDictionary()
    {
        return UserDefaults::standardUserDefaults().objectForKey(
            OrbAlertPanelDontShowAgainDictionary);
    }

    // Runs `press` once the modal panel is up, then answers exec()'s code.
    static int runModal(const std::function<void(OrbAlertPanelDontShowAgainController *)> &press,
                        const QString &other = QStringLiteral("Cancel"),
                        const QString &third = QString())
    {
        // The call below blocks in the panel's own event loop, so the press is queued first and
        // runs when that loop starts. The press must close the panel, or the call does not return.
        // The key must not be suppressed either: the call would then return without a loop and
        // leave the press pending.
        QTimer::singleShot(0, [press] {
            auto *panel = OrbAlertPanelDontShowAgainController::sharedPanel();
            ASSERT_TRUE(panel->alertPanel()->isVisible());
            press(panel);
        });
        return OrbRunAlertPanelWithDontShowAgain(key, QStringLiteral("Kill?"),
                                                 QStringLiteral("You will lose everything."),
                                                 QStringLiteral("Kill"), other, third);
    }

    QTemporaryDir dir;
};

TEST_F(AlertPanelTest, SuppressionIsStoredPerKey)
{
    // A key that was never stored counts as visible.
    EXPECT_TRUE(OrbIsAlertVisible(key));
    // Clearing one key when nothing is stored leaves nothing stored.
    OrbRemoveDontShowAgainPreferenceForPanelWithKey(key);
    EXPECT_FALSE(storedDictionary().isValid());

    OrbSetAlertVisible(key, false);
    OrbSetAlertVisible(QStringLiteral("other"), false);
    EXPECT_FALSE(OrbIsAlertVisible(key));
    // The stored sense is the reverse of the argument: setting visible to false writes true,
    // meaning "do not show".
    EXPECT_EQ(storedDictionary().toMap().value(key), QVariant(true));
    // Survives a fresh read of the file.
    UserDefaults::standardUserDefaults().synchronize();
    // Opening the same path again after synchronize() makes the next answer come from the file and
    // not from values held in memory.
    UserDefaults::resetStandardUserDefaults(dir.filePath(QStringLiteral("defaults.conf")));
    EXPECT_FALSE(OrbIsAlertVisible(key));

    OrbSetAlertVisible(key, true);
    EXPECT_TRUE(OrbIsAlertVisible(key));
    // Making an alert visible removes its entry instead of storing false, and leaves the other
    // key's entry alone.
    EXPECT_FALSE(storedDictionary().toMap().contains(key));
    EXPECT_FALSE(OrbIsAlertVisible(QStringLiteral("other")));

    OrbRemoveDontShowAgainPreferenceForPanelWithKey(QStringLiteral("other"));
    EXPECT_TRUE(storedDictionary().isValid()); // written back, empty
    EXPECT_TRUE(storedDictionary().toMap().isEmpty());

    // A false entry (never written by us) still means visible.
    UserDefaults::standardUserDefaults().setObject(QVariantMap{{key, false}},
                                                   OrbAlertPanelDontShowAgainDictionary);
    // So the value decides, not the mere presence of the key.
    EXPECT_TRUE(OrbIsAlertVisible(key));

    OrbSetAlertVisible(key, false);
    OrbRemoveAllDontShowAgainPreferences();
    // Removing everything drops the dictionary itself, while removing the last single key above
    // left an empty one.
    EXPECT_FALSE(storedDictionary().isValid());
    EXPECT_TRUE(OrbIsAlertVisible(key));
}

TEST_F(AlertPanelTest, OnlyDefaultButtonIsOkTwentyFromTheRight)
{
    OrbAlertPanelDontShowAgainController c;
    c.setTitle(QStringLiteral("Title"));
    c.setMessage(QStringLiteral("Short."));
    c.setDefaultButton(QString());
    c.setOtherButton(QString());
    c.setThirdButton(QString());
    c.updateGUI();
    // An empty default title falls back to "OK", while the other two buttons are hidden when their
    // titles are empty. Titles get one space on each side.
    EXPECT_EQ(c.defaultBut()->text(), QStringLiteral(" OK "));
    const QRect d = c.defaultBut()->geometry();
    // Uses x + width because QRect::right() is one less than the true edge.
    EXPECT_EQ(d.x() + d.width(), c.alertPanel()->width() - 20);
    for (QAbstractButton *hidden : {c.otherBut(), c.thirdBut()}) {
        EXPECT_FALSE(c.isButtonVisible(hidden));
        // A hidden button is also moved far off to the left, so showing it again must restore its
        // position as well, which is checked next.
        EXPECT_LT(hidden->x(), -1000);
    }
    // Showing again brings the button back where it belongs.
    c.setOtherButton(QStringLiteral("Cancel"));
    c.updateGUI();
    EXPECT_TRUE(c.isButtonVisible(c.otherBut()));
    EXPECT_EQ(c.otherBut()->text(), QStringLiteral(" Cancel "));
    // right() + 1 is the first pixel after the button, so equality means there is no gap between
    // the two.
    EXPECT_EQ(c.otherBut()->geometry().right() + 1, c.defaultBut()->x()); // adjoining
}

TEST_F(AlertPanelTest, AButtonFlushWithTheLeftEdgeCanStillBeHidden)
{
    // The last layout may leave a button exactly at x = 0 (its title and the
    // default one just fill the panel); the next alert without that button
    // must not show it with the old title.
    OrbAlertPanelDontShowAgainController c;
    for (QAbstractButton *button : {c.otherBut(), c.thirdBut()}) {
        QRect g = button->geometry();
        // moveLeft() keeps the width; setLeft() would stretch the button instead of moving it.
        g.moveLeft(0);
        button->setGeometry(g);
    }
    c.setOtherButton(QString());
    c.setThirdButton(QString());
    c.updateGUI();
    for (QAbstractButton *button : {c.otherBut(), c.thirdBut()}) {
        EXPECT_FALSE(c.isButtonVisible(button)) << button->objectName().toStdString();
        // This panel is never shown, so isVisible() would be false for any button. isVisibleTo()
        // asks whether the button would appear if the panel did.
        EXPECT_FALSE(button->isVisibleTo(c.alertPanel()));
    }
}

TEST_F(AlertPanelTest, LongButtonTitlesWidenThePanel)
{
    OrbAlertPanelDontShowAgainController c;
    // Taken before the first updateGUI(), as the width to which the panel must return at the end.
    const int nibWidth = c.alertPanel()->width();
    c.setTitle(QStringLiteral("Title"));
    c.setMessage(QStringLiteral("Short."));
    c.setDefaultButton(QStringLiteral("Kill every one of them right now"));
    c.setOtherButton(QStringLiteral("Leave all of them running as they are"));
    c.setThirdButton(QStringLiteral("Ask me again about each one of them"));
    c.updateGUI();

    const int width = c.alertPanel()->width();
    EXPECT_GT(width, nibWidth);
    const QRect t = c.thirdBut()->geometry(), o = c.otherBut()->geometry(),
                d = c.defaultBut()->geometry();
    EXPECT_EQ(t.x(), 20);                     // left-most button, 20 from the left
    EXPECT_EQ(d.x() + d.width(), width - 20); // default still 20 from the right
    EXPECT_LE(t.right(), o.left());           // nothing overlaps
    EXPECT_LE(o.right(), d.left());
    for (QAbstractButton *b : {c.defaultBut(), c.otherBut(), c.thirdBut()})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();

    // The next alert starts again from the .ui's frames.
    c.setDefaultButton(QString());
    c.setOtherButton(QString());
    c.setThirdButton(QString());
    c.updateGUI();
    // Without the return to the original frames, one alert with long titles would leave each later
    // one too wide.
    EXPECT_EQ(c.alertPanel()->width(), nibWidth);
}

TEST_F(AlertPanelTest, WrappedMessageGrowsDownwardKeepingTops)
{
    OrbAlertPanelDontShowAgainController c;
    c.setTitle(QStringLiteral("Title"));
    c.setMessage(QStringLiteral("x"));
    c.updateGUI();
    // The one-line layout serves as the baseline; everything below is measured as a difference
    // from it, so the original sizes are not written into the test.
    const QRect title0 = c.titleField()->geometry(), message0 = c.messageField()->geometry(),
                button0 = c.defaultBut()->geometry();
    const int height0 = c.alertPanel()->height();

    // Measured with the field's own font, so the text has the right length whatever font the
    // machine provides.
    const QFontMetrics fm(c.messageField()->font());
    QString text;
    // The extra average character keeps the text clear of exactly three widths, where rounding
    // could cost a line. The loop overshoots by less than one "word ".
    while (fm.horizontalAdvance(text) < 3 * message0.width() + fm.averageCharWidth())
        text += QStringLiteral("word ");
    // Keep it about three field widths: just past three, well short of four.
    c.setMessage(text);
    c.updateGUI();
    const int oneLine = fm.size(Qt::TextSingleLine, text).height();
    // Text a little over three field widths long is expected to add three line heights to the
    // baseline, one for each full width.
    const int extra = 3 * oneLine;
    // In Qt y grows downward, so an unchanged y with a greater height means that only the lower
    // edge moved.
    EXPECT_EQ(c.messageField()->y(), message0.y());
    EXPECT_EQ(c.messageField()->height(), message0.height() + extra);
    EXPECT_EQ(c.alertPanel()->height(), height0 + extra);
    EXPECT_EQ(c.titleField()->geometry(), title0);
    EXPECT_EQ(c.defaultBut()->y(), button0.y() + extra); // the buttons follow
    EXPECT_GE(c.dontShowAgainButton()->y(), c.messageField()->geometry().bottom());

    // Outside text is plain, never markup.
    EXPECT_EQ(c.titleField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(c.messageField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(c.dontShowAgainButton()->text(), QStringLiteral("Do not show this message again"));
}

TEST_F(AlertPanelTest, ModalAnswersThePressedButtonAndOnlyDefaultRecords)
{
    // The expected codes are 1 for the default button, -1 for the other and 1002 for the third. A
    // ticked box is recorded only together with the default button.
    struct Case {
        const char *button;
        bool tick;
        int code;
        bool suppressed;
    };
    const Case cases[] = {
        {"other", true, -1, false},
        {"third", true, 1002, false},
        {"default", false, 1, false},
        {"default", true, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << (c.tick ? " ticked" : ""));
        // Each case needs a visible alert, or runModal() would find no panel to press.
        OrbRemoveAllDontShowAgainPreferences();
        const int code = runModal(
            [c](OrbAlertPanelDontShowAgainController *panel) {
                // The panel is shared and the earlier cases leave the box ticked, so this checks
                // that it is cleared for each new alert.
                EXPECT_FALSE(panel->dontShowAgainButton()->isChecked());
                // Clicking 5 pixels from the left edge hits the box itself; the default click in
                // the middle of the widget could land beyond a short label.
                if (c.tick)
                    QTest::mouseClick(panel->dontShowAgainButton(), Qt::LeftButton, {},
                                      QPoint(5, panel->dontShowAgainButton()->height() / 2));
                // Wrapped in QByteArray because == on two plain char pointers compares addresses,
                // not text.
                QAbstractButton *b = QByteArray(c.button) == "other"   ? panel->otherBut()
                                     : QByteArray(c.button) == "third" ? panel->thirdBut()
                                                                       : panel->defaultBut();
                QTest::mouseClick(b, Qt::LeftButton);
            },
            QStringLiteral("Cancel"), QStringLiteral("Later"));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(OrbIsAlertVisible(key), !c.suppressed);
        EXPECT_FALSE(
            OrbAlertPanelDontShowAgainController::sharedPanel()->alertPanel()->isVisible());
    }

    // Suppressed now: answers 1 without showing anything.
    bool shown = false;
    // Relies on the suppression left by the last case. If the panel did appear, this probe would
    // notice it and close it, so the test would fail instead of hanging.
    QTimer::singleShot(0, [&] {
        auto *dialog = OrbAlertPanelDontShowAgainController::sharedPanel()->alertPanel();
        shown = dialog->isVisible();
        if (shown)
            dialog->done(0);
    });
    EXPECT_EQ(OrbRunAlertPanelWithDontShowAgain(key, "t", "m", QString(), QString(), QString()), 1);
    // A suppressed call runs no event loop, so the probe is still queued. It has to run here,
    // while the local flag it refers to exists.
    spinEventLoop(10);
    EXPECT_FALSE(shown);

    // Visible again, it shows again.
    OrbSetAlertVisible(key, true);
    EXPECT_EQ(runModal([](auto *panel) { QTest::mouseClick(panel->otherBut(), Qt::LeftButton); }),
              -1);
}

TEST_F(AlertPanelTest, SheetCallsDidEndWithThePanelThenDidDismissWithTheWindow)
{
    QWidget document;
    document.resize(500, 400);
    document.show();
    SheetDelegate delegate;
    // Only the address matters: it must come back unchanged in both callbacks.
    int context = 0;
    auto begin = [&](const char *end, const char *dismiss) {
        OrbBeginAlertSheetWithDontShowAgain(key, QStringLiteral("Kill?"), QStringLiteral("Kill"),
                                            QStringLiteral("Cancel"), QString(), &document,
                                            &delegate, end, dismiss, &context,
                                            QStringLiteral("You will lose everything."));
    };
    auto *sheet = OrbAlertPanelDontShowAgainController::sharedSheet();

    begin("didEndKill", "didDismissKill");
    // The sheet returns at once and waits, window-modal on the document.
    ASSERT_TRUE(sheet->alertPanel()->isVisible());
    EXPECT_TRUE(sheet->isAlertSheet());
    EXPECT_EQ(sheet->alertPanel()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->alertPanel()->window()->parentWidget(), &document);
    // Nothing may be reported before the user has answered.
    EXPECT_TRUE(delegate.calls.isEmpty());
    QTest::mouseClick(sheet->dontShowAgainButton(), Qt::LeftButton, {},
                      QPoint(5, sheet->dontShowAgainButton()->height() / 2));
    QTest::mouseClick(sheet->defaultBut(), Qt::LeftButton);
    // No event loop is run in between, so both callbacks must have arrived by the time the click
    // returns.
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_EQ(delegate.calls[0].name, QStringLiteral("end"));
    EXPECT_EQ(delegate.calls[0].window, sheet->alertPanel());
    EXPECT_EQ(delegate.calls[1].name, QStringLiteral("dismiss"));
    EXPECT_EQ(delegate.calls[1].window, &document);
    for (const auto &call : delegate.calls) {
        EXPECT_EQ(call.code, 1);
        EXPECT_EQ(call.context, &context);
    }
    EXPECT_FALSE(sheet->alertPanel()->isVisible());
    EXPECT_FALSE(OrbIsAlertVisible(key));

    // Suppressed: both at once, both with the document window, nothing shown.
    delegate.calls.clear();
    // The ticked default answer above has suppressed the key, so this call must report code 1 by
    // itself, before it returns.
    begin("didEndKill", "didDismissKill");
    EXPECT_FALSE(sheet->alertPanel()->isVisible());
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_EQ(delegate.calls[0].name, QStringLiteral("end"));
    EXPECT_EQ(delegate.calls[1].name, QStringLiteral("dismiss"));
    for (const auto &call : delegate.calls) {
        EXPECT_EQ(call.window, &document);
        EXPECT_EQ(call.code, 1);
        EXPECT_EQ(call.context, &context);
    }

    // A missing selector or a method the delegate lacks is skipped.
    delegate.calls.clear();
    // The key is still suppressed, so this covers the path that answers at once: neither name
    // leads to a call, and the delegate stays empty.
    begin(nullptr, "noSuchMethod");
    EXPECT_TRUE(delegate.calls.isEmpty());

    // Shown again: the other button answers -1 and stores nothing; Escape
    // on the sheet means the same, with both callbacks.
    OrbSetAlertVisible(key, true);
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "other button");
        delegate.calls.clear();
        begin("didEndKill", "didDismissKill");
        ASSERT_TRUE(sheet->alertPanel()->isVisible());
        // The box is ticked on purpose, to show that an answer of -1 does not store the
        // suppression even then.
        QTest::mouseClick(sheet->dontShowAgainButton(), Qt::LeftButton, {},
                          QPoint(5, sheet->dontShowAgainButton()->height() / 2));
        if (escape)
            QTest::keyClick(sheet->alertPanel(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->otherBut(), Qt::LeftButton);
        ASSERT_EQ(delegate.calls.size(), 2);
        EXPECT_EQ(delegate.calls[0].code, -1);
        EXPECT_EQ(delegate.calls[1].code, -1);
        EXPECT_TRUE(OrbIsAlertVisible(key));
        EXPECT_FALSE(sheet->alertPanel()->isVisible());
    }
}

// The kill confirmation asks a destructive question: a key press must do what
// the focused control says, never confirm from under a focused "Cancel".
TEST_F(AlertPanelTest, KeysOnTheShownSheetFollowTheFocusedControl)
{
    enum Focus { OnDefault, OnCancel, OnCheckBox, OnNothing };
    // Zero is free for this use because no button answers with it.
    constexpr int stillOpen = 0;
    struct Case {
        const char *name;
        Focus focus;
        // Reached as c.key; plain "key" in the loop below is still the preference key.
        Qt::Key key;
        int code;    // both callbacks' code, or stillOpen
        bool ticked; // the box after the key
    };
    // Return and Enter confirm from everywhere except "Cancel", where they cancel. Escape answers
    // -1 whatever has the focus. Space presses the focused control: on the box it only ticks it,
    // and with nothing focused it does nothing, so in these two cases the sheet stays open.
    const Case cases[] = {
        {"default Return", OnDefault, Qt::Key_Return, 1, false},
        {"default Enter", OnDefault, Qt::Key_Enter, 1, false},
        {"default Escape", OnDefault, Qt::Key_Escape, -1, false},
        {"default Space", OnDefault, Qt::Key_Space, 1, false},
        {"cancel Return", OnCancel, Qt::Key_Return, -1, false},
        {"cancel Enter", OnCancel, Qt::Key_Enter, -1, false},
        {"cancel Escape", OnCancel, Qt::Key_Escape, -1, false},
        {"cancel Space", OnCancel, Qt::Key_Space, -1, false},
        {"box Return", OnCheckBox, Qt::Key_Return, 1, false},
        {"box Enter", OnCheckBox, Qt::Key_Enter, 1, false},
        {"box Escape", OnCheckBox, Qt::Key_Escape, -1, false},
        {"box Space", OnCheckBox, Qt::Key_Space, stillOpen, true},
        {"nothing Return", OnNothing, Qt::Key_Return, 1, false},
        {"nothing Enter", OnNothing, Qt::Key_Enter, 1, false},
        {"nothing Escape", OnNothing, Qt::Key_Escape, -1, false},
        {"nothing Space", OnNothing, Qt::Key_Space, stillOpen, false},
    };
    QWidget document;
    document.resize(500, 400);
    document.show();
    SheetDelegate delegate;
    auto *sheet = OrbAlertPanelDontShowAgainController::sharedSheet();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrbRemoveAllDontShowAgainPreferences();
        delegate.calls.clear();
        OrbBeginAlertSheetWithDontShowAgain(key, QStringLiteral("Kill?"), QStringLiteral("Kill"),
                                            QStringLiteral("Cancel"), QString(), &document,
                                            &delegate, "didEndKill", "didDismissKill", nullptr,
                                            QStringLiteral("You will lose everything."));
        QDialog *panel = sheet->alertPanel();
        ASSERT_TRUE(panel->isVisible());
        panel->activateWindow();
        // A widget reports hasFocus() only while its window is active, so the waits below would
        // run out without this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        // The cast gives the branches a common type, since a conditional expression needs one.
        QWidget *target = c.focus == OnDefault  ? sheet->defaultBut()
                          : c.focus == OnCancel ? sheet->otherBut()
                          : c.focus == OnCheckBox
                              ? static_cast<QWidget *>(sheet->dontShowAgainButton())
                              : nullptr;
        if (target) {
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(spinUntil([&] { return target->hasFocus(); }, 2000));
        } else if (QWidget *focused = panel->focusWidget()) {
            // A dialog may give the focus to one of its controls when shown, so the "nothing"
            // cases have to take it away first.
            focused->clearFocus();
            ASSERT_TRUE(spinUntil([&] { return !panel->focusWidget(); }, 2000));
        }
        // Delivered where the window system would: to the focused control,
        // or to the window when nothing in it has the focus.
        QTest::keyClick(target ? target : static_cast<QWidget *>(panel), c.key);

        EXPECT_EQ(sheet->dontShowAgainButton()->isChecked(), c.ticked);
        if (c.code == stillOpen) {
            EXPECT_TRUE(panel->isVisible());
            EXPECT_TRUE(delegate.calls.isEmpty());
            // Closes the sheet so that the next case can open it anew. In the "box Space" case
            // this is also a cancel with the box ticked, which must store nothing.
            QTest::mouseClick(sheet->otherBut(), Qt::LeftButton);
            ASSERT_EQ(delegate.calls.size(), 2);
            EXPECT_EQ(delegate.calls[0].code, -1);
        } else {
            EXPECT_FALSE(panel->isVisible());
            ASSERT_EQ(delegate.calls.size(), 2);
            EXPECT_EQ(delegate.calls[0].code, c.code);
            EXPECT_EQ(delegate.calls[1].code, c.code);
        }
        EXPECT_TRUE(OrbIsAlertVisible(key)) << "the box was never ticked and confirmed";
    }
}

TEST_F(AlertPanelTest, SheetSurvivesItsDocumentWindowBeingDestroyed)
{
    SheetDelegate delegate;
    {
        // The inner scope destroys the document while its sheet is still open and unanswered.
        QWidget document;
        document.show();
        OrbBeginAlertSheetWithDontShowAgain(key, "t", QString(), QString(), QString(), &document,
                                            &delegate, "didEndKill", "didDismissKill", nullptr,
                                            "m");
        ASSERT_TRUE(OrbAlertPanelDontShowAgainController::sharedSheet()->alertPanel());
    }
    // The dialog went down with its window; the next alert builds a new one.
    QWidget next;
    next.show();
    OrbBeginAlertSheetWithDontShowAgain(key, "t", QString(), QString(), QString(), &next, &delegate,
                                        "didEndKill", "didDismissKill", nullptr, "m");
    // The controller is shared and outlives the window; only its dialog has to be replaced, so the
    // panel is asked for again here.
    auto *sheet = OrbAlertPanelDontShowAgainController::sharedSheet();
    ASSERT_TRUE(sheet->alertPanel());
    ASSERT_TRUE(sheet->alertPanel()->isVisible());
    QTest::mouseClick(sheet->defaultBut(), Qt::LeftButton);
    // Exactly two, both from the second sheet: the first one, lost with its window, must not have
    // reported anything.
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_EQ(delegate.calls[1].window, &next);
}

} // namespace

#include "alertpanel_alerts.moc"
