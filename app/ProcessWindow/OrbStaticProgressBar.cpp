// SPDX-License-Identifier: MIT
#include "ProcessWindow/OrbStaticProgressBar.h"

#include "OrbCode/OrbNamedImage.h"

#include <QPaintEvent>
#include <QPainter>

OrbStaticProgressBar::OrbStaticProgressBar(QWidget *parent) : QWidget(parent) {}

OrbStaticProgressBar::~OrbStaticProgressBar() = default;

void OrbStaticProgressBar::awakeFromNib()
{
    if (clearBar)
        return;
    clearBar = std::make_unique<OrbNamedImage>(QStringLiteral("clearSmallBar"));
    blueBar = std::make_unique<OrbNamedImage>(QStringLiteral("blueSmallBar"));
    redBar = std::make_unique<OrbNamedImage>(QStringLiteral("redSmallBar"));
}

void OrbStaticProgressBar::setMinValue(double minValue)
{
    minValue_ = minValue;
    update();
}

void OrbStaticProgressBar::setMaxValue(double maxValue)
{
    maxValue_ = maxValue;
    update();
}

void OrbStaticProgressBar::setDoubleValue(double doubleValue)
{
    value = doubleValue;
    indicatorValue_ = doubleValue;
    update();
}

void OrbStaticProgressBar::setOtherDoubleValue(double otherValue_)
{
    otherValue = otherValue_;
}

float OrbStaticProgressBar::barlengthWithValue(float value_, float barlength) const
{
    // The minimum is not subtracted from the value: with the usual minimum
    // of 0 this is the value's share of the range.
    const float range = float(maxValue_) - float(minValue_);
    // An empty or reversed range has no bar (rather than an infinite one).
    if (!(range > 0.0f))
        return 0.0f;
    return value_ * barlength / range;
}

QList<OrbStaticProgressBar::Piece> OrbStaticProgressBar::drawingPlan(float width) const
{
    QList<Piece> plan;
    const float v = float(value);
    const float L = width;
    plan.append({Piece::ClearBar, QRectF(0, 0, L, barHeight)});
    const float blue = barlengthWithValue(v, L);
    const float red = barlengthWithValue(float(otherValue), L);
    const Piece bluePiece{Piece::BlueBar, QRectF(0, 0, blue, barHeight)};
    const Piece redPiece{Piece::RedBar, QRectF(0, 0, red, barHeight)};
    // The shorter bar goes last so that it stays visible on the longer one.
    const bool redDrawn = red > 2.0f;
    if (blue > red) {
        plan.append(bluePiece);
        if (redDrawn)
            plan.append(redPiece);
    } else {
        if (redDrawn)
            plan.append(redPiece);
        plan.append(bluePiece);
    }
    return plan;
}

OrbNamedImage *OrbStaticProgressBar::image(Piece::Image which) const
{
    switch (which) {
    case Piece::ClearBar:
        return clearBar.get();
    case Piece::BlueBar:
        return blueBar.get();
    case Piece::RedBar:
        return redBar.get();
    }
    return nullptr;
}

void OrbStaticProgressBar::drawBlueBar(QPainter &painter, double length)
{
    if (blueBar)
        blueBar->drawInRect(painter, QRectF(0, 0, length, barHeight));
}

void OrbStaticProgressBar::drawRedBar(QPainter &painter, double length)
{
    if (length <= 2.0 || !redBar)
        return;
    redBar->drawInRect(painter, QRectF(0, 0, length, barHeight));
}

void OrbStaticProgressBar::paintEvent(QPaintEvent *)
{
    if (!clearBar)
        return;
    QPainter painter(this);
    for (const Piece &piece : drawingPlan(float(width()))) {
        switch (piece.image) {
        case Piece::ClearBar:
            clearBar->drawInRect(painter, piece.rect);
            break;
        case Piece::BlueBar:
            drawBlueBar(painter, piece.rect.width());
            break;
        case Piece::RedBar:
            drawRedBar(painter, piece.rect.width());
            break;
        }
    }
}
