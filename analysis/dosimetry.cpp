// The dosimetric figures of a run from its companion's sums in 100 batches.

#include "dosimetry.h"

#include <cmath>
#include <limits>

#include "figure_table.h"
#include "input_text.h"
#include "record/companion_file.h"

namespace analysis {

namespace {

// The DoseBatches arrays are sized by kDoseBatchCount, so it must equal the companion's batch
// count; a mismatch stops the build.
static_assert(kDoseBatchCount == corvane::kCompanionDoseBatches);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A figure that is not formed carries NaN in both fields, and later code tests isfinite to skip
// it.
constexpr Estimate kNotFormed{kNaN, kNaN};

// The order of these enumerators is the order of the unit vectors in placeSums and of scatterRows
// in forcedPlaceSums. kQuantities is their count.
enum Quantity { Fluence, EnergyFluence, AirKerma, WaterKerma, TissueKerma, kQuantities };

// One place's sums per unit incident fluence, [component][quantity], P + S
// formed batch by batch as the third component.
using PlaceSums = std::array<std::array<DoseBatches, kQuantities>, 3>;
constexpr int kP = 0, kS = 1, kTotal = 2;

PlaceSums placeSums(const corvane::CompanionDosePlace& place, double measure, double photonsPerCm2,
                    const std::filesystem::path& path) {
    PlaceSums sums{};
    // Primary and scatter are read into components 0 and 1, which match kP and kS.
    const corvane::CompanionDose* components[] = {&place.primary, &place.scatter};
    for (int c = 0; c < 2; ++c) {
        const corvane::CompanionDose& dose = *components[c];
        const std::vector<std::int64_t>* quantities[] = {&dose.fluenceUnits, &dose.energyFluenceUnits,
                                                         &dose.airKermaUnits, &dose.waterKermaUnits,
                                                         &dose.tissueKermaUnits};
        for (int q = 0; q < kQuantities; ++q) {
            const std::vector<std::int64_t>& units = *quantities[q];
            // The batch loop below indexes exactly kDoseBatchCount entries, so a vector of any
            // other length is refused before it runs.
            if (units.size() != static_cast<std::size_t>(kDoseBatchCount)) {
                detail::fail(path, "holds dosimetric sums of " + std::to_string(units.size()) + " batches, not " +
                                       std::to_string(kDoseBatchCount));
            }
            // Fluence is a track length, converted by units per cm; the four energy quantities are
            // converted by units per keV. Both are then divided by the place's measure.
            const double perUnit = q == Fluence ? static_cast<double>(corvane::kCompanionTrackUnitsPerCm)
                                                : static_cast<double>(corvane::kCompanionEnergyUnitsPerKeV);
            for (int j = 0; j < kDoseBatchCount; ++j) {
                // Without an incident fluence the ratios still stand; the
                // absolute sums cannot be formed.
                const double value = static_cast<double>(units[static_cast<std::size_t>(j)]) / perUnit / measure;
                sums[c][q][j] = photonsPerCm2 > 0 ? value / photonsPerCm2 : value;
            }
        }
    }
    for (int q = 0; q < kQuantities; ++q) {
        // The total is formed batch by batch so that the batch spread of P + S, and of ratios
        // taken from it, carries the correlation of both components within one batch.
        for (int j = 0; j < kDoseBatchCount; ++j) sums[kTotal][q][j] = sums[kP][q][j] + sums[kS][q][j];
    }
    return sums;
}

// Σ φ_k E_k w(k) over the tube spectrum's grid rows.
double spectrumWeight(const std::vector<double>& spectrum, const std::array<double, kTableBins + 1>& weight) {
    double sum = 0;
    // The loop stops at the spectrum's end or at the last table bin, whichever comes first.
    // Example: φ = 2 in bin 100 alone gives 2 · 50 keV · weight[100] on the 0.5 keV grid.
    for (std::size_t k = 0; k < spectrum.size() && k < static_cast<std::size_t>(kTableBins); ++k) {
        const int bin = static_cast<int>(k) + 1;
        sum += spectrum[k] * kBinWidthKeV * bin * weight[static_cast<std::size_t>(bin)];
    }
    return sum;
}

// Figures from the tube spectrum carry no statistical uncertainty, and a non-finite value is not
// formed.
Estimate exact(double value) { return std::isfinite(value) ? Estimate{value, 0} : kNotFormed; }

DoseRow emptyRow(DosePlace place, FigureSource source) {
    DoseRow row;
    row.place = place;
    row.source = source;
    // kDoseColumns holds member pointers to each figure, so every column is cleared without naming
    // it. The NaN left in forcedZ and efficiency later keeps them out of the CSV.
    for (const DoseColumn& c : kDoseColumns) row.*c.figure = kNotFormed;
    row.forcedZ.fill(kNaN);
    row.efficiency.fill(kNaN);
    return row;
}

// 1 / ((u / value)^2 T) of a figure whose estimator took `seconds`.
double efficiencyOf(const Estimate& e, double seconds) {
    // Returns NaN for a non-finite or zero value, an uncertainty that is not positive (as for
    // exact figures), or a time that is not positive. Example: value 2, u 0.02 and 100 s give
    // relative 0.01 and 1 / (1e-4 · 100) = 100 per second.
    if (!std::isfinite(e.value) || e.value == 0 || !(e.uncertainty > 0) || !(seconds > 0)) return kNaN;
    const double relative = e.uncertainty / e.value;
    return 1 / (relative * relative * seconds);
}

void setEfficiencies(DoseRow& row, double seconds) {
    for (std::size_t i = 0; i < kDoseColumns.size(); ++i) row.efficiency[i] = efficiencyOf(row.*kDoseColumns[i].figure, seconds);
}

// The figures every place of the tallies has.
void placeFigures(DoseRow& row, const PlaceSums& s, bool absolute) {
    row.tissueToAirKerma = ratioOverDoseBatches(s[kTotal][TissueKerma], s[kTotal][AirKerma]);
    row.waterToAirKerma = ratioOverDoseBatches(s[kTotal][WaterKerma], s[kTotal][AirKerma]);
    // Without a positive incident fluence the sums are not per unit fluence. Absolute kermas then
    // stay not formed, while ratios, where the scale cancels, are still formed.
    if (absolute) {
        row.airKerma = sumOverDoseBatches(s[kTotal][AirKerma]);
        row.waterKerma = sumOverDoseBatches(s[kTotal][WaterKerma]);
    }
    row.scatterToPrimaryWater = ratioOverDoseBatches(s[kS][WaterKerma], s[kP][WaterKerma]);
    // The mean energy is energy fluence over fluence, both taken as totals of P and S.
    row.meanEnergyKeV = ratioOverDoseBatches(s[kTotal][EnergyFluence], s[kTotal][Fluence]);
}

}  // namespace

Estimate sumOverDoseBatches(const DoseBatches& s) {
    double sum = 0;
    for (const double x : s) sum += x;
    const double mean = sum / kDoseBatchCount;
    double squares = 0;
    for (const double x : s) squares += (x - mean) * (x - mean);
    // This is the uncertainty of a sum of N batch sums: √N times the sample standard deviation.
    // Example: batches 1, 2, 3, 2 give sum 8, mean 2, squares 2 and u = √(4 · 2 / 3) ≈ 1.63.
    return {sum, std::sqrt(kDoseBatchCount * squares / (kDoseBatchCount - 1))};
}

namespace {

// Σ a_j / Σ b_j over N batches with its linearised batch uncertainty.
template <std::size_t N>
Estimate ratioOverBatches(const std::array<double, N>& a, const std::array<double, N>& b) {
    constexpr int n = static_cast<int>(N);
    double numerator = 0, denominator = 0;
    for (int j = 0; j < n; ++j) {
        numerator += a[j];
        denominator += b[j];
    }
    // A zero total denominator forms neither a ratio nor an uncertainty.
    if (denominator == 0) return kNotFormed;
    const double ratio = numerator / denominator;
    double squares = 0;
    for (int j = 0; j < n; ++j) {
        // These are residuals from the ratio line. For a = {2, 4} and b = {1, 2} the ratio is 2,
        // both residuals are 0 and the uncertainty is 0.
        const double d = a[j] - ratio * b[j];
        squares += d * d;
    }
    const double meanDenominator = denominator / n;
    // This is the linearised variance of the ratio of batch means: Σ d² / (n (n − 1) b̄²).
    return {ratio, std::sqrt(squares / (static_cast<double>(n) * (n - 1) * meanDenominator * meanDenominator))};
}

// The fluence-weighted mean energy (keV) of the scattered photons crossing
// the entrance disc, from its spectra by spectrum batch.
Estimate backscatterMeanEnergy(const Companion& c) {
    using corvane::Estimator;
    // Both disc estimators are needed; a companion missing either one forms no backscatter mean
    // energy.
    if (!corvane::companionHolds(c, Estimator::DiscEnergyFluence) || !corvane::companionHolds(c, Estimator::DiscFluence)) {
        return kNotFormed;
    }
    // These arrays take kBatchCount, the spectrum batches, not kDoseBatchCount; the template
    // serves both lengths.
    std::array<double, kBatchCount> energy{}, fluence{};
    for (int b = 0; b < kBatchCount; ++b) {
        // For each batch, the scattered component at place 0 is summed over every bin, and its
        // units are converted to keV and cm before the ratio.
        for (int k = 1; k <= c.binCount; ++k) {
            energy[b] += static_cast<double>(corvane::companionCell(c, Estimator::DiscEnergyFluence, 0, corvane::kScattered, k, b)) /
                         static_cast<double>(corvane::kCompanionEnergyUnitsPerKeV);
            fluence[b] += static_cast<double>(corvane::companionCell(c, Estimator::DiscFluence, 0, corvane::kScattered, k, b)) /
                          static_cast<double>(corvane::kCompanionTrackUnitsPerCm);
        }
    }
    return ratioOverBatches(energy, fluence);
}

}  // namespace

Estimate ratioOverDoseBatches(const DoseBatches& a, const DoseBatches& b) { return ratioOverBatches(a, b); }

const char* sourceName(FigureSource source) {
    switch (source) {
        case FigureSource::TrueFluence: return "true fluence";
        case FigureSource::CountingRule: return "counting rule";
        case FigureSource::TubeSpectrum: return "tube spectrum";
        case FigureSource::ForcedDetection: return "forced detection";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

namespace {

// The sums of every place of a run, by one estimator.
struct RunSums {
    // Row 1 of DoseFigures comes from disc, and row 2 + s comes from spheres[s].
    PlaceSums disc;
    std::array<PlaceSums, kDepthCount> spheres;
};

// The rows of the disc and the spheres from one estimator's sums, the
// backscattered beam's mean energy given.
void placeRows(DoseFigures& out, const RunSums& sums, FigureSource source, bool absolute,
               const Estimate& backscatterMeanEnergyKeV) {
    const PlaceSums& disc = sums.disc;
    // Row 0, the incident beam, is left to the caller; this function fills rows 1 onward.
    DoseRow& discRow = out.rows[1];
    discRow = emptyRow(DosePlace::Disc, source);
    placeFigures(discRow, disc, absolute);
    // At the disc, total kerma over primary kerma gives the backscatter ratio of water and of air.
    discRow.backscatterWater = ratioOverDoseBatches(disc[kTotal][WaterKerma], disc[kP][WaterKerma]);
    discRow.backscatterAir = ratioOverDoseBatches(disc[kTotal][AirKerma], disc[kP][AirKerma]);
    discRow.backscatterMeanEnergyKeV = backscatterMeanEnergyKeV;

    // The spheres, each also relative to the disc and to the 0 cm sphere.
    for (int s = 0; s < kDepthCount; ++s) {
        DoseRow& row = out.rows[static_cast<std::size_t>(2 + s)];
        row = emptyRow(DosePlace::Sphere, source);
        row.depthCm = kDepthsCm[static_cast<std::size_t>(s)];
        const PlaceSums& at = sums.spheres[static_cast<std::size_t>(s)];
        placeFigures(row, at, absolute);
        row.waterKermaToDisc = ratioOverDoseBatches(at[kTotal][WaterKerma], disc[kTotal][WaterKerma]);
        row.tissueKermaToDisc = ratioOverDoseBatches(at[kTotal][TissueKerma], disc[kTotal][TissueKerma]);
        // Each sphere is also divided by the sphere of the first depth. That sphere's own row
        // therefore gets 1 with zero uncertainty, since all its residuals vanish.
        row.waterKermaToSphere0 = ratioOverDoseBatches(at[kTotal][WaterKerma], sums.spheres[0][kTotal][WaterKerma]);
        row.tissueKermaToSphere0 = ratioOverDoseBatches(at[kTotal][TissueKerma], sums.spheres[0][kTotal][TissueKerma]);
    }
}

// Whether a companion holds forced detection with the exact primary beside
// it: the figures of both estimators can then be formed.
bool holdsForcedDetection(const Companion& c) {
    using corvane::Estimator;
    for (const corvane::EstimatorShape& shape : corvane::kEstimators) {
        // Every estimator the layout marks as forced must be present, and the exact primary beside
        // them. If any one is missing, only the analog figures are formed.
        if (shape.source == corvane::RowSource::Forced && !corvane::companionHolds(c, shape.estimator)) return false;
    }
    return corvane::companionHolds(c, Estimator::ExactPrimary);
}

// Forced detection's sums of one place: the primary computed (the exact
// primary's fluence per bin at the bin's energy, times the coefficient
// table's mu_en/rho there, as the engine's kerma of a primary photon; the
// same in every batch, no statistical uncertainty) and the scatter of the
// forced rows.
PlaceSums forcedPlaceSums(const Companion& c, int place, const CoefficientColumns& table, double measure,
                          double photonsPerCm2) {
    using corvane::Estimator;
    PlaceSums sums{};
    std::array<double, kQuantities> primary{};
    // Bins above either the companion's count or the table's last bin are not used, and only batch
    // 0 of the exact primary is read.
    for (int k = 1; k <= c.binCount && k <= kTableBins; ++k) {
        const double fluence = static_cast<double>(corvane::companionCell(c, Estimator::ExactPrimary, place, 0, k, 0)) /
                               static_cast<double>(corvane::kCompanionTrackUnitsPerCm);
        const double energy = kBinWidthKeV * k;
        const auto bin = static_cast<std::size_t>(k);
        primary[Fluence] += fluence;
        primary[EnergyFluence] += fluence * energy;
        // The kerma of a primary photon is fluence times energy times μen/ρ at the bin's energy.
        // The fluence is converted from units, while the energy is already in keV.
        primary[AirKerma] += fluence * energy * table.air[bin];
        primary[WaterKerma] += fluence * energy * table.water[bin];
        primary[TissueKerma] += fluence * energy * table.tissue[bin];
    }
    static constexpr std::array<Estimator, kQuantities> scatterRows{
        Estimator::ForcedFluence, Estimator::ForcedEnergyFluence, Estimator::ForcedAirKerma,
        Estimator::ForcedWaterKerma, Estimator::ForcedTissueKerma};
    // This is the same scale as in placeSums: per unit measure, and also per unit incident fluence
    // when that fluence is known.
    const double per = photonsPerCm2 > 0 ? measure * photonsPerCm2 : measure;
    for (int q = 0; q < kQuantities; ++q) {
        const double perUnit = q == Fluence ? static_cast<double>(corvane::kCompanionTrackUnitsPerCm)
                                            : static_cast<double>(corvane::kCompanionEnergyUnitsPerKeV);
        for (int j = 0; j < kDoseBatchCount; ++j) {
            // The primary is split evenly over the batches. Their sum is the primary and their
            // spread is zero, so it adds nothing to a batch uncertainty.
            sums[kP][q][j] = primary[q] / kDoseBatchCount / per;
            // The forced scatter rows are read at component 0 and bin 0, one cell per batch j.
            sums[kS][q][j] = static_cast<double>(corvane::companionCell(c, scatterRows[q], place, 0, 0, j)) /
                             perUnit / per;
            sums[kTotal][q][j] = sums[kP][q][j] + sums[kS][q][j];
        }
    }
    return sums;
}

}  // namespace

DoseFigures doseFigures(const Companion& companion, const CoefficientColumns& table, const BeamQuality& beam) {
    // The rest of the function reads companion.dosimetry, so a companion without it is refused
    // first.
    if (!companion.dosimetry) detail::fail(companion.path, "holds no dosimetric sums");
    const corvane::CompanionDosimetry& d = *companion.dosimetry;
    const double fluence = companion.photonsPerCm2;
    const bool absolute = fluence > 0;
    DoseFigures out;

    // The incident beam, from the tube spectrum.
    DoseRow& incident = out.rows[0];
    incident = emptyRow(DosePlace::Incident, FigureSource::TubeSpectrum);
    const std::vector<double>& phi = companion.incidentSpectrum;
    double photons = 0;
    for (const double x : phi) photons += x;
    const double air = spectrumWeight(phi, table.air);
    const double tissue = spectrumWeight(phi, table.tissue);
    const double water = spectrumWeight(phi, table.water);
    // Ratios need a positive air weight, and absolute kermas need a positive photon total.
    // Otherwise these figures stay not formed, as emptyRow left them.
    if (air > 0) {
        incident.tissueToAirKerma = exact(tissue / air);
        incident.waterToAirKerma = exact(water / air);
    }
    if (photons > 0) {
        // This is the kerma per unit fluence of the spectrum: Σ φ E μen/ρ divided by Σ φ.
        incident.airKerma = exact(air / photons);
        incident.waterKerma = exact(water / photons);
    }
    // The mean energy is taken from `beam`, not recomputed from the spectrum here.
    incident.meanEnergyKeV = exact(beam.meanEnergyKeV);

    // The analog estimator's places: the track length in the spheres, the
    // crossings of the disc.
    RunSums analog;
    // The disc's sums are divided by its area, and each sphere's by its volume.
    analog.disc = placeSums(d.disc, corvane::companionDiscAreaCm2(), fluence, companion.path);
    for (int s = 0; s < kDepthCount; ++s) {
        analog.spheres[static_cast<std::size_t>(s)] = placeSums(d.spheres[static_cast<std::size_t>(s)],
                                                                corvane::companionSphereVolumeCm3(), fluence,
                                                                companion.path);
    }
    placeRows(out, analog, FigureSource::TrueFluence, absolute, backscatterMeanEnergy(companion));
    // The processor time of the run and of its forced detection.
    const double runSeconds = companion.provenance ? companion.provenance->processorSeconds : 0;
    const double forcedSeconds = companion.provenance ? companion.provenance->forcedSeconds : 0;
    // Row 0 is skipped because its exact figures have no uncertainty to rate.
    for (std::size_t r = 1; r < out.rows.size(); ++r) setEfficiencies(out.rows[r], runSeconds - forcedSeconds);

    if (holdsForcedDetection(companion)) {
        // The same figures from forced detection; each figure of the rows
        // from the estimator of the smaller uncertainty, with the z of the
        // two (their covariance, positive as both follow the same
        // histories, left out: |z| is if anything too small).
        out.analogRows = out.rows;
        RunSums forced;
        forced.disc = forcedPlaceSums(companion, corvane::kEntranceDisc, table, corvane::companionDiscAreaCm2(), fluence);
        for (int s = 0; s < kDepthCount; ++s) {
            forced.spheres[static_cast<std::size_t>(s)] =
                forcedPlaceSums(companion, s, table, corvane::companionSphereVolumeCm3(), fluence);
        }
        DoseFigures forcedFigures;
        // The incident row is the same for both estimators.
        forcedFigures.rows[0] = incident;
        placeRows(forcedFigures, forced, FigureSource::ForcedDetection, absolute,
                  ratioOverDoseBatches(forced.disc[kS][EnergyFluence], forced.disc[kS][Fluence]));
        // A place forced detection left without a single unit (a companion
        // written by hand, or a run of no histories) forms no figure.
        const auto empty = [](const PlaceSums& s) {
            for (const auto& component : s)
                for (const auto& quantity : component)
                    for (const double x : quantity) if (x != 0) return false;
            return true;
        };
        for (std::size_t r = 1; r < forcedFigures.rows.size(); ++r) {
            // Row 1 is the disc, and row r ≥ 2 is the sphere r − 2. Only the figure columns are
            // blanked; place, depth and source stay.
            if (!empty(r == 1 ? forced.disc : forced.spheres[r - 2])) continue;
            const DoseRow blank = emptyRow(forcedFigures.rows[r].place, FigureSource::ForcedDetection);
            for (const DoseColumn& c : kDoseColumns) forcedFigures.rows[r].*c.figure = blank.*c.figure;
        }
        // Forced efficiencies use the time of the whole run.
        for (std::size_t r = 1; r < forcedFigures.rows.size(); ++r) setEfficiencies(forcedFigures.rows[r], runSeconds);
        out.forcedRows = forcedFigures.rows;
        for (std::size_t r = 1; r < out.rows.size(); ++r) {
            DoseRow& row = out.rows[r];
            const DoseRow& f = forcedFigures.rows[r];
            for (std::size_t i = 0; i < kDoseColumns.size(); ++i) {
                Estimate& a = row.*kDoseColumns[i].figure;
                const Estimate& b = f.*kDoseColumns[i].figure;
                // Only a figure that both estimators form is compared and may be replaced.
                if (!std::isfinite(a.value) || !std::isfinite(b.value)) continue;
                // Example: analog 1.00 ± 0.02 and forced 1.03 ± 0.01 give z = 0.03 / 0.0224 ≈
                // 1.34, and the forced figure is taken.
                row.forcedZ[i] = (b.value - a.value) / std::hypot(a.uncertainty, b.uncertainty);
                // A NaN analog uncertainty fails every comparison, so it is tested on its own.
                if (b.uncertainty < a.uncertainty || !std::isfinite(a.uncertainty)) {
                    a = b;
                    row.forced[i] = true;
                    // A replaced figure carries the efficiency of forced detection and is flagged
                    // so that figureSource reports it.
                    row.efficiency[i] = f.efficiency[i];
                }
            }
        }
    }

    // A kerma the run could not form holds zeros: no figure is formed from it.
    out.unavailable = d.unavailable;
    for (std::size_t i = 0; i < kDoseColumns.size(); ++i) {
        const DoseColumn& c = kDoseColumns[i];
        // An empty reason means every kerma the column needs was formed.
        if (unavailableReason(out, c).empty()) continue;
        const auto clear = [&](DoseRow& row) {
            row.*c.figure = kNotFormed;
            row.efficiency[i] = kNaN;
            row.forcedZ[i] = kNaN;
        };
        for (DoseRow& row : out.rows) clear(row);
        // analogRows and forcedRows are present only after forced detection has been merged, and
        // they are cleared the same way as rows.
        for (auto* rows : {&out.analogRows, &out.forcedRows}) {
            if (*rows) for (DoseRow& row : **rows) clear(row);
        }
    }
    return out;
}

FigureSource figureSource(const DoseRow& row, std::size_t column) {
    // A row has one source, but each of its columns may have been taken from forced detection.
    return row.forced[column] ? FigureSource::ForcedDetection : row.source;
}

bool holdsForcedFigures(const DoseRow& row) {
    for (std::size_t column = 0; column < kDoseColumns.size(); ++column) {
        // Columns that are not formed at the row's place are ignored.
        if (kDoseColumns[column].formedAt(row.place) && figureSource(row, column) == FigureSource::ForcedDetection) {
            return true;
        }
    }
    return false;
}

std::string unavailableText(const DoseFigures& figures) {
    std::string text;
    // Entries are joined as "key: reason", with " | " between them, in the map's order.
    for (const auto& [key, reason] : figures.unavailable) text += (text.empty() ? "" : " | ") + key + ": " + reason;
    return text;
}

std::string unavailableReason(const DoseFigures& figures, const DoseColumn& column) {
    // The first listed kerma that has a reason decides; null entries are skipped.
    for (const char* kerma : column.kermas) {
        if (kerma == nullptr) continue;
        if (const auto it = figures.unavailable.find(kerma); it != figures.unavailable.end()) return it->second;
    }
    return {};
}

std::string dosePlaceKey(const DoseRow& row) {
    if (row.place == DosePlace::Incident) return "incident";
    if (row.place == DosePlace::Disc) return "disc";
    return std::to_string(row.depthCm) + "cm";
}

std::string dosePlaceCaption(const DoseRow& row) {
    if (row.place == DosePlace::Incident) return "入射 Incident";
    if (row.place == DosePlace::Disc) return "表面円板 Disc";
    return std::to_string(row.depthCm) + " cm";
}

BeamQualityFigures beamQualityFigures(const BeamQuality& quality, const BeamQuality& uncertainty,
                                      FigureSource source) {
    BeamQualityFigures f;
    f.source = source;
    const auto figure = [](double value, double u) { return std::isfinite(value) ? Estimate{value, u} : kNotFormed; };
    f.hvl1MmAl = figure(quality.hvl1MmAl, uncertainty.hvl1MmAl);
    f.hvl2MmAl = figure(quality.hvl2MmAl, uncertainty.hvl2MmAl);
    f.homogeneity = figure(quality.homogeneity, uncertainty.homogeneity);
    f.meanEnergyKeV = figure(quality.meanEnergyKeV, uncertainty.meanEnergyKeV);
    f.effectiveEnergyKeV = figure(quality.effectiveEnergyKeV, uncertainty.effectiveEnergyKeV);
    return f;
}

std::string doseTableCsv(const ResultAnalysis& a) {
    std::string text = "place,depth_cm,source,uncertainty";
    for (const DoseColumn& c : kDoseColumns) text += std::string(",") + c.key + ",u_" + c.key;
    for (const BeamQualityColumn& c : kBeamQualityColumns) text += std::string(",") + c.key + ",u_" + c.key;
    text += ",beam_quality_source,forced_figures,z_forced_analog,efficiency_per_s,unavailable\r\n";
    // Without dosimetry the table consists of the header alone.
    if (!a.dosimetry) return text;
    const std::string reasons = unavailableText(*a.dosimetry);
    for (const DoseRow& row : a.dosimetry->rows) {
        const auto cell = [&](const std::string& field) {
            text += ',';
            text += field;
        };
        // The place cell is followed by the depth, which stays empty except for spheres, because
        // cell() adds each field's leading comma.
        text += row.place == DosePlace::Incident ? "incident," : row.place == DosePlace::Disc ? "disc," : "depth,";
        if (row.place == DosePlace::Sphere) text += std::to_string(row.depthCm);
        cell(sourceName(row.source));
        cell(row.source == FigureSource::TubeSpectrum ? "exact" : "batches_1sd");
        for (const DoseColumn& c : kDoseColumns) {
            const Estimate& e = row.*c.figure;
            // n/a is written only where the column is formed at this place and one of its kermas
            // is unavailable. Anywhere else, an unformed figure's NaN goes through fileNumber.
            const bool unavailable = c.formedAt(row.place) && !unavailableReason(*a.dosimetry, c).empty();
            cell(unavailable ? kNotAvailable : fileNumber(e.value));
            cell(unavailable ? kNotAvailable : fileNumber(e.uncertainty));
        }
        if (row.place == DosePlace::Incident) {
            for (const BeamQualityColumn& c : kBeamQualityColumns) {
                const Estimate& e = a.incidentQuality.*c.figure;
                cell(fileNumber(e.value));
                cell(fileNumber(e.uncertainty));
            }
            cell(sourceName(a.incidentQuality.source));
        } else {
            // Rows other than the incident row get empty cells: two for each beam-quality column
            // and one for the beam-quality source.
            text += std::string(2 * kBeamQualityColumns.size() + 1, ',');
        }
        // The figures taken from forced detection, and the z of forced and
        // analog for every figure both form: "key=z", space-separated.
        std::string forcedKeys, z;
        for (std::size_t i = 0; i < kDoseColumns.size(); ++i) {
            if (row.forced[i]) forcedKeys += (forcedKeys.empty() ? "" : " ") + std::string(kDoseColumns[i].key);
            if (std::isfinite(row.forcedZ[i])) {
                z += (z.empty() ? "" : " ") + std::string(kDoseColumns[i].key) + "=" + fileNumber(row.forcedZ[i]);
            }
        }
        cell(forcedKeys);
        cell(z);
        // Each figure's efficiency, 1 / ((u / value)^2 T) per second, "key=value".
        std::string efficiency;
        for (std::size_t i = 0; i < kDoseColumns.size(); ++i) {
            if (!std::isfinite(row.efficiency[i])) continue;
            efficiency += (efficiency.empty() ? "" : " ") + std::string(kDoseColumns[i].key) + "=" + fileNumber(row.efficiency[i]);
        }
        cell(efficiency);
        // The same unavailable reasons are written on every row.
        cell(csvField(reasons));
        text += "\r\n";
    }
    return text;
}

// Splits the key at each '_' and spells the word "kev" as "keV", so "mean_energy_kev" becomes
// "mean_energy_keV". A key with no '_' is treated as one word.
std::string currentKeySpelling(std::string_view key) {
    std::string out;
    std::size_t start = 0;
    while (start <= key.size()) {
        const std::size_t end = std::min(key.find('_', start), key.size());
        const std::string_view word = key.substr(start, end - start);
        out += word == "kev" ? "keV" : std::string(word);
        // The last word ends the loop, including an empty word after a trailing '_'.
        if (end == key.size()) break;
        out += '_';
        start = end + 1;
    }
    return out;
}

}  // namespace analysis
