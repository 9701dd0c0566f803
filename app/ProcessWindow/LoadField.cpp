// SPDX-License-Identifier: MIT
#include "ProcessWindow/LoadField.h"

#include <QLabel>

#include <cmath>

// Measures the polished label with its widest text, restores the old text and fixes that size.
void LoadField::keepOneSize(QLabel *field)
{
    if (!field)
        return;
    field->ensurePolished();
    const QString shown = field->text();
    field->setText(QStringLiteral("100%"));
    const QSize widest = field->sizeHint().expandedTo(field->minimumSize());
    field->setText(shown);
    field->setFixedSize(widest);
}

void LoadField::show(QLabel *field, double load)
{
    // Cut, not rounded: 0.999 gives 99%, and 100% needs a full load.
    if (field)
        field->setText(QStringLiteral("%1%").arg(int(std::trunc(load * 100.0))));
}
