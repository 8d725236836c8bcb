/*
 * Carries out the run-condition limits that the engine and the condition window share.
 */
#include "record/condition_limits.h"

#include <algorithm>
#include <cmath>

#include "record/tally_layout.h"

namespace corvane {

// The negated comparison makes NaN fit. A value of 2147483647.5 fits, and 2147483648 does not.
bool binHistoriesFit(double histories) { return !(histories >= static_cast<double>(kMostBinHistories) + 1.0); }

double leastFullestBinShare(float tubePotential) {
    // At 100 kV there are 200 bins, so the share is 1/200.
    const double bins = std::min(std::floor(2.0 * static_cast<double>(tubePotential)), static_cast<double>(kTallyBins));
    return bins >= 1.0 ? 1.0 / bins : 1.0;
}

}  // namespace corvane
