// SPDX-License-Identifier: MIT
#include "Preferences/RulesPage.h"

#include "Globals.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "ProcessWindow/RuleRowLook.h"
#include "ProcessWindow/RuleSheet.h"
#include "Rules/AutomaticRules.h"
#include "foundation/Bundle.h"
#include "workspace/Workspace.h"

#include "ui_PreferencesRules.h"

#include <QHeaderView>
#include <QLabel>
#include <QMultiHash>
#include <QPushButton>
#include <QTreeWidget>

namespace {
// Builds the table of automatic rules and keeps it in step with the rule book, the rule engine and
// the listed applications. fill() makes the rows: it joins each stored rule to the running
// instances that share its key, then works out the name and state to show. The key is kept in each
// row's user data, and the buttons and the double click act on that key, not on the visible name.
// The actions leave the rows alone; a change signal from the book or the engine leads back to
// fill().
constexpr int kApplicationColumn = 0, kRuleColumn = 1, kStateColumn = 2;

struct Listed {
    int pid = 0;
    QString name;
};

// The listed applications by rule key: the process window's rows when it
// has them (no new listing), else the workspace's.
QMultiHash<QString, Listed> listedByKey()
{
    // A multi-hash, because several instances of one application share a rule key and each must be
    // kept for statusOf().
    QMultiHash<QString, Listed> out;
    auto add = [&out](const QVariantMap &app) {
        const QString key = RuleRowLook::ruleKey(app);
        if (!key.isEmpty())
            out.insert(key, Listed{app.value(NSApplicationProcessIdentifier).toInt(),
                                   app.value(NSApplicationName).toString()});
    };
    // The workspace is asked only when there is no window controller. A controller without rows
    // gives an empty result, and each rule then reads "not running".
    if (processWindowCtrl) {
        for (const ProcessRow &row : processWindowCtrl->visibleProcessArray())
            add(row.application());
    } else if (Workspace *w = ws ? ws : Workspace::sharedWorkspace()) {
        for (const QVariantMap &app : w->launchedApplications())
            add(app);
    }
    return out;
}

// Of several running instances, the one its rule is doing something to.
RuleStatus statusOf(const QList<Listed> &instances)
{
    RuleStatus shown;
    // The first status that has a rule is remembered, but a frozen or skipped instance ends the
    // search. With NoRule, some other state and FrozenByRule in that order, the third is returned.
    for (const Listed &l : instances) {
        const RuleStatus s = RuleRowLook::statusFor(l.pid);
        if (s.state != RuleStatus::State::NoRule && shown.state == RuleStatus::State::NoRule)
            shown = s;
        if (s.state == RuleStatus::State::FrozenByRule || s.state == RuleStatus::State::Skipped)
            return s;
    }
    return shown;
}
} // namespace

RulesPage::RulesPage(QObject *parent) : QObject(parent)
{
    // Made without a parent, so the page owns the view until a window takes it over.
    view_ = new QWidget;
    ui_ = std::make_unique<Ui::PreferencesRules>();
    ui_->setupUi(view_);
    rulesList_ = ui_->rulesList;
    rulesEmptyField_ = ui_->rulesEmptyField;
    changeRuleButton_ = ui_->changeRuleButton;
    removeRuleButton_ = ui_->removeRuleButton;
    rulesList_->header()->setSectionResizeMode(kApplicationColumn, QHeaderView::Stretch);
    rulesList_->header()->setSectionResizeMode(kRuleColumn, QHeaderView::ResizeToContents);
    rulesList_->header()->setSectionResizeMode(kStateColumn, QHeaderView::ResizeToContents);
    // A stretched last section would override the resize mode set for the state column and take
    // the spare width from the application column.
    rulesList_->header()->setStretchLastSection(false);
    connect(rulesList_, &QTreeWidget::itemSelectionChanged, this, [this] { enableButtons(); });
    connect(rulesList_, &QTreeWidget::itemDoubleClicked, this, [this] { changeRuleAct(); });
    connect(changeRuleButton_, &QPushButton::clicked, this, [this] { changeRuleAct(); });
    connect(removeRuleButton_, &QPushButton::clicked, this, [this] { removeRuleAct(); });
    // The book and the engine are shared objects; passing this as the context ends both
    // connections when the page is destroyed.
    connect(&RuleBook::shared(), &RuleBook::changed, this, [this] { fill(); });
    connect(&RuleEngine::shared(), &RuleEngine::statusChanged, this, [this] { fill(); });
    fill();
}

// view_ is a QPointer and turns null once a parent has deleted the view, so it is not deleted
// twice.
RulesPage::~RulesPage()
{
    // The page's view belongs to the window once shown there; alone, it is ours.
    if (view_ && !view_->parent())
        delete view_;
}

QString RulesPage::chosenApplication() const
{
    // A row can stay current after it has been deselected, so both are checked.
    const QTreeWidgetItem *item = rulesList_->currentItem();
    return item && item->isSelected() ? item->data(kApplicationColumn, Qt::UserRole).toString()
                                      : QString();
}

void RulesPage::fill()
{
    // Read before clear(), which deletes the items the key comes from.
    const QString chosen = chosenApplication();
    const QMultiHash<QString, Listed> listed = listedByKey();
    rulesList_->clear();
    for (const AutomaticRule &rule : RuleBook::shared().rules()) {
        const QList<Listed> instances = listed.values(rule.application);
        auto *item = new QTreeWidgetItem(rulesList_);
        // The name the window lists it by where it runs, the key otherwise
        // (and as the tooltip, which tells two rules for one name apart).
        const QString shown = instances.isEmpty() || instances.first().name.isEmpty()
                                  ? rule.application
                                  : instances.first().name;
        item->setText(kApplicationColumn, shown);
        item->setToolTip(kApplicationColumn, rule.application);
        item->setData(kApplicationColumn, Qt::UserRole, rule.application);
        item->setText(kRuleColumn, RuleRowLook::describe(rule));
        QString state = NSLocalizedString(QStringLiteral("not running"));
        if (!instances.isEmpty()) {
            // An empty state text means there is nothing to report about the rule, so the row just
            // says "running".
            state = RuleRowLook::stateText(statusOf(instances));
            if (state.isEmpty())
                state = NSLocalizedString(QStringLiteral("running"));
        }
        item->setText(kStateColumn, state);
        // Matched by key, since the shown name may change between fills. If the chosen rule is
        // gone, no row matches and the buttons end up disabled.
        if (rule.application == chosen) {
            rulesList_->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    rulesEmptyField_->setVisible(rulesList_->topLevelItemCount() == 0);
    enableButtons();
}

void RulesPage::enableButtons()
{
    const bool chosen = !chosenApplication().isEmpty();
    changeRuleButton_->setEnabled(chosen);
    removeRuleButton_->setEnabled(chosen);
}

void RulesPage::changeRuleAct()
{
    // A double click gets here without passing through the button, so the enabled state alone is
    // no guard.
    const QString application = chosenApplication();
    if (application.isEmpty())
        return;
    // Not null here: a non-empty key can only have come from a current item.
    const QTreeWidgetItem *item = rulesList_->currentItem();
    RuleSheet::ask(application, item->text(kApplicationColumn), RuleSheet::Ask::Edit,
                   view_->window());
}

void RulesPage::removeRuleAct()
{
    const QString application = chosenApplication();
    if (!application.isEmpty())
        RuleBook::shared().clearRule(application);
}
