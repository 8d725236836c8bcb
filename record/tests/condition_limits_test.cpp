// The limits a run's conditions are held to, as the engine and the condition
// window both check them.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "record/condition_limits.h"
#include "record/fixed_field.h"

namespace corvane {
namespace {

TEST(ConditionLimits, ABinCountsUpTo2147483647Histories) {
    const struct {
        double histories;
        bool fits;
    } cases[] = {
        {0.0, true}, {2147483647.0, true}, {2147483647.99, true},  // whole part 2147483647
        {2147483648.0, false}, {1e12, false}, {HUGE_VAL, false},
    };
    for (const auto& c : cases) EXPECT_EQ(binHistoriesFit(c.histories), c.fits) << c.histories;
    EXPECT_EQ(kMostBinHistories, 2147483647);
}

TEST(ConditionLimits, TheFullestBinHoldsAtLeastAnEvenShare) {
    const struct {
        float kV;
        double share;
    } cases[] = {
        {100.0f, 1.0 / 200}, {150.0f, 1.0 / 300}, {80.25f, 1.0 / 160}, {0.5f, 1.0}, {0.4f, 1.0}, {200.0f, 1.0 / 300},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leastFullestBinShare(c.kV), c.share) << c.kV;
}

// A real of "B2F.dat" fits when its text rounds to a finite single-precision
// value: the largest float fits, the halfway point to the next power of two
// rounds beyond it.
TEST(ConditionLimits, ARealFitsSinglePrecision) {
    EXPECT_EQ(kLargestStoredReal, FLT_MAX);
    EXPECT_EQ(parseListReal("340282346638528859811704183484516925440."), FLT_MAX);
    EXPECT_EQ(parseListReal("3.4e38"), 3.4e38f);
    EXPECT_EQ(parseListReal("-3.4e38"), -3.4e38f);
    for (const char* beyond : {"340282356779733661637539395458142568448.", "3.5e38", "1e39", "-1e39"})
        EXPECT_FALSE(parseListReal(beyond).has_value()) << beyond;
}

}  // namespace
}  // namespace corvane
