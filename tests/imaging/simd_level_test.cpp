/*
 * Checks that a scoped ceiling limits the active SIMD level only while it is alive, with the
 * detected level as the upper bound.
 */
#include "imaging/core/SimdLevel.h"

#include <gtest/gtest.h>

TEST(SimdLevel, CeilingLowersTheActiveLevelAndRestoresItAfterwards)
{
    SimdLevel const detected = DetectedSimdLevel();
    EXPECT_EQ(ActiveSimdLevel(), detected);
    EXPECT_EQ(SimdLevelsAvailable(), static_cast<int>(detected) + 1);
    {
        ScopedSimdCeiling baseline(SimdLevel::Baseline);
        EXPECT_EQ(ActiveSimdLevel(), SimdLevel::Baseline);
        {
            // A ceiling above the processor's level never raises it.
            ScopedSimdCeiling widest(SimdLevel::Avx512);
            // The inner ceiling replaces the outer one instead of combining with it, so Baseline
            // no longer applies.
            EXPECT_EQ(ActiveSimdLevel(), detected);
        }
        EXPECT_EQ(ActiveSimdLevel(), SimdLevel::Baseline);
    }
    EXPECT_EQ(ActiveSimdLevel(), detected);
}
