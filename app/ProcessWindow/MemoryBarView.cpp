// SPDX-License-Identifier: MIT
#include "ProcessWindow/MemoryBarView.h"

#include "OrbCode/OrbNamedImage.h"

#include <QPaintEvent>
#include <QPainter>

MemoryBarView::MemoryBarView(QWidget *parent)
    : QWidget(parent), background(std::make_unique<OrbNamedImage>(QStringLiteral("clearSmallBar"))),
      usedMemoryBar(std::make_unique<OrbNamedImage>(QStringLiteral("blueSmallBar"))),
      swapMemoryBar(std::make_unique<OrbNamedImage>(QStringLiteral("redSmallBar")))
{
}

MemoryBarView::~MemoryBarView() = default;

void MemoryBarView::setUsedMemory(float usedMemory)
{
    setShares(usedMemory, swappedMemory_);
}

void MemoryBarView::setSwappedMemory(float swappedMemory)
{
    setShares(usedMemory_, swappedMemory);
}

void MemoryBarView::setShares(float usedMemory, float swappedMemory)
{
    const float w = float(width()), h = float(height());
    const bool changesPicture = drawingPlan(usedMemory_, swappedMemory_, w, h) !=
                                drawingPlan(usedMemory, swappedMemory, w, h);
    usedMemory_ = usedMemory;
    swappedMemory_ = swappedMemory;
    if (changesPicture)
        update();
}

QList<MemoryBarView::Piece> MemoryBarView::drawingPlan(float usedMemory, float swappedMemory,
                                                       float width, float height)
{
    QList<Piece> plan;
    plan.append({Piece::Background, QRectF(0, 0, width, height)});
    // The blue bar is drawn whatever its share, also at 0 (nothing to see);
    // above 100 % it runs past the view and is clipped there.
    const float usedWidth = usedMemory / 100.0f * width;
    plan.append({Piece::UsedMemoryBar, QRectF(0, 0, usedWidth, height)});
    // A second share of 1 % or less is left out altogether.
    if (swappedMemory > 1.0f) {
        const float swapWidth = swappedMemory / 100.0f * width;
        plan.append({Piece::SwapMemoryBar, QRectF(0, 0, swapWidth, height)});
    }
    return plan;
}

OrbNamedImage *MemoryBarView::image(Piece::Image which) const
{
    switch (which) {
    case Piece::Background:
        return background.get();
    case Piece::UsedMemoryBar:
        return usedMemoryBar.get();
    case Piece::SwapMemoryBar:
        return swapMemoryBar.get();
    }
    return nullptr;
}

void MemoryBarView::paintEvent(QPaintEvent *)
{
    // The bar spans the whole view, whatever part of it is being repainted:
    // a partial repaint must not draw a shorter bar into that part.
    QPainter painter(this);
    for (const Piece &piece :
         drawingPlan(usedMemory_, swappedMemory_, float(width()), float(height())))
        if (OrbNamedImage *img = image(piece.image))
            img->drawInRect(painter, piece.rect);
}
