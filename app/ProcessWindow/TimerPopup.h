// SPDX-License-Identifier: MIT
#pragma once

class OrbMenuWindow;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

// The timer pop-up that the process window's timer button opens: a slider
// and a field for each refresh period, the button that puts the default
// periods back and the box that keeps the window on screen. The shell
// controller owns the window and answers the controls.
struct TimerPopup {
    // The pop-up's window (no parent) and its controls.
    static TimerPopup make();

    // Period := the slider's ticks x `coefficient` (float arithmetic), shown
    // in `field`.
    static void sliderAct(QSlider *slider, QLabel *field, float coefficient, float &period);
    // The slider at the position nearest to `ticks`, without running its
    // action.
    static void setTicks(QSlider *slider, float ticks);

    // Each period from its slider (see sliderAct).
    void displayAct() const;
    void cpuAct() const;
    void memoryAct() const;
    // The sliders at the current periods, then each period from its slider.
    void showPeriods() const;
    // The sliders at the default periods, then each period from its slider.
    void restoreDefaults() const;

    OrbMenuWindow *window = nullptr;
    QSlider *displaySlider = nullptr;
    QSlider *cpuSlider = nullptr;
    QSlider *memorySlider = nullptr;
    QLabel *displayField = nullptr;
    QLabel *cpuField = nullptr;
    QLabel *memoryField = nullptr;
    QCheckBox *dontHideCheckButton = nullptr;
    QPushButton *restoreDefaultsButton = nullptr;
};
