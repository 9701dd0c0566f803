// SPDX-License-Identifier: MIT
// Automatic rules in the shell, offscreen over a process window: a row's
// context menu and the rule sheet it opens write the rule book; the Rules
// page of the preferences lists every rule with its state and changes or
// removes one; a row shows its rule's status in its image and tooltip; the
// tray tooltip counts the applications rules hold frozen. The engine's
// statuses come from a stand-in (ScopedRuleStatus).
#include "support/ProcessWindowFixture.h"

#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"
#include "OrbCode/OrbNamedImage.h"
#include "Preferences/PreferencesController.h"
#include "Preferences/RulesPage.h"
#include "ProcessWindow/ProcessFigures.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/RuleRowLook.h"
#include "ProcessWindow/RuleSheet.h"
#include "Rules/AutomaticRules.h"
#include "Tray/MarvaneTrayIcon.h"
#include "interface/OrbTabToolbarWindow.h"
#include "interface/OrbTabToolbarWindowItem.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedSeams.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace {
using State = RuleStatus::State;

// Builds the dictionary the fake workspace hands out for one application. The path uses the name
// in lower case, which the tooltip test relies on (/usr/bin/editor). An empty entry or class is
// left out of the map rather than stored empty, so the application looks like one that has none.
QVariantMap application(int pid, const QString &name, const QString &entry, const QString &wmClass)
{
    QVariantMap app = FakeWorkspace::applicationDictionary(
        pid, QStringLiteral("/usr/bin/") + name.toLower(), name);
    if (!entry.isEmpty())
        app.insert(kApplicationDesktopEntryId, entry);
    if (!wmClass.isEmpty())
        app.insert(kApplicationWMClass, wmClass);
    return app;
}

// Finds an action by its object name, so the lookup does not depend on the visible text. It looks
// at the menu's own actions, not into submenus, and returns null when nothing matches.
QAction *actionNamed(QMenu *menu, const char *name)
{
    for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

// Waits for a visible sheet among the top-level windows, since it need not be up the moment the
// action returns; null means the wait ran out. With several visible sheets the last one in the
// list wins, so a test should have closed its earlier sheet before it calls this.
RuleSheet *openSheet()
{
    RuleSheet *sheet = nullptr;
    spinUntil(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *s = qobject_cast<RuleSheet *>(w); s && s->isVisible())
                    sheet = s;
            return sheet != nullptr;
        },
        2000);
    return sheet;
}

// The freeze delay is in seconds, while the sheet's field is in minutes. A part given as nullopt
// is absent from the rule, and the breathing fields keep their defaults, so a test that needs them
// sets them afterwards.
AutomaticRule rule(const QString &application, std::optional<int> freeze,
                   std::optional<int> limit = {}, bool battery = false)
{
    AutomaticRule r;
    r.application = application;
    r.freezeAfterSeconds = freeze;
    r.limitPercent = limit;
    r.onBatteryOnly = battery;
    return r;
}
} // namespace

// Runs three real processes that differ in what a rule can be keyed by: the editor has a desktop
// entry and a window class, the terminal only a class, the loner neither. With both present the
// desktop entry is the key.
class RulesShellTest : public ProcessWindowFixture
{
protected:
    void SetUp() override
    {
        ProcessWindowFixture::SetUp();
        ASSERT_TRUE(config_.isValid());
        // Set before make(), so that the controller is created with the configuration home already
        // pointing into the temporary directory. The optional lets TearDown end the override at a
        // chosen moment.
        configHome_.emplace("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        editor = spawnSleeper();
        terminal = spawnSleeper();
        loner = spawnSleeper();
        // The list needs the pids of the processes just started and has to be in place before
        // make() builds the controller over it.
        fake.setApplications(
            {application(editor, QStringLiteral("Editor"),
                         QStringLiteral("org.example.Editor.desktop"), QStringLiteral("Editor")),
             application(terminal, QStringLiteral("XTerm"), {}, QStringLiteral("XTerm")),
             application(loner, QStringLiteral("loner"), {}, {})});
        make();
        // A borrowed pointer: ctrl keeps the ownership. TearDown therefore sets it to null before
        // the base fixture is torn down, so it does not outlive the controller.
        processWindowCtrl = ctrl.get();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its sheet open, and openSheet() would
        // pick that one up in the next test. The list of widgets is a copy, so deleting from
        // within the loop does not disturb the iteration.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<RuleSheet *>(w))
                delete w;
        processWindowCtrl = nullptr;
        configHome_.reset();
        ProcessWindowFixture::TearDown();
    }
    // Starts a process that does nothing for 60 s, so a test has to be done with its rows within
    // that time. The pid is also entered in the fixture's list of children.
    pid_t spawnSleeper()
    {
        const pid_t p = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
        children.push_back(p);
        return p;
    }
    // What Marvane.conf holds under the rules' key, read back from the file.
    QVariantList storedRules() const
    {
        // Synchronised before reading, so that the comparison is made with what has reached the
        // file. A missing key gives an empty list, which the callers read as no rules.
        MarvaneDefaults().synchronize();
        QSettings file(scratch.path() + QStringLiteral("/Marvane.conf"), QSettings::IniFormat);
        return file.value(QString::fromLatin1(kAutomaticRulesKey)).toList();
    }

    // Declared before configHome_, and so destroyed after it: the variable stops naming the
    // directory before the directory is removed, even when TearDown did not reset it.
    QTemporaryDir config_;
    std::optional<ScopedEnvironment> configHome_;
    ScopedRuleStatus statuses;
    // The pids of the three processes. They are filled in SetUp, and the row menu cases point at
    // them to choose their row.
    int editor = 0, terminal = 0, loner = 0;
};

TEST_F(RulesShellTest, RowMenuAndSheetWriteTheRuleBook)
{
    // Each case answers the sheet the menu item opens (when it opens one)
    // and expects the rule the book then holds for the row's key.
    struct Case {
        const char *name;
        // Points at the fixture's pid, which selects the row to open the menu for and, by
        // comparison with editor, the key under which the rule is expected.
        int *pid;
        const char *action;
        std::function<void(RuleSheet *)> answer; // null: the item opens no sheet
        std::optional<AutomaticRule> before, after;
    };
    const QString editorKey = QStringLiteral("org.example.Editor.desktop");
    const QString xterm = QStringLiteral("XTerm");
    // The sheet case enters 3 minutes, which the book has to hold as 3 * 60 = 180 seconds. The
    // breathing values keep the sheet's units: seconds for the run, minutes for the period.
    AutomaticRule breathing = rule(editorKey, 3 * 60, std::nullopt, true);
    breathing.breatheSeconds = 20;
    breathing.breatheEveryMinutes = 10;
    const Case cases[] = {
        {"freeze, keyed by the desktop entry, breathing, on battery", &editor, "freezeRuleAction",
         [](RuleSheet *s) {
             EXPECT_TRUE(s->freezeBox()->isChecked());
             EXPECT_FALSE(s->limitBox()->isChecked());
             // The sheet should put the focus on the part the menu item was about. Offscreen there
             // may be no focused widget at all, so that is accepted too.
             EXPECT_TRUE(s->freezeMinutes()->hasFocus() || !QApplication::focusWidget());
             s->freezeMinutes()->setValue(3);
             s->breatheBox()->setChecked(true);
             s->breatheSeconds()->setValue(20);
             s->breatheEveryMinutes()->setValue(10);
             s->onBatteryBox()->setChecked(true);
             s->accept();
         },
         std::nullopt, breathing},
        {"limit, keyed by WM_CLASS", &terminal, "limitRuleAction",
         [](RuleSheet *s) {
             EXPECT_TRUE(s->limitBox()->isChecked());
             EXPECT_FALSE(s->freezeBox()->isChecked());
             s->limitPercent()->setValue(35);
             s->accept();
         },
         std::nullopt, rule(xterm, std::nullopt, 35)},
        {"limit added to a freeze keeps the freeze", &terminal, "limitRuleAction",
         [](RuleSheet *s) {
             EXPECT_TRUE(s->freezeBox()->isChecked());
             // 90 s is shown rounded up to 2 whole minutes. Accepting without touching the field
             // must still store 90 and not 2 * 60 = 120, so the sheet may write the delay back
             // from the field only when it was changed. The 20 in the expected rule is the limit
             // the sheet offers by itself.
             EXPECT_EQ(s->freezeMinutes()->value(), 2);
             s->accept();
         },
         rule(xterm, 90), rule(xterm, 90, 20)},
        {"cancel stores nothing", &terminal, "freezeRuleAction",
         [](RuleSheet *s) {
             // Changes a field before rejecting, so the case would fail if edits went to the book
             // as they are made. The limit of 50 has to survive and no freeze may appear.
             s->freezeMinutes()->setValue(30);
             s->reject();
         },
         rule(xterm, std::nullopt, 50), rule(xterm, std::nullopt, 50)},
        {"unticking both clears the rule", &editor, "freezeRuleAction",
         [](RuleSheet *s) {
             // The stored rule had ticked this box and has no limit, so with it off neither part
             // is left. Accepting then removes the rule instead of storing an empty one.
             s->freezeBox()->setChecked(false);
             s->accept();
         },
         rule(editorKey, 600), std::nullopt},
        {"no rule clears at once", &terminal, "noRuleAction", nullptr, rule(xterm, 60, 10),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = *c.pid == editor ? editorKey : xterm;
        // Several cases share a key, so the rule an earlier case left behind is cleared first.
        // Only then does a case without a starting rule really begin with none.
        RuleBook::shared().clearRule(key);
        if (c.before)
            RuleBook::shared().setRule(*c.before);
        // The caller owns the menu it gets, so it is deleted at the end of the case, after the
        // sheet has been answered.
        std::unique_ptr<QMenu> menu(ctrl->ruleMenuForRow(rowOf(*c.pid)));
        ASSERT_NE(menu, nullptr);
        QAction *a = actionNamed(menu.get(), c.action);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        // Without an answer the item has to act at once: for "No rule" the book is checked right
        // after the trigger, with no sheet to wait for.
        if (c.answer) {
            RuleSheet *sheet = openSheet();
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->application(), key);
            c.answer(sheet);
            // Carries out pending deferred deletions now. They would otherwise wait for an event
            // loop, and a closed sheet could still be among the top-level windows in the next
            // case.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Both sides are optionals: two empty ones are equal, an empty one differs from any rule,
        // and two rules are compared by their fields.
        EXPECT_EQ(RuleBook::shared().ruleFor(key), c.after);
        // The book is the file: what it says is in Marvane.conf.
        bool inFile = false;
        // Looks for the key in any stored entry. This checks only that the rule is there or gone;
        // its values were compared through the book above.
        for (const QVariant &v : storedRules())
            inFile = inFile || v.toMap().value(QStringLiteral("application")).toString() == key;
        EXPECT_EQ(inFile, c.after.has_value());
    }
}

TEST_F(RulesShellTest, RowMenuTextsAndARowNoRuleCanName)
{
    RuleBook::shared().setRule(rule(QStringLiteral("XTerm"), 60));
    std::unique_ptr<QMenu> menu(ctrl->ruleMenuForRow(rowOf(terminal)));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    // Compares the whole list, so a missing, added or reordered item fails as well as a changed
    // text.
    EXPECT_EQ(texts, QStringList({QStringLiteral("Freeze when in the background…"),
                                  QStringLiteral("Limit while in the background…"),
                                  QStringLiteral("No rule")}));
    // The menu shows the rule there is.
    EXPECT_TRUE(actionNamed(menu.get(), "freezeRuleAction")->isChecked());
    EXPECT_FALSE(actionNamed(menu.get(), "limitRuleAction")->isChecked());
    EXPECT_FALSE(actionNamed(menu.get(), "noRuleAction")->isChecked());

    // Neither a desktop entry nor a window class: nothing to key a rule by.
    std::unique_ptr<QMenu> none(ctrl->ruleMenuForRow(rowOf(loner)));
    ASSERT_NE(none, nullptr);
    // The items stay in the menu but are disabled.
    for (QAction *a : none->actions()) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_FALSE(a->isEnabled());
        EXPECT_FALSE(a->toolTip().isEmpty());
    }
    // The list has three rows, so both numbers lie outside it. The answer is a null pointer, not
    // an empty or disabled menu, and a caller has to check for it.
    EXPECT_EQ(ctrl->ruleMenuForRow(-1), nullptr);
    EXPECT_EQ(ctrl->ruleMenuForRow(99), nullptr);
}

// A right click goes by the table's line: below an opened row, the lines of
// its processes set the line apart from the list's row.
TEST_F(RulesShellTest, TheRightClickedLinesApplicationGetsTheMenu)
{
    RuleBook::shared().setRule(rule(QStringLiteral("XTerm"), 60));
    ProcessTableModel *model = ctrl->tableModel();
    // Supplies an invented family for any pid, so no real child process is needed: the root keeps
    // the application's own pid, and the child gets a pid 100000 higher to be distinct from it.
    model->setFamilySource([](int32_t pid) {
        ProcessFigures root, child;
        root.pid = pid;
        child.pid = pid + 100000;
        root.name = child.name = QStringLiteral("sleep");
        root.state = child.state = 'S';
        return std::vector<ProcessFigures>{root, child};
    });
    // Opens the topmost of the three rows, since its process lines push down the rows below it.
    // For those rows the line number is then larger than the row number.
    const int first = std::min({rowOf(editor), rowOf(terminal), rowOf(loner)});
    ASSERT_TRUE(model->toggle(model->lineOfRow(first)));
    OrbImprovedTableView *table = ctrl->processTable();
    // Gives the table room for its lines, because the cells' rectangles are needed below to aim
    // the click.
    table->resize(600, 400);
    struct Case {
        const char *name;
        int line;
        bool menu;
        bool freezeChecked;
    };
    // Computed after the row was opened, so lineOfRow() already counts the added lines. One past
    // the opened row's own line is the first of its process lines, which has no rule menu of its
    // own.
    const Case cases[] = {
        {"the terminal's line", model->lineOfRow(rowOf(terminal)), true, true},
        {"a process line of the opened row", model->lineOfRow(first) + 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes menus left from before, so that a visible one found below belongs to this case's
        // click.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("ruleRowMenu"))
                delete w;
        const QRect cell = table->visualRect(model->index(c.line, 0));
        ASSERT_TRUE(cell.isValid());
        // Sends the signal of a right click directly, with the position in the viewport
        // coordinates that visualRect() returns. The search follows without waiting, so the menu
        // has to be on screen when the emit returns.
        emit table->customContextMenuRequested(cell.center());
        QMenu *shown = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("ruleRowMenu") && w->isVisible())
                shown = qobject_cast<QMenu *>(w);
        ASSERT_EQ(shown != nullptr, c.menu);
        if (shown) {
            // The terminal is the one with a freeze rule, so the tick shows that the menu was
            // built for its row and not for the row whose number equals the clicked line.
            EXPECT_EQ(actionNamed(shown, "freezeRuleAction")->isChecked(), c.freezeChecked);
            // Closes the popup before the next click.
            delete shown;
        }
    }
}

TEST_F(RulesShellTest, RowImageAndTooltipFollowTheRuleStatus)
{
    struct Case {
        const char *name;
        RuleStatus status;
        bool manuallyStopped;
        const char *image;   // "stopClock", "stop" or "" (none)
        const char *tooltip; // the stop column's; "" for none
    };
    // The rule's clock takes precedence over the plain stop image when an application is held both
    // ways. States in which the application still runs show no image and speak through the tooltip
    // alone. A reason is appended after a colon, and without one the colon goes too.
    const Case cases[] = {
        {"no rule", {State::NoRule, {}}, false, "", ""},
        {"no rule, stopped by hand", {State::NoRule, {}}, true, "stop", ""},
        {"waiting", {State::Waiting, {}}, false, "", "Rule: in the background, waiting to freeze"},
        {"running", {State::Running, {}}, false, "", "Rule: running"},
        {"frozen by its rule",
         {State::FrozenByRule, {}},
         false,
         "stopClock",
         "Rule: frozen by its rule"},
        {"frozen by its rule and by hand",
         {State::FrozenByRule, {}},
         true,
         "stopClock",
         "Rule: frozen by its rule"},
        {"limited", {State::Limited, {}}, false, "", "Rule: limited by its rule"},
        {"breathing", {State::Breathing, {}}, false, "", "Rule: frozen, running for a moment"},
        {"skipped says why",
         {State::Skipped, QStringLiteral("playing sound")},
         false,
         "",
         "Rule: not acting: playing sound"},
        {"skipped without a reason", {State::Skipped, {}}, false, "", "Rule: not acting"},
    };
    // An icon carries no name that could be compared, so both references are rendered at 16 by 16
    // and later matched by their pixels.
    const QImage clock =
        OrbNamedImage::iconNamed(QStringLiteral("stopClock")).pixmap(16, 16).toImage();
    const QImage stop = OrbNamedImage::iconNamed(QStringLiteral("stop")).pixmap(16, 16).toImage();
    ASSERT_FALSE(clock.isNull());
    // If the two images were alike, the comparison below could not tell a rule's freeze from a
    // stop by hand.
    ASSERT_NE(clock, stop);
    const int column = ctrl->columnIndexForIdentifier(stopAndPlay_Column_id);
    const int nameColumn = ctrl->columnIndexForIdentifier(name_Column_id);
    // The heaviest row's mark takes the stop image's place: a sleeper whose
    // start-up the first sample counted would carry it. A new sampling
    // window (the timers are stopped) leaves no row the heaviest.
    ctrl->beginSamplingForShow();
    ASSERT_EQ(ctrl->cpuBurstAppAtIndex(), kNoCpuBurstApp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        statuses.set(editor, c.status);
        // The cases share one row, so each sets the manual state either way; a stop left from the
        // case before would otherwise change the image.
        if (c.manuallyStopped)
            ctrl->stopTheseApps({editor});
        else
            ctrl->playTheseApps({editor});
        // Looked up again in each case, as the row may have moved after a stop or a resume.
        const int row = rowOf(editor);
        ASSERT_GE(row, 0);
        const QModelIndex index = ctrl->tableModel()->index(row, column);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QString image = icon.isNull()                            ? QString()
                              : icon.pixmap(16, 16).toImage() == clock ? QStringLiteral("stopClock")
                              : icon.pixmap(16, 16).toImage() == stop  ? QStringLiteral("stop")
                                                                       : QString();
        EXPECT_EQ(image, QLatin1String(c.image));
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QLatin1String(c.tooltip));
        // The name's tooltip keeps the path first.
        const QString nameTip =
            ctrl->tableModel()->index(row, nameColumn).data(Qt::ToolTipRole).toString();
        const QString path = QStringLiteral("/usr/bin/editor");
        // Tests the first character: an empty text expects the path alone with no trailing line
        // end, any other expects the path, a line end and the rule's text.
        EXPECT_EQ(nameTip, *c.tooltip ? path + u'\n' + QLatin1String(c.tooltip) : path);
    }
    ctrl->playTheseApps({editor});
}

TEST(TrayIconText, TooltipCountsWhatRulesHoldFrozen)
{
    struct Case {
        int frozen, byRules;
        const char *tooltip;
    };
    // A count of zero drops its part, and with both at zero only the name is left. The noun
    // follows the number in each part: 1 and 3 give "1 application" but "rules".
    const Case cases[] = {
        {0, 0, "Marvane"},
        {2, 0, "Marvane: 2 applications frozen"},
        {0, 1, "Marvane: 1 frozen by a rule"},
        {0, 2, "Marvane: 2 frozen by rules"},
        {1, 3, "Marvane: 1 application frozen, 3 frozen by rules"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tooltip);
        EXPECT_EQ(MarvaneTrayIcon::toolTipForFrozenCount(c.frozen, c.byRules),
                  QLatin1String(c.tooltip));
    }
}

TEST_F(RulesShellTest, TrayCountsRowsFrozenByRulesOnce)
{
    // The editor is then held by hand and by its rule, and must count for the rule only. The
    // terminal alone is left for the first count, the editor and the loner make the second, and 1
    // + 2 matches the three rows.
    ctrl->stopTheseApps({editor, terminal});
    statuses.set(editor, {State::FrozenByRule, {}});
    statuses.set(loner, {State::FrozenByRule, {}});
    EXPECT_EQ(MarvaneTrayIcon::frozenApplicationCount(ctrl.get()), 1); // terminal
    EXPECT_EQ(MarvaneTrayIcon::frozenByRulesCount(ctrl.get()), 2);     // editor, loner
    // A breathing application runs for the moment, so it leaves the count although its rule still
    // applies: 2 becomes 1.
    statuses.set(loner, {State::Breathing, {}});
    EXPECT_EQ(MarvaneTrayIcon::frozenByRulesCount(ctrl.get()), 1);
    ctrl->playTheseApps({editor, terminal});
}

TEST_F(RulesShellTest, RulesPageListsEveryRuleWithItsState)
{
    // Made while the book is empty, so the lines checked later can only come from the page
    // following the book.
    RulesPage page;
    EXPECT_EQ(page.rulesList()->topLevelItemCount(), 0);
    // The page is never shown, so isVisible() would be false in any case; isHidden() tells whether
    // the label itself was hidden.
    EXPECT_FALSE(page.rulesEmptyField()->isHidden());
    EXPECT_FALSE(page.changeRuleButton()->isEnabled());

    // Set ahead of the rules, so the fill that follows each change of the book finds these
    // statuses.
    statuses.set(terminal, {State::Skipped, QStringLiteral("in front")});
    statuses.set(editor, {State::FrozenByRule, {}});
    AutomaticRule editorRule = rule(QStringLiteral("org.example.Editor.desktop"), 300);
    editorRule.breatheSeconds = 10;
    editorRule.breatheEveryMinutes = 15;
    RuleBook::shared().setRule(editorRule);
    RuleBook::shared().setRule(rule(QStringLiteral("XTerm"), std::nullopt, 20, true));
    // No application of the fixture has this key, so the line falls back to the key as its name
    // and to "not running" as its state.
    RuleBook::shared().setRule(rule(QStringLiteral("org.example.Gone.desktop"), 45));
    // Filled again on the book's change, without being asked.
    struct Line {
        const char *application, *rule, *state;
    };
    // A delay in whole minutes is written in minutes (300 s as 5 min), a shorter one such as 45 s
    // in seconds.
    const Line lines[] = {
        {"Editor", "freeze after 5 min, run 10 s every 15 min", "frozen by its rule"},
        {"XTerm", "limit to 20 %, only on battery", "not acting: in front"},
        {"org.example.Gone.desktop", "freeze after 45 s", "not running"},
    };
    ASSERT_EQ(page.rulesList()->topLevelItemCount(), 3);
    EXPECT_TRUE(page.rulesEmptyField()->isHidden());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i].application);
        const QTreeWidgetItem *item = page.rulesList()->topLevelItem(i);
        EXPECT_EQ(item->text(0), QLatin1String(lines[i].application));
        EXPECT_EQ(item->text(1), QLatin1String(lines[i].rule));
        EXPECT_EQ(item->text(2), QLatin1String(lines[i].state));
    }

    // The engine's change shows at once.
    statuses.set(terminal, {State::Limited, {}});
    emit RuleEngine::shared().statusChanged();
    EXPECT_EQ(page.rulesList()->topLevelItem(1)->text(2), QStringLiteral("limited by its rule"));

    // Change…: the sheet for the chosen rule, filled from it.
    page.rulesList()->setCurrentItem(page.rulesList()->topLevelItem(1));
    ASSERT_TRUE(page.changeRuleButton()->isEnabled());
    page.changeRuleButton()->click();
    RuleSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->application(), QStringLiteral("XTerm"));
    EXPECT_TRUE(sheet->limitBox()->isChecked());
    EXPECT_TRUE(sheet->onBatteryBox()->isChecked());
    EXPECT_FALSE(sheet->freezeBox()->isChecked());
    sheet->limitPercent()->setValue(15);
    sheet->accept();
    // Only the limit was edited; the battery condition has to come through the sheet unchanged.
    EXPECT_EQ(RuleBook::shared().ruleFor(QStringLiteral("XTerm")),
              rule(QStringLiteral("XTerm"), std::nullopt, 15, true));
    // The chosen line stays chosen across the refill.
    ASSERT_NE(page.rulesList()->currentItem(), nullptr);
    // The current item is asked for again, because an item pointer from before the refill may no
    // longer be valid.
    EXPECT_EQ(page.rulesList()->currentItem()->text(1),
              QStringLiteral("limit to 15 %, only on battery"));

    // Remove.
    page.removeRuleButton()->click();
    EXPECT_EQ(RuleBook::shared().ruleFor(QStringLiteral("XTerm")), std::nullopt);
    ASSERT_EQ(page.rulesList()->topLevelItemCount(), 2);
    EXPECT_FALSE(page.removeRuleButton()->isEnabled());
    for (const QVariant &v : storedRules())
        EXPECT_NE(v.toMap().value(QStringLiteral("application")).toString(),
                  QStringLiteral("XTerm"));
}

TEST_F(RulesShellTest, PreferencesHaveARulesPageReachedByCtrl4)
{
    PreferencesController *p = OrbPreferencesCtrl::openPreferences<PreferencesController>();
    ASSERT_NE(p, nullptr);
    OrbTabToolbarWindow *w = p->preferencesWindow();
    ASSERT_NE(p->rulesPage(), nullptr);
    const auto tabs = w->infoTabs();
    // Guards the access to index 3 below, which counts from zero and so is the fourth tab,
    // matching Ctrl+4.
    ASSERT_GE(tabs.size(), 4);
    EXPECT_EQ(tabs.at(3)->label(), QStringLiteral("Rules"));
    EXPECT_EQ(tabs.at(3)->tabView(), p->rulesPage()->view());
    EXPECT_EQ(tabs.at(3)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_4));
    // The page already exists here, so its single line also shows that it follows the book inside
    // the preferences window.
    RuleBook::shared().setRule(rule(QStringLiteral("XTerm"), 120));
    w->enableTabAtIndex(3);
    // The change of tab need not be finished when the call returns, so the test waits for the
    // page's view to become the central widget.
    EXPECT_TRUE(spinUntil([&] { return w->centralWidget() == p->rulesPage()->view(); }, 2000));
    EXPECT_EQ(p->rulesPage()->rulesList()->topLevelItemCount(), 1);
    // Drops the shared preferences controller, so it does not carry over into a later test.
    OrbPreferencesCtrl::resetForTesting();
}
