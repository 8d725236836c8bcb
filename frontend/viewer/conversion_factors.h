#pragma once
// Air-kerma to soft-tissue absorbed-dose conversion factors of the seven
// spectra of a result file: the incident spectrum (index 0) and the total
// spectrum at the depths 0, 2, 5, 10, 15 and 20 cm (indices 1..6).

#include <array>
#include <optional>

#include "record/result_file.h"
#include "shell/module1.h"

namespace tessaray {

struct SpectraConversionFactors {
    // Σ E·F·Tissue / Σ E·F·Air, the values of the text boxes Text4..Text10.
    std::array<double, kDepths + 1> RatioOfSums{};
    // Σ (E·F·Tissue / Air) / Σ E·F, the factor shown with a drawn spectrum.
    std::array<double, kDepths + 1> MeanOfRatios{};
};

// Computes both forms from the incident column and the total columns of the
// six depths of `spectra`, with the air and tissue coefficients of
// `coefficients`, by the analysis' computation (analysis::conversionFactors:
// over the bins 1..300, E = 0.5·i keV). Returns nothing when a division by
// zero would occur: a spectrum without weight (Σ E·F·Air = 0 or Σ E·F = 0) or
// an air coefficient of zero in any bin.
std::optional<SpectraConversionFactors> computeConversionFactors(const corvane::ResultFile& spectra,
                                                          const Module1& coefficients);

}  // namespace tessaray
