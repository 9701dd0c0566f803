// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

#include <memory>

class OrbNamedImage;
class QPainter;

// A progress bar without animation that shows two values at once, a blue one
// and a red one, over a clear track. The range is minValue..maxValue (doubles,
// max greater than min). The pictures come in awakeFromNib(), which the owner
// calls right after setupUi(); a bar made in code without it draws nothing.
class OrbStaticProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit OrbStaticProgressBar(QWidget *parent = nullptr);
    ~OrbStaticProgressBar() override;

    // Loads the three pictures unless they are already loaded.
    void awakeFromNib();
    bool hasImages() const { return clearBar != nullptr; }

    double minValue() const { return minValue_; }
    void setMinValue(double minValue);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double maxValue);

    // The blue value: stored for drawing and given to the indicator (which
    // repaints).
    void setDoubleValue(double doubleValue);
    double doubleValue() const { return indicatorValue_; }
    // The red value: stored only; it shows at the next repaint.
    void setOtherDoubleValue(double otherValue);
    double otherDoubleValue() const { return otherValue; }

    // value's share of the range, times `barlength`.
    float barlengthWithValue(float value, float barlength) const;

    // Draw the blue / red picture `length` points long at the bar's place,
    // barHeight high. A red bar of 2 points or less is not drawn at all; a
    // bar without its pictures draws nothing.
    void drawBlueBar(QPainter &painter, double length);
    void drawRedBar(QPainter &painter, double length);

    // The height of every bar picture, whatever the view's height.
    static constexpr float barHeight = 10.0f;

    struct Piece {
        enum Image { ClearBar, BlueBar, RedBar };
        Image image;
        QRectF rect;
    };
    // What a bar of `width` points draws for the two values, in drawing
    // order: the track, then the longer bar, then the shorter one on top (blue
    // on top when equal); a red bar of 2 points or less is left out.
    QList<Piece> drawingPlan(float width) const;

    OrbNamedImage *image(Piece::Image which) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<OrbNamedImage> clearBar;
    std::unique_ptr<OrbNamedImage> blueBar;
    std::unique_ptr<OrbNamedImage> redBar;
    double value = 0;
    double otherValue = 0;
    double minValue_ = 0;
    double maxValue_ = 100;
    double indicatorValue_ = 0;
};
