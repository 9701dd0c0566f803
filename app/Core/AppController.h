// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// The refresh periods of the process window's three timers, in seconds, and
// the seconds per step of the sliders that edit them. All six are 0.0 until
// AppController::loadPreferences has run.
extern float p_UpdatePeriod;          // display tick
extern float p_UpdateCpuVectorPeriod; // processor sampling tick
extern float p_UpdateMemoryPeriod;    // memory tick
extern float displaySliderCoefficient;
extern float cpuSliderCoefficient;
extern float memorySliderCoefficient;

// What each of them is when its key is absent. Written in double: the
// timer pop-up's default button divides the two short periods in double,
// everything else takes the float nearest to each.
inline constexpr double kDefaultUpdatePeriod = 1.2;
inline constexpr double kDefaultUpdateCpuVectorPeriod = 0.2;
inline constexpr double kDefaultUpdateMemoryPeriod = 30.0;
inline constexpr double kDefaultDisplaySliderCoefficient = 0.2;
inline constexpr double kDefaultCpuSliderCoefficient = 0.1;
inline constexpr double kDefaultMemorySliderCoefficient = 5.0;

// Their keys in the defaults store; each holds its own name as text.
extern const QString key_DisplayValue;
extern const QString key_CpuValue;
extern const QString key_MemoryValue;
extern const QString key_DisplayValue_Coef;
extern const QString key_CpuValue_Coef;
extern const QString key_MemoryValue_Coef;

// Loads the six values at start-up and saves the periods when the timer
// pop-up closes. It has no state of its own: the values are the globals.
class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(QObject *parent = nullptr);

    // Called once the process window's description has been set up.
    void awakeFromNib();

    // Sets all six globals from the standard defaults store; a key that is
    // absent yields its default, anything stored is taken as a float as is.
    Q_INVOKABLE void loadPreferences();
    // Stores the three periods (never the coefficients); no synchronize.
    Q_INVOKABLE void savePreferences();

    // Runs loadPreferences unless it has run already in this process. The
    // process window calls it before it starts its timers, so the periods
    // are never the zeros they hold before loading, whatever order the
    // window's objects are set up in.
    static void ensureLoaded();
    static bool preferencesLoaded();
    // Back to the state before any loading (tests only).
    static void resetForTesting();
};
