/*
 * Computes the two conversion-factor forms for the incident spectrum and the six depth totals.
 * Every air coefficient is checked for zero first. The factors are then computed spectrum by
 * spectrum. A single non-finite result discards the whole set, so callers get either all seven
 * pairs or nothing.
 */
#include "viewer/conversion_factors.h"

#include <cmath>

#include "analysis/result_analysis.h"

namespace tessaray {

std::optional<SpectraConversionFactors> computeConversionFactors(const corvane::ResultFile& spectra,
                                                          const Module1& coefficients) {
    // The per-bin ratio divides by every air coefficient, weighted or not.
    for (int i = 1; i <= kBins; ++i) {
        if (coefficients.AirCoefficient[i] == 0.0) return std::nullopt;
    }
    analysis::CoefficientColumns table;
    table.air = coefficients.AirCoefficient;
    table.tissue = coefficients.TissueCoefficient;

    SpectraConversionFactors factors;
    for (int s = 0; s <= kDepths; ++s) {
        // Index 0 reads the incident column. Index s reads column 2 of depth s-1, the total; for
        // example, s = 3 reads depth[2][2].
        const analysis::BinValues& spectrum = s == 0 ? spectra.incident : spectra.depth[s - 1][2];
        const analysis::ConversionFactors f = analysis::conversionFactors(spectrum, table);
        // A spectrum without weight gives a non-finite ratio. That returns nothing even if the
        // earlier spectra were filled.
        if (!std::isfinite(f.ratioOfSums) || !std::isfinite(f.meanOfRatios)) return std::nullopt;
        factors.RatioOfSums[s] = f.ratioOfSums;
        factors.MeanOfRatios[s] = f.meanOfRatios;
    }
    return factors;
}

}  // namespace tessaray
