#pragma once
// The per-bin spectra the viewer shows and exports, from either source of a
// result: the counting rule's counts of the result file with their Poisson
// uncertainty, or the companion's true (track-length) fluence per unit
// incident fluence with its uncertainty from the 10 batches (of a run with
// forced detection, forced detection's estimate of that fluence).
//
//   const SpectraTables counts = countingRuleSpectra(*doc);
//   if (auto fluence = trueFluenceSpectra(*doc)) fluence->values.depth[3][2][40];  // scatter at 5 cm, 20 keV
//   conditionsCaption(*doc)   // "run.csv  Constant potential rectification; Tube potential = 80.0 [kV]; ..."

#include <QString>

#include <optional>

#include "viewer/result_document.h"

namespace tessaray {

// TrueFluence: the analog track-length fluence; ForcedDetection: of a run
// with forced detection, the same fluence from it (the exact primary and the
// forced scatter).
enum class SpectraSource { CountingRule, TrueFluence, ForcedDetection };

struct SpectraTables {
    SpectraSource source = SpectraSource::CountingRule;
    // The values by bin, laid out as the viewer's tables (rowCount bins; the
    // largest total of any depth for "Normalize ON").
    ResultTables values;
    // One standard uncertainty of each value, same layout.
    ResultTables uncertainties;
};

// The result file's counts; u = sqrt(count), every column taken as an
// independent Poisson number (the total column with its own count).
SpectraTables countingRuleSpectra(const ResultDocument& document);

// The companion's true fluence with its batch uncertainties, as the analysis
// formed them; the incident spectrum is the fluence the histories carry
// (histories per bin over all photons), which has no statistical
// uncertainty. Of a run with forced detection the spheres' spectra are forced
// detection's instead (source ForcedDetection): the exact primary (u 0), the
// forced scatter with its batch uncertainty and their sum. Empty when the
// document has no companion analysed.
std::optional<SpectraTables> trueFluenceSpectra(const ResultDocument& document);

// The result's file name and its conditions as the result file states them
// (waveform, tube potential, target angle, filtration and filters, field,
// photons per cm2, formula, material), on one line, for the captions of
// exported files.
QString conditionsCaption(const ResultDocument& document);

}  // namespace tessaray
