// SPDX-License-Identifier: MIT
#include "Core/AppController.h"

#include "foundation/UserDefaults.h"

#include <QVariant>

#include <cmath>

// Keeps the timer periods and slider steps in globals and moves them between memory and the
// defaults store. Loading reads all six through two helpers, which substitute a default for an
// absent key or, for steps, an unusable number, and then raises a flag. ensureLoaded reads the
// store only while that flag is down, whereas awakeFromNib reloads regardless. Saving writes back
// just the three periods.
float p_UpdatePeriod = 0.0f;
float p_UpdateCpuVectorPeriod = 0.0f;
float p_UpdateMemoryPeriod = 0.0f;
float displaySliderCoefficient = 0.0f;
float cpuSliderCoefficient = 0.0f;
float memorySliderCoefficient = 0.0f;

const QString key_DisplayValue = QStringLiteral("key_DisplayValue");
const QString key_CpuValue = QStringLiteral("key_CpuValue");
const QString key_MemoryValue = QStringLiteral("key_MemoryValue");
const QString key_DisplayValue_Coef = QStringLiteral("key_DisplayValue_Coef");
const QString key_CpuValue_Coef = QStringLiteral("key_CpuValue_Coef");
const QString key_MemoryValue_Coef = QStringLiteral("key_MemoryValue_Coef");

namespace {
bool loaded = false;

// The defaults live here rather than in the store's registration: an absent
// key simply means "never changed by this user".
float storedFloat(const UserDefaults &store, const QString &key, float fallback)
{
    const QVariant value = store.objectForKey(key);
    if (!value.isValid() || value.isNull())
        return fallback;
    return value.toFloat();
}

// A slider's step divides its period: a step of 0, a negative one or one
// that is not a number (a hand-edited file) would give it no usable ticks.
float storedStep(const UserDefaults &store, const QString &key, float fallback)
{
    const float step = storedFloat(store, key, fallback);
    // The finite test is needed beside the sign test because infinity is also greater than 0. A
    // stored processor step of 0 yields the default 0.1, while 0.25 is kept.
    return std::isfinite(step) && step > 0.0f ? step : fallback;
}
} // namespace

AppController::AppController(QObject *parent) : QObject(parent) {}

void AppController::awakeFromNib()
{
    loadPreferences();
}

void AppController::loadPreferences()
{
    const UserDefaults &store = UserDefaults::standardUserDefaults();
    p_UpdatePeriod = storedFloat(store, key_DisplayValue, float(kDefaultUpdatePeriod));
    p_UpdateCpuVectorPeriod =
        storedFloat(store, key_CpuValue, float(kDefaultUpdateCpuVectorPeriod));
    p_UpdateMemoryPeriod = storedFloat(store, key_MemoryValue, float(kDefaultUpdateMemoryPeriod));
    displaySliderCoefficient =
        storedStep(store, key_DisplayValue_Coef, float(kDefaultDisplaySliderCoefficient));
    cpuSliderCoefficient =
        storedStep(store, key_CpuValue_Coef, float(kDefaultCpuSliderCoefficient));
    memorySliderCoefficient =
        storedStep(store, key_MemoryValue_Coef, float(kDefaultMemorySliderCoefficient));
    loaded = true;
}

void AppController::savePreferences()
{
    UserDefaults &store = UserDefaults::standardUserDefaults();
    // Loading must have come first: until then the globals hold 0.0, and those zeros would be
    // stored as the user's periods.
    store.setFloat(p_UpdatePeriod, key_DisplayValue);
    store.setFloat(p_UpdateCpuVectorPeriod, key_CpuValue);
    store.setFloat(p_UpdateMemoryPeriod, key_MemoryValue);
}

void AppController::ensureLoaded()
{
    // A temporary object is enough because the results land in the globals. Skipping a repeat load
    // also keeps periods changed in memory but not yet saved.
    if (!loaded)
        AppController().loadPreferences();
}

bool AppController::preferencesLoaded()
{
    return loaded;
}

void AppController::resetForTesting()
{
    loaded = false;
    p_UpdatePeriod = p_UpdateCpuVectorPeriod = p_UpdateMemoryPeriod = 0.0f;
    displaySliderCoefficient = cpuSliderCoefficient = memorySliderCoefficient = 0.0f;
}
