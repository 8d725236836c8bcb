/*
 * Builds a per-row cache of mu, log mu and log-log slope on the 0.5 keV grid from the table's
 * three mass energy-absorption columns, and evaluates E mu_en(E) from it. The constructor first
 * records each column with a non-positive or non-finite entry, then fills the rows, giving such a
 * column 0 throughout. at takes the row at or above an energy and interpolates linearly in log-log
 * towards the row below.
 */
#include "transport/kerma_table.h"

#include <cmath>

namespace corvane {

KermaTable::KermaTable(const AttenuationTable& table, double grazingCosine, const std::string& shownName)
    : grazingCosine_(grazingCosine) {
    static constexpr const char* kColumns[3] = {"5 (air)", "7 (water)", "6 (soft tissue)"};
    static constexpr Estimator kKerma[3] = {Estimator::AirKerma, Estimator::WaterKerma, Estimator::TissueKerma};
    const std::array<const std::array<float, kBins + 1>*, 3> columns = {&table.muEnAir, &table.muEnWater,
                                                                         &table.muEnTissue};
    // Only the first bad row of a column is reported, so each estimator appears at most once, in
    // the order air, water, tissue.
    for (std::size_t m = 0; m < 3; ++m) {
        const auto& mu = *columns[m];
        for (int k = 1; k <= kBins; ++k) {
            const float value = mu[static_cast<std::size_t>(k)];
            if (!(value > 0) || !std::isfinite(value)) {
                unavailable_.push_back({kKerma[m], shownName + ": row " + std::to_string(k) +
                                                       ": the energy-absorption coefficient of column " + kColumns[m] +
                                                       " is not a positive number"});
                break;
            }
        }
    }
    const auto available = [&](std::size_t m) {
        for (const UnavailableKerma& u : unavailable_) {
            if (u.estimator == kKerma[m]) return false;
        }
        return true;
    };
    for (int k = 1; k <= kBins; ++k) {
        Row& row = rows_[static_cast<std::size_t>(k)];
        row.energy = 0.5 * k;
        for (std::size_t m = 0; m < 3; ++m) {
            // A material without kerma weighs every photon 0: mu 0 on the grid
            // and exp(-inf) between its rows.
            row.mu[m] = available(m) ? (*columns[m])[static_cast<std::size_t>(k)] : 0;
            // The slope of an unavailable column is set to 0 below, so at computes exp(-inf + 0) =
            // 0 rather than the NaN that -inf minus -inf would give.
            row.logMu[m] = available(m) ? std::log(row.mu[m]) : -HUGE_VAL;
        }
        if (k > 1) {
            const Row& below = rows_[static_cast<std::size_t>(k - 1)];
            // e.g. rows 2 (1 keV) and 3 (1.5 keV) give log 1.5 = 0.405. Row 1 keeps slope 0, which
            // at never reads.
            const double logStep = std::log(row.energy / below.energy);
            for (std::size_t m = 0; m < 3; ++m) {
                row.slope[m] = available(m) ? (row.logMu[m] - below.logMu[m]) / logStep : 0;
            }
        }
    }
}

KermaFactors KermaTable::at(float e) const {
    const double energy = e;
    // The row at or above e: row j stands for 0.5 j keV.
    double above = std::ceil(2 * energy);
    if (!(above >= 1)) above = 1;
    if (above > kBins) above = kBins;
    const auto j = static_cast<std::size_t>(above);
    const Row& row = rows_[j];
    std::array<double, 3> mu = row.mu;
    if (energy != row.energy && j > 1) {
        const Row& below = rows_[j - 1];
        const double logRatio = std::log(energy / below.energy);
        for (std::size_t m = 0; m < 3; ++m) mu[m] = std::exp(below.logMu[m] + row.slope[m] * logRatio);
    }
    return {energy * mu[0], energy * mu[1], energy * mu[2]};
}

}  // namespace corvane
