#pragma once
// Analysis of one run of the engine: its result file (CSV, 11 header lines and
// one row of 20 counts per 0.5 keV bin) and, when present beside it, its
// companion file (JSON, the counts and the track-length fluence of every
// sphere split into 10 batches of histories).
//
//   CoefficientColumns table = readCoefficientTable("Att_Coeff2023.dat");
//   ResultAnalysis a = analyseResult("run.csv", table);   // reads "run.json" too
//   a.counted[0].ratioOfSums     // factor of the incident spectrum (index 0) ± u
//   a.counted[3].scatterToPrimaryKerma   // at 5 cm depth (indices 1..6: 0..20 cm)
//   a.trueFluence                // the same figures from the track-length fluence
//   a.surfaceRatio()             // kerma-weighted (P+S)/P of the 0 cm sphere
//   a.incidentQuality.hvl1MmAl   // HVL1 ± u, and its source
//   a.dosimetry->disc().backscatterWater   // version 3 companion (analysis/dosimetry.h)
//
// Every figure is an Estimate: a value and its standard uncertainty (one
// standard deviation). Without a companion the counts are taken as Poisson
// numbers, each column independent of the others; with it, the uncertainty
// comes from the batch method: the figure is formed from each batch's tallies
// scaled by 10, and u = sample stddev of the 10 batch figures / sqrt(10).
//
// Figures of one spectrum F (per bin i, energy E = 0.5·i keV), with the
// weights of the coefficient table:
//   ratioOfSums    Σ (E·F)·tissue / Σ (E·F)·air        (the viewer's hidden boxes)
//   meanOfRatios   Σ (E·F)·tissue/air / Σ E·F         (the viewer's factor table)
//   meanEnergyKeV  Σ E·F / Σ F                         (mean energy of the photon fluence)
//   airKermaRelative        Σ E·F·air / the same for the incident spectrum
//   scatterToPrimaryKerma   Σ E·S·air / Σ E·P·air
//   totalToPrimaryKerma     Σ E·(P+S)·air / Σ E·P·air  (at 0 cm: the surface ratio)
// For the incident spectrum airKermaRelative is 1 and the last two are NaN. A
// figure whose denominator is zero (say, no count at 20 cm) is NaN; so is the
// batch uncertainty of a figure that one batch cannot form.
//
// The incident reference of the true fluence is the fluence the histories
// carry: histories per bin / total photons (1.0 in all = the incident fluence
// per cm2), which has no statistical uncertainty.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "beam_quality.h"
#include "record/companion_file.h"
#include "record/result_file.h"

namespace analysis {

inline constexpr int kDepthCount = corvane::kTallySpheres;
inline constexpr int kBatchCount = corvane::kTallyBatches;
inline constexpr const std::array<int, kDepthCount>& kDepthsCm = corvane::kSphereDepthsCm;

using BinValues = corvane::ResultColumn;  // by bin 1..300, index 0 unused

struct Estimate {
    double value = 0;
    double uncertainty = 0;  // one standard uncertainty
};

// The 20 numbers of every data row, by bin (record/result_file.h). Component 0
// primary, 1 scatter, 2 total (the file's own total column).
using ResultFile = corvane::ResultFile;
static_assert(kDepthCount == corvane::kResultSpheres && kTableBins == corvane::kResultBins);

// Reads a result file by the strict rules (corvane::ResultDialect::Strict):
// exactly 11 header lines, then 1 to 300 rows of 20 numbers separated by
// commas (blanks around them ignored), the 19 counts not negative, row k's
// energy 0.5 k keV, every P+S column the sum of its P and S, CR LF, LF
// or lone CR line ends; nothing may follow the last row but its line end.
// Throws AnalysisError naming the file, the line and the offending text
// otherwise.
ResultFile readResultFile(const std::filesystem::path& path);

// Per batch b (0..9) and bin (index bin-1) values of one sphere component.
using BatchTable = corvane::CompanionBatches<double>;

// A tally kept per batch and bin as doubles, for the figures formed from it.
BatchTable batchTable(const corvane::CompanionBatches<std::int64_t>& cells);

// A companion file as the analysis uses it: the record's model itself
// (record/companion_file.h; every tally in its integer units, the fluence of
// version 1 as stored and of later versions formed from the track units, the
// same to the last bit for the same run, each estimator by
// corvane::companionCell), with the path it was read from.
struct Companion : corvane::CompanionFile {
    std::filesystem::path path;
};

// Reads and checks a companion file with the record's reader (version 1 to
// 4; its name beside a result file: corvane::companionFileName). Throws
// AnalysisError with the reader's report naming the file and the key.
Companion readCompanion(const std::filesystem::path& path);

// A companion already read from `path`.
Companion companionOf(corvane::CompanionFile file, const std::filesystem::path& path);

// The incident reference of the true fluence in bin k (1..binCount): the
// fluence the histories of the bin carry per unit incident fluence,
// histories / total photons (1.0 over all bins, no statistical uncertainty).
inline double incidentTrueFluence(const Companion& companion, int k) {
    return static_cast<double>(companion.histories[static_cast<std::size_t>(k - 1)]) / companion.totalPhotons;
}

// Throws AnalysisError naming the companion when it does not belong to the
// result file: another bin count, or batch counts that do not sum to the
// result file's incident, primary and scatter columns.
void checkCompanionMatches(const Companion& companion, const ResultFile& result);

// Both air-kerma to tissue-dose conversion factors of one spectrum F (by bin),
// summed over every bin 1..300 in increasing order with the energy fluence
// E·F = 0.5·i·F formed first: ratioOfSums Σ E·F·tissue / Σ E·F·air and
// meanOfRatios Σ E·F·tissue/air / Σ E·F. NaN where a denominator is zero; a
// zero air coefficient makes meanOfRatios NaN or infinite even in a bin
// without weight.
struct ConversionFactors {
    double ratioOfSums = 0;
    double meanOfRatios = 0;
};
ConversionFactors conversionFactors(const BinValues& spectrum, const CoefficientColumns& table);

// The figures of one spectrum; see the top of this header.
struct SpectrumFigures {
    Estimate ratioOfSums, meanOfRatios, meanEnergyKeV;
    Estimate airKermaRelative, scatterToPrimaryKerma, totalToPrimaryKerma;
};

// Index 0 the incident spectrum, 1..6 the spheres at 0, 2, 5, 10, 15, 20 cm.
using FigureTable = std::array<SpectrumFigures, kDepthCount + 1>;

// A spectrum of the true fluence with its batch uncertainty per bin
// (index bin-1), per unit incident fluence.
struct SpectrumBand {
    std::vector<double> value, uncertainty;
};

struct TrueFluenceSpectra {
    SpectrumBand primary, scatter, total;
};

enum class UncertaintyMethod { Poisson, Batches };

// Where a figure comes from: the companion's true-fluence tallies (track
// length in the spheres, crossings of the entrance disc), the result file's
// counts of the counting rule, or the tube spectrum the histories are drawn
// from (the companion's incidentSpectrum, exact: no statistical uncertainty),
// or forced detection in the same histories (the companion's forced rows, of
// runs asked for them: their scattered part, with the exact primary).
enum class FigureSource { TrueFluence, CountingRule, TubeSpectrum, ForcedDetection };

// The beam quality of the incident spectrum with its standard uncertainties
// and its source: the tube spectrum (u = 0) when there is a companion, else
// the result file's incident counts (Poisson uncertainties).
struct BeamQualityFigures {
    FigureSource source = FigureSource::TubeSpectrum;
    Estimate hvl1MmAl, hvl2MmAl, homogeneity, meanEnergyKeV, effectiveEnergyKeV;
};

// The dosimetric figures a place can have (analysis/dosimetry.h).
inline constexpr std::size_t kDoseFigureCount = 13;

// The places of the dosimetric figures: the incident beam (from the tube
// spectrum), the entrance disc (radius 0.5 cm on the axis in the entrance
// plane, z = 0) and the six spheres on the axis.
enum class DosePlace { Incident, Disc, Sphere };

// The dosimetric figures of one place; the definitions are in
// analysis/dosimetry.h. A figure that is not formed at a place (a
// backscatter factor in a sphere, say) is NaN with a NaN uncertainty.
struct DoseRow {
    DosePlace place = DosePlace::Incident;
    int depthCm = 0;  // of a sphere
    FigureSource source = FigureSource::TrueFluence;
    Estimate tissueToAirKerma, waterToAirKerma;    // D/K_air from kerma at the true energy
    Estimate airKerma, waterKerma;                 // keV/g per photon/cm2 of incident fluence, P+S
    Estimate backscatterWater, backscatterAir;     // on the disc: K(P+S) / K(P)
    Estimate waterKermaToDisc, tissueKermaToDisc;  // at depth, relative to the disc
    Estimate waterKermaToSphere0, tissueKermaToSphere0;  // at depth, relative to the 0 cm sphere
    Estimate scatterToPrimaryWater;                // K_w(S) / K_w(P)
    Estimate meanEnergyKeV;                        // of the fluence, P+S
    Estimate backscatterMeanEnergyKeV;             // on the disc: of the scatter crossing it
    // Of a run with forced detection, per figure in the order of the
    // dosimetric columns (analysis/dosimetry.h, kDoseColumns): whether the
    // figure above is forced detection's (its uncertainty the smaller of the
    // two), and z = (forced - analog) / sqrt(u_forced^2 + u_analog^2), NaN
    // where the two are not both formed.
    std::array<bool, kDoseFigureCount> forced{};
    std::array<double, kDoseFigureCount> forcedZ{};
    // Per figure, its efficiency 1 / ((u / value)^2 T), per second: T the
    // processor time its estimator took (the companion's provenance: the
    // whole run's for forced detection, the run's less the time forced
    // detection took for the analog tallies). NaN without a provenance, for
    // a figure without a statistical uncertainty (the tube spectrum's) and
    // where a figure is not formed.
    std::array<double, kDoseFigureCount> efficiency{};
};

inline constexpr int kDoseRows = 2 + kDepthCount;

// Rows in order: the incident beam, the disc, the spheres at 0 to 20 cm.
struct DoseFigures {
    // Each figure from the estimator of the smaller uncertainty.
    std::array<DoseRow, kDoseRows> rows;
    // Of a run with forced detection, the figures of each estimator alone:
    // the analog (true fluence) and forced detection's (exact primary plus
    // forced scatter); empty otherwise.
    std::optional<std::array<DoseRow, kDoseRows>> analogRows, forcedRows;
    // The kerma sums the run could not form, with the reason (the
    // companion's dosimetry.unavailable); see unavailableReason.
    corvane::UnavailableSums unavailable;
    const DoseRow& incident() const { return rows[0]; }
    const DoseRow& disc() const { return rows[1]; }
    const DoseRow& sphere(int depthIndex) const { return rows[static_cast<std::size_t>(2 + depthIndex)]; }
};

// The primary computed by the engine rather than sampled (the companion's
// "exactPrimary", from engines that write it), beside the analog primary of
// the same histories. Places 0..5 are the spheres at 0 to 20 cm, 6 the
// entrance disc. Fluence per unit incident fluence: the spheres' volume
// average, the disc's surface crossing estimate.
struct ExactPrimary {
    // [place][bin - 1], and summed over the bins: exact, no statistical
    // uncertainty (the rounding of its whole units, 1e-9 cm, is far below).
    std::array<std::vector<double>, corvane::kTallyPlaces> fluence;
    std::array<double, corvane::kTallyPlaces> total{};
    // The analog primary's fluence summed over the bins, with its batch
    // uncertainty; NaN on the disc of a companion without its spectrum.
    std::array<Estimate, corvane::kTallyPlaces> analog{};
    // (analog - exact) / u of the analog, the check of the two estimators on
    // the same histories: about 1 in size, rarely beyond 3.
    double agreement(int place) const {
        const Estimate& a = analog[static_cast<std::size_t>(place)];
        return (a.value - total[static_cast<std::size_t>(place)]) / a.uncertainty;
    }
};

// The exact primary of a companion, or nothing when it holds none.
std::optional<ExactPrimary> exactPrimaryOf(const Companion& companion);

struct ResultAnalysis {
    ResultFile result;
    std::optional<Companion> companion;  // empty when none lies beside the result file
    UncertaintyMethod method = UncertaintyMethod::Poisson;

    FigureTable counted;                      // from the counting rule's counts
    std::optional<FigureTable> trueFluence;   // from the track-length fluence (companion only)
    std::array<TrueFluenceSpectra, kDepthCount> trueSpectra;  // filled with the companion
    // Of a companion with forced detection, the same spectra from it, by
    // place (0..5 the spheres, 6 the disc): the exact primary (u 0) and the
    // forced scatter with its batch uncertainty, and their sum.
    std::optional<std::array<TrueFluenceSpectra, corvane::kTallyPlaces>> forcedSpectra;
    // The fluence spectra of the sphere at depth index d (0..5) that the
    // figures rest on: forced detection's where the run has them, else the
    // true fluence's; and their source.
    const TrueFluenceSpectra& sphereSpectra(int d) const {
        return forcedSpectra ? (*forcedSpectra)[static_cast<std::size_t>(d)] : trueSpectra[static_cast<std::size_t>(d)];
    }
    FigureSource sphereSpectraSource() const {
        return forcedSpectra ? FigureSource::ForcedDetection : FigureSource::TrueFluence;
    }
    // Of the incident spectrum: the companion's normalised spectrum when there
    // is one, else the result file's incident counts.
    BeamQuality incidentBeam;
    // The same with its uncertainties and source.
    BeamQualityFigures incidentQuality;
    // The dosimetric figures (analysis/dosimetry.h); with a version 3
    // companion only.
    std::optional<DoseFigures> dosimetry;
    // The primary computed by the engine, with a companion that holds it.
    std::optional<ExactPrimary> exactPrimary;

    // Air-kerma-weighted (P+S)/P of the 0 cm sphere from the true fluence per
    // 0.5 keV bin, each bin weighted at its upper edge (the viewer's rule);
    // empty without a companion. Formed at each photon's own energy instead
    // (the companion's air-kerma sums of that sphere) the same ratio came out
    // 0.33 % to 0.40 % higher at 70 and 120 kV: the binning, not noise. It is
    // a ratio within a sphere centred on the entrance plane, half of it in
    // air, not a backscatter factor: those are dosimetry->disc().
    // backscatterWater (TG-61's B_w) and backscatterAir (ICRU 74's B).
    std::optional<Estimate> surfaceRatio() const;
};

// Reads the result file and, if it exists, its companion (the record's one
// rule: corvane::companionFileBeside), and analyses them.
// A companion that exists but is malformed or does not match is an error, not
// a silent fall-back to the counts.
ResultAnalysis analyseResult(const std::filesystem::path& resultFile, const CoefficientColumns& table);

// The same on a result file already read (in either dialect): its companion
// is looked for beside result.path and read when it exists.
ResultAnalysis analyseResultFile(ResultFile result, const CoefficientColumns& table);

// The same on data already read (companion may be empty).
ResultAnalysis analyseResult(ResultFile result, std::optional<Companion> companion,
                             const CoefficientColumns& table);

}  // namespace analysis
