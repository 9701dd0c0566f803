// SPDX-License-Identifier: MIT
#include "ProcessWindow/TimerPopup.h"

#include "Core/AppController.h"
#include "interface/OrbMenuWindow.h"

#include "ui_TimerPopup.h"

#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QString>
#include <QVBoxLayout>

#include <cmath>

// Builds the pop-up for the refresh periods and converts between slider positions and period
// values. A slider holds whole ticks, and a period is its ticks times a coefficient. The periods
// live outside the struct, so the const methods can write them. Setting a slider here never writes
// a period by itself: showPeriods() and restoreDefaults() place the sliders first and then run the
// three act methods, which fill the fields and periods.
TimerPopup TimerPopup::make()
{
    TimerPopup popup;
    popup.window = new OrbMenuWindow;
    // A thin edge, so the pop-up stands out from the window below it.
    auto *content = new QFrame(popup.window);
    content->setFrameShape(QFrame::StyledPanel);
    // Only this struct of pointers is local; the widgets belong to `content`, and so to the
    // window, and live on after the return.
    Ui::TimerPopup ui;
    ui.setupUi(content);
    auto *layout = new QVBoxLayout(popup.window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    popup.window->adjustSize();
    popup.displaySlider = ui.displaySlider;
    popup.cpuSlider = ui.cpuSlider;
    popup.memorySlider = ui.memorySlider;
    popup.displayField = ui.displayField;
    popup.cpuField = ui.cpuField;
    popup.memoryField = ui.memoryField;
    popup.dontHideCheckButton = ui.dontHideCheckButton;
    popup.restoreDefaultsButton = ui.restoreDefaultsButton;
    return popup;
}

void TimerPopup::sliderAct(QSlider *slider, QLabel *field, float coefficient, float &period)
{
    if (!slider)
        return;
    const int n = slider->value();
    const float value = float(n) * coefficient;
    // Six significant digits hide float noise: 3 ticks of 0.2 show as 0.6.
    if (field)
        field->setText(QString::number(double(value), 'g', 6));
    period = value;
}

void TimerPopup::setTicks(QSlider *slider, float ticks)
{
    // The nearest position: a quotient such as 1.2 / 0.2 lands a hair below
    // the whole number in float, and cutting it off would lose a tick.
    if (!slider || !std::isfinite(ticks))
        return;
    // Without the blocker, setValue() would emit valueChanged and run whatever is connected to it.
    const QSignalBlocker quiet(slider);
    slider->setValue(int(std::lround(ticks)));
}

void TimerPopup::displayAct() const
{
    sliderAct(displaySlider, displayField, displaySliderCoefficient, p_UpdatePeriod);
}

void TimerPopup::cpuAct() const
{
    sliderAct(cpuSlider, cpuField, cpuSliderCoefficient, p_UpdateCpuVectorPeriod);
}

void TimerPopup::memoryAct() const
{
    sliderAct(memorySlider, memoryField, memorySliderCoefficient, p_UpdateMemoryPeriod);
}

void TimerPopup::showPeriods() const
{
    // The act calls below write the periods back from the sliders, so an odd period is rounded to
    // a tick: 1.25 with a coefficient of 0.2 gives 6.25 ticks, position 6 and a period of 1.2. A
    // value outside the slider's range is clamped by setValue().
    setTicks(displaySlider, p_UpdatePeriod / displaySliderCoefficient);
    setTicks(cpuSlider, p_UpdateCpuVectorPeriod / cpuSliderCoefficient);
    setTicks(memorySlider, p_UpdateMemoryPeriod / memorySliderCoefficient);
    displayAct();
    cpuAct();
    memoryAct();
}

void TimerPopup::restoreDefaults() const
{
    setTicks(displaySlider, float(kDefaultUpdatePeriod / double(displaySliderCoefficient)));
    setTicks(cpuSlider, float(kDefaultUpdateCpuVectorPeriod / double(cpuSliderCoefficient)));
    setTicks(memorySlider, float(kDefaultUpdateMemoryPeriod) / memorySliderCoefficient);
    displayAct();
    cpuAct();
    memoryAct();
}
