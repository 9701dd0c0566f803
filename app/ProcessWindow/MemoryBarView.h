// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

#include <memory>

class OrbNamedImage;

// The machine's memory bar below the process list: a clear track, a blue bar
// for the used share and, over it, a red bar for the second share. Both
// shares are percentages. A setter asks for a repaint when the new share
// changes what the bar draws, and only then: the memory tick sets both shares
// every time, and nothing else would ever redraw the bar while the window
// stays up.
class MemoryBarView : public QWidget
{
    Q_OBJECT
public:
    explicit MemoryBarView(QWidget *parent = nullptr);
    ~MemoryBarView() override;

    void setUsedMemory(float usedMemory);
    float usedMemory() const { return usedMemory_; }
    void setSwappedMemory(float swappedMemory);
    float swappedMemory() const { return swappedMemory_; }

    // One picture to draw, in drawing order.
    struct Piece {
        enum Image { Background, UsedMemoryBar, SwapMemoryBar };
        Image image;
        QRectF rect;
        friend bool operator==(const Piece &, const Piece &) = default;
    };
    // What a bar of `width` x `height` points draws for the two shares; kept
    // apart from painting so the geometry can be checked on its own.
    static QList<Piece> drawingPlan(float usedMemory, float swappedMemory, float width,
                                    float height);

    // The three stretchable pictures, in the order of Piece::Image.
    OrbNamedImage *image(Piece::Image which) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setShares(float usedMemory, float swappedMemory);

    float usedMemory_ = 0;
    float swappedMemory_ = 0;
    std::unique_ptr<OrbNamedImage> background;
    std::unique_ptr<OrbNamedImage> usedMemoryBar;
    std::unique_ptr<OrbNamedImage> swapMemoryBar;
};
