// SPDX-License-Identifier: MIT
#include "ProcessWindow/RuleSheet.h"

#include "foundation/Bundle.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// What a new rule starts from.
constexpr int kDefaultFreezeMinutes = 5;
// These defaults must lie within the ranges the constructor gives the fields, since a spin box
// forces any value into its range.
constexpr int kDefaultLimitPercent = 20;
constexpr int kDefaultBreatheSeconds = 10;
constexpr int kDefaultBreatheEveryMinutes = 15;

// The range is set here, before fill puts a value in; the object name lets the field be found with
// findChild.
QSpinBox *spin(const char *name, int least, int most, const QString &suffix, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(least, most);
    s->setSuffix(suffix);
    return s;
}

QCheckBox *box(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QCheckBox(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

// Builds the controls, connects them and only then loads the stored rule, because fill writes to
// every one of the fields.
RuleSheet::RuleSheet(const QString &application, const QString &shownName, Ask ask, QWidget *parent)
    : QDialog(parent), application_(application)
{
    setObjectName(QStringLiteral("RuleSheet"));
    setWindowTitle(NSLocalizedString(QStringLiteral("Rule for %1")).arg(shownName));

    auto *column = new QVBoxLayout(this);
    auto *intro = new QLabel(
        NSLocalizedString(QStringLiteral("While %1 is in the background:")).arg(shownName), this);
    // Names come from outside: never markup.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto *grid = new QGridLayout;
    freezeBox_ = box("freezeBox", NSLocalizedString(QStringLiteral("&Freeze after")), this);
    // The upper end is 10080 minutes, one week.
    freezeMinutes_ =
        spin("freezeMinutes", 1, 7 * 24 * 60, NSLocalizedString(QStringLiteral(" min")), this);
    limitBox_ = box("limitBox", NSLocalizedString(QStringLiteral("&Limit to")), this);
    limitPercent_ =
        spin("limitPercent", 1, 99, NSLocalizedString(QStringLiteral(" % of one core")), this);
    breatheBox_ =
        box("breatheBox", NSLocalizedString(QStringLiteral("Let it &breathe: run")), this);
    breatheSeconds_ =
        spin("breatheSeconds", 1, 3600, NSLocalizedString(QStringLiteral(" s")), this);
    breatheEveryMinutes_ =
        spin("breatheEveryMinutes", 1, 24 * 60, NSLocalizedString(QStringLiteral(" min")), this);
    breatheEveryMinutes_->setPrefix(NSLocalizedString(QStringLiteral("every ")));
    onBatteryBox_ =
        box("onBatteryBox", NSLocalizedString(QStringLiteral("Only on b&attery")), this);
    grid->addWidget(freezeBox_, 0, 0);
    grid->addWidget(freezeMinutes_, 0, 1);
    grid->addWidget(breatheBox_, 1, 0);
    grid->addWidget(breatheSeconds_, 1, 1);
    grid->addWidget(breatheEveryMinutes_, 1, 2);
    grid->addWidget(limitBox_, 2, 0);
    grid->addWidget(limitPercent_, 2, 1, 1, 2);
    grid->addWidget(onBatteryBox_, 3, 0, 1, 3);
    column->addLayout(grid);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // accept is virtual, so OK reaches RuleSheet::accept and stores the rule, while Cancel goes to
    // reject and bypasses the rule book.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // The battery box is left out because no other control depends on it.
    for (QCheckBox *b : {freezeBox_, limitBox_, breatheBox_})
        connect(b, &QCheckBox::toggled, this, [this] { enableFields(); });
    fill(RuleBook::shared().ruleFor(application), ask);
}

RuleSheet *RuleSheet::ask(const QString &application, const QString &shownName, Ask ask,
                          QWidget *parent)
{
    auto *sheet = new RuleSheet(application, shownName, ask, parent);
    // The sheet deletes itself on closing, so the returned pointer is good only until then.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Returns without waiting for an answer; the result is handled in accept.
    sheet->open();
    // Opened for one part, its number is what the user types next.
    QSpinBox *first = ask == Ask::Limit ? sheet->limitPercent_ : sheet->freezeMinutes_;
    first->setFocus();
    first->selectAll();
    return sheet;
}

// Loads the stored rule into the controls, with a default for each number that is missing. The
// defaults fill the fields even where the box stays unticked, so ticking it later offers a
// sensible number.
void RuleSheet::fill(const std::optional<AutomaticRule> &stored, Ask ask)
{
    const AutomaticRule r = stored.value_or(AutomaticRule{});
    storedFreezeSeconds_ = r.freezeAfterSeconds;
    // Rounds up to whole minutes: 90 seconds show as 2, 60 as 1. A delay of 30 seconds shows as 1
    // and not as 0, which the field does not allow.
    shownFreezeMinutes_ =
        r.freezeAfterSeconds ? (*r.freezeAfterSeconds + 59) / 60 : kDefaultFreezeMinutes;
    freezeMinutes_->setValue(shownFreezeMinutes_);
    limitPercent_->setValue(r.limitPercent.value_or(kDefaultLimitPercent));
    breatheSeconds_->setValue(r.breatheSeconds.value_or(kDefaultBreatheSeconds));
    breatheEveryMinutes_->setValue(r.breatheEveryMinutes.value_or(kDefaultBreatheEveryMinutes));
    // The part the sheet was opened for is ticked on top of what the rule already has; Edit adds
    // no tick.
    freezeBox_->setChecked(r.freezeAfterSeconds.has_value() || ask == Ask::Freeze);
    limitBox_->setChecked(r.limitPercent.has_value() || ask == Ask::Limit);
    breatheBox_->setChecked(r.breatheSeconds.has_value());
    onBatteryBox_->setChecked(r.onBatteryOnly);
    // Needed besides the toggled connections, which stay silent when setChecked changes nothing.
    enableFields();
}

void RuleSheet::enableFields()
{
    freezeMinutes_->setEnabled(freezeBox_->isChecked());
    limitPercent_->setEnabled(limitBox_->isChecked());
    // Breathing lets a frozen application run: it means nothing without
    // the freeze.
    breatheBox_->setEnabled(freezeBox_->isChecked());
    // A disabled box keeps its tick, so the freeze box is tested as well. Ticking freeze again
    // brings the breathing fields back as they were.
    const bool breathe = freezeBox_->isChecked() && breatheBox_->isChecked();
    breatheSeconds_->setEnabled(breathe);
    breatheEveryMinutes_->setEnabled(breathe);
}

AutomaticRule RuleSheet::rule() const
{
    AutomaticRule r;
    r.application = application_;
    if (freezeBox_->isChecked()) {
        const int shown = freezeMinutes_->value();
        // With 90 seconds stored and 2 minutes shown, leaving the 2 returns 90, while changing it
        // to 3 returns 180. Only the final number is compared, so going to 3 and back to 2 also
        // returns 90.
        r.freezeAfterSeconds = storedFreezeSeconds_ && shown == shownFreezeMinutes_
                                   ? *storedFreezeSeconds_
                                   : shown * 60;
        // Inside the freeze branch, so a breathing tick left over under an unticked freeze box is
        // not put into the rule.
        if (breatheBox_->isChecked()) {
            r.breatheSeconds = breatheSeconds_->value();
            r.breatheEveryMinutes = breatheEveryMinutes_->value();
        }
    }
    if (limitBox_->isChecked())
        r.limitPercent = limitPercent_->value();
    // Taken over whether or not freezing or limiting is chosen.
    r.onBatteryOnly = onBatteryBox_->isChecked();
    return r;
}

void RuleSheet::accept()
{
    // A number typed but not yet committed with Return counts.
    for (QSpinBox *s : findChildren<QSpinBox *>())
        s->interpretText();
    // Comes after the typed text is interpreted, since rule reads the spin boxes' values, and
    // before QDialog::accept closes the sheet.
    RuleBook::shared().setRule(rule());
    QDialog::accept();
}
