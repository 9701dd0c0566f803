// SPDX-License-Identifier: MIT
// The six refresh values: defaults, stored values, what saving writes.
#include "Core/AppController.h"
#include "foundation/UserDefaults.h"
#include "support/ProcessHelpers.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {
// Each test gets its own preferences file in a scratch directory. The refresh values and key names
// are globals shared by the whole program, so both the defaults object and the controller are
// reset before and after each test; otherwise numbers set by one test would show up in the next.
class AppControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = scratch.path() + QStringLiteral("/Marvane.conf");
        // The shared defaults must point at the scratch file before anything loads, or a test
        // would read and write some other preferences.
        UserDefaults::resetStandardUserDefaults(path);
        AppController::resetForTesting();
    }
    void TearDown() override
    {
        // Without a path the shared defaults let go of the scratch file while the fixture's
        // members still exist.
        UserDefaults::resetStandardUserDefaults();
        AppController::resetForTesting();
    }
    // What another process (or a later start) reads back from the file.
    QVariant onDisk(const QString &key)
    {
        // The value is read through a separate QSettings object, so changes still held in memory
        // have to be written out first.
        UserDefaults::standardUserDefaults().synchronize();
        return QSettings(path, QSettings::IniFormat).value(key);
    }
    ScratchDir scratch;
    QString path;
};

TEST_F(AppControllerTest, FreshAccountGetsTheDefaults)
{
    EXPECT_EQ(p_UpdatePeriod, 0.0f) << "nothing is set before loading";
    AppController().loadPreferences();
    // The comparison is exact and against float literals: 1.2f is not the same number as the
    // double 1.2, so the default has to arrive in single precision.
    EXPECT_EQ(p_UpdatePeriod, 1.2f);
    EXPECT_EQ(p_UpdateCpuVectorPeriod, 0.2f);
    EXPECT_EQ(p_UpdateMemoryPeriod, 30.0f);
    EXPECT_EQ(displaySliderCoefficient, 0.2f);
    EXPECT_EQ(cpuSliderCoefficient, 0.1f);
    EXPECT_EQ(memorySliderCoefficient, 5.0f);
    EXPECT_EQ(key_DisplayValue, "key_DisplayValue");
    EXPECT_EQ(key_MemoryValue_Coef, "key_MemoryValue_Coef");
}

TEST_F(AppControllerTest, StoredValueWinsAndTheOthersKeepTheirDefaults)
{
    // As the file holds it: a number written as text.
    {
        // The inner block matters: QSettings writes its pending values when it is destroyed, which
        // has to happen before the defaults are opened again below.
        QSettings file(path, QSettings::IniFormat);
        file.setValue(key_MemoryValue, QStringLiteral("60"));
        file.setValue(key_CpuValue_Coef, 0.5);
    }
    // The defaults were opened in SetUp, before the file had any content, so they are opened anew
    // to pick up the two stored values.
    UserDefaults::resetStandardUserDefaults(path);
    AppController().loadPreferences();
    EXPECT_EQ(p_UpdateMemoryPeriod, 60.0f);
    EXPECT_EQ(cpuSliderCoefficient, 0.5f);
    EXPECT_EQ(p_UpdatePeriod, 1.2f);
    EXPECT_EQ(p_UpdateCpuVectorPeriod, 0.2f);
    EXPECT_EQ(memorySliderCoefficient, 5.0f);
}

TEST_F(AppControllerTest, StepsThatCannotDivideAPeriodReadAsTheDefaults)
{
    // A hand-edited file: zero, negative and not a number.
    {
        // Each key holds a different kind of unusable step, two as text and one as a number, and
        // each must fall back to its own default.
        QSettings file(path, QSettings::IniFormat);
        file.setValue(key_DisplayValue_Coef, QStringLiteral("0"));
        file.setValue(key_CpuValue_Coef, -0.5);
        file.setValue(key_MemoryValue_Coef, QStringLiteral("nan"));
    }
    UserDefaults::resetStandardUserDefaults(path);
    AppController().loadPreferences();
    EXPECT_EQ(displaySliderCoefficient, 0.2f);
    EXPECT_EQ(cpuSliderCoefficient, 0.1f);
    EXPECT_EQ(memorySliderCoefficient, 5.0f);
}

TEST_F(AppControllerTest, SaveWritesThePeriodsOnlyAndTheyReadBackExactly)
{
    AppController controller;
    controller.loadPreferences();
    p_UpdatePeriod = 1.4f;
    p_UpdateCpuVectorPeriod = 0.3f;
    p_UpdateMemoryPeriod = 45.0f;
    controller.savePreferences();
    for (const QString &key : {key_DisplayValue, key_CpuValue, key_MemoryValue})
        EXPECT_TRUE(onDisk(key).isValid()) << key.toStdString();
    // The steps do hold their defaults in memory after loading, yet saving leaves them out, so the
    // file has no such key and an invalid QVariant comes back.
    for (const QString &key : {key_DisplayValue_Coef, key_CpuValue_Coef, key_MemoryValue_Coef})
        EXPECT_FALSE(onDisk(key).isValid()) << key.toStdString();

    // A later start reads the same single-precision values.
    UserDefaults::resetStandardUserDefaults(path);
    // This clears the values in memory, so the figures checked below can only come from the file.
    AppController::resetForTesting();
    AppController().loadPreferences();
    // Neither 1.4 nor 0.3 has an exact binary form. Equality holds only if the stored value keeps
    // enough digits to give the same float again.
    EXPECT_EQ(p_UpdatePeriod, 1.4f);
    EXPECT_EQ(p_UpdateCpuVectorPeriod, 0.3f);
    EXPECT_EQ(p_UpdateMemoryPeriod, 45.0f);
}

TEST_F(AppControllerTest, EnsureLoadedLoadsOnceAndNeverOverwritesLaterChanges)
{
    AppController::ensureLoaded();
    EXPECT_TRUE(AppController::preferencesLoaded());
    EXPECT_EQ(p_UpdatePeriod, 1.2f);
    p_UpdatePeriod = 2.0f; // the shell changed it since
    // Nothing was saved, so a second load would put 1.2 back. That 2.0 survives shows the call
    // does nothing once the preferences are loaded.
    AppController::ensureLoaded();
    EXPECT_EQ(p_UpdatePeriod, 2.0f);
}
} // namespace
