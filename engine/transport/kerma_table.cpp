#include "transport/kerma_table.h"

#include <cmath>

#include "record/engine_error.h"

namespace corvane {

KermaTable::KermaTable(const AttenuationTable& table, double grazingCosine, const std::string& shownName)
    : grazingCosine_(grazingCosine) {
    static constexpr const char* kColumns[3] = {"5 (air)", "7 (water)", "6 (soft tissue)"};
    for (int k = 1; k <= kBins; ++k) {
        Row& row = rows_[static_cast<std::size_t>(k)];
        row.energy = 0.5 * k;
        const float mu[3] = {table.muEnAir[static_cast<std::size_t>(k)], table.muEnWater[static_cast<std::size_t>(k)],
                             table.muEnTissue[static_cast<std::size_t>(k)]};
        for (std::size_t m = 0; m < 3; ++m) {
            if (!(mu[m] > 0) || !std::isfinite(mu[m])) {
                throw dataError(shownName, "row " + std::to_string(k) + ": the energy-absorption coefficient of column " +
                                               kColumns[m] + " is not a positive number");
            }
            row.mu[m] = mu[m];
            row.logMu[m] = std::log(row.mu[m]);
        }
        if (k > 1) {
            const Row& below = rows_[static_cast<std::size_t>(k - 1)];
            const double logStep = std::log(row.energy / below.energy);
            for (std::size_t m = 0; m < 3; ++m) row.slope[m] = (row.logMu[m] - below.logMu[m]) / logStep;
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
