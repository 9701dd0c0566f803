// SPDX-License-Identifier: MIT
#pragma once

#include "Rules/AutomaticRules.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QSpinBox;

// The small sheet that asks for an application's rule: freeze after N
// minutes in the background, limit to P % of one core, let a frozen
// application run S seconds every M minutes, only on battery. It opens
// filled with the stored rule (or the defaults), and OK stores what it
// shows in the rule book; with neither freezing nor limiting chosen that
// clears the rule. Cancel stores nothing.
class RuleSheet : public QDialog
{
    Q_OBJECT
public:
    // Which part the sheet was opened for: that box is ticked and focused.
    enum class Ask { Freeze, Limit, Edit };

    RuleSheet(const QString &application, const QString &shownName, Ask ask,
              QWidget *parent = nullptr);

    // Opens the sheet window-modal over `parent` (not blocking) and deletes
    // it once answered.
    static RuleSheet *ask(const QString &application, const QString &shownName, Ask ask,
                          QWidget *parent);

    // The rule as the controls say now.
    AutomaticRule rule() const;
    const QString &application() const { return application_; }

    QCheckBox *freezeBox() const { return freezeBox_; }
    QSpinBox *freezeMinutes() const { return freezeMinutes_; }
    QCheckBox *limitBox() const { return limitBox_; }
    QSpinBox *limitPercent() const { return limitPercent_; }
    QCheckBox *breatheBox() const { return breatheBox_; }
    QSpinBox *breatheSeconds() const { return breatheSeconds_; }
    QSpinBox *breatheEveryMinutes() const { return breatheEveryMinutes_; }
    QCheckBox *onBatteryBox() const { return onBatteryBox_; }

    void accept() override;

private:
    void fill(const std::optional<AutomaticRule> &stored, Ask ask);
    void enableFields();

    QString application_;
    // A stored delay that is not whole minutes (set from the command line
    // in seconds) is kept as long as the minutes field is left alone.
    std::optional<int> storedFreezeSeconds_;
    int shownFreezeMinutes_ = 0;
    QCheckBox *freezeBox_ = nullptr;
    QSpinBox *freezeMinutes_ = nullptr;
    QCheckBox *limitBox_ = nullptr;
    QSpinBox *limitPercent_ = nullptr;
    QCheckBox *breatheBox_ = nullptr;
    QSpinBox *breatheSeconds_ = nullptr;
    QSpinBox *breatheEveryMinutes_ = nullptr;
    QCheckBox *onBatteryBox_ = nullptr;
};
