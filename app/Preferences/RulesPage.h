// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
namespace Ui {
class PreferencesRules;
}

// The Rules page of the preferences: one line per stored rule with the
// application, the rule in words and its state (the engine's status for a
// listed application, "not running" for the others). Change… opens the
// rule sheet for the chosen line, Remove clears its rule. The list follows
// the rule book and the engine as they change.
class RulesPage : public QObject
{
    Q_OBJECT
public:
    explicit RulesPage(QObject *parent = nullptr);
    ~RulesPage() override;

    QWidget *view() const { return view_; }
    QTreeWidget *rulesList() const { return rulesList_; }
    QLabel *rulesEmptyField() const { return rulesEmptyField_; }
    QPushButton *changeRuleButton() const { return changeRuleButton_; }
    QPushButton *removeRuleButton() const { return removeRuleButton_; }

    // Refills the list from the rule book, keeping the chosen rule chosen.
    void fill();
    void changeRuleAct();
    void removeRuleAct();

private:
    QString chosenApplication() const;
    void enableButtons();

    std::unique_ptr<Ui::PreferencesRules> ui_;
    QPointer<QWidget> view_;
    QTreeWidget *rulesList_ = nullptr;
    QLabel *rulesEmptyField_ = nullptr;
    QPushButton *changeRuleButton_ = nullptr;
    QPushButton *removeRuleButton_ = nullptr;
};
