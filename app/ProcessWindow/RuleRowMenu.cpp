// SPDX-License-Identifier: MIT
#include "ProcessWindow/RuleRowMenu.h"

#include "ProcessWindow/RuleRowLook.h"
#include "ProcessWindow/RuleSheet.h"
#include "Rules/AutomaticRules.h"
#include "foundation/Bundle.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTableView>

// Builds the context menu that shows and changes the automatic rule of a row's application, and
// hooks such menus to a table. make looks up the rule once, so the ticks show how things stood
// when the menu was built. The freeze and limit items pass the key and name on to RuleSheet, while
// the last item goes straight to the rule book. attach shows whatever menu its callback returns
// and has it deleted on closing, so the callback must supply a new one for each click.
QMenu *RuleRowMenu::make(const QVariantMap &application, QWidget *sheetParent)
{
    const QString key = RuleRowLook::ruleKey(application);
    const QString name = application.value(NSApplicationName).toString();
    const std::optional<AutomaticRule> rule =
        key.isEmpty() ? std::nullopt : RuleBook::shared().ruleFor(key);

    auto *menu = new QMenu(sheetParent);
    menu->setObjectName(QStringLiteral("ruleRowMenu"));
    // QMenu does not show its actions' tooltips by default, and the reason for disabled items is
    // given in one.
    menu->setToolTipsVisible(true);
    QPointer<QWidget> parent(sheetParent);
    auto item = [&](const char *objectName, const QString &text, bool checked) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(objectName));
        a->setCheckable(true);
        a->setChecked(checked);
        a->setEnabled(!key.isEmpty());
        if (key.isEmpty())
            a->setToolTip(NSLocalizedString(QStringLiteral(
                "This application has no desktop entry and no window class to keep a rule "
                "under.")));
        return a;
    };
    // A rule can both freeze and limit, so this item and the next may be ticked together; the last
    // is ticked only when there is no rule at all.
    QAction *freeze = item("freezeRuleAction",
                           NSLocalizedString(QStringLiteral("Freeze when in the background…")),
                           rule && rule->freezeAfterSeconds);
    QAction *limit =
        item("limitRuleAction", NSLocalizedString(QStringLiteral("Limit while in the background…")),
             rule && rule->limitPercent);
    QAction *none = item("noRuleAction", NSLocalizedString(QStringLiteral("No rule")), !rule);
    // Captures by value, because the click comes after make has returned and its locals are gone.
    QObject::connect(freeze, &QAction::triggered, menu, [key, name, parent] {
        RuleSheet::ask(key, name, RuleSheet::Ask::Freeze, parent);
    });
    QObject::connect(limit, &QAction::triggered, menu, [key, name, parent] {
        RuleSheet::ask(key, name, RuleSheet::Ask::Limit, parent);
    });
    QObject::connect(none, &QAction::triggered, menu, [key] { RuleBook::shared().clearRule(key); });
    return menu;
}

void RuleRowMenu::attach(QTableView *table, std::function<QMenu *(int line)> menuForLine)
{
    // The table emits customContextMenuRequested only under this policy.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table,
                     [table, menuForLine = std::move(menuForLine)](const QPoint &at) {
                         // rowAt gives -1 below the last line, so the callback must accept that
                         // and can return null to show nothing.
                         QMenu *menu = menuForLine(table->rowAt(at.y()));
                         if (!menu)
                             return;
                         // popup returns at once, so the menu cannot be deleted here and has to
                         // free itself.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(table->viewport()->mapToGlobal(at));
                     });
}
