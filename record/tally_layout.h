#pragma once
// The layout of a run's tallies: every estimator of the run kept per place,
// component, energy bin and batch in one flat array of 64-bit integer cells.
//
// One index convention throughout:
//   place      0..5   the spheres on the beam axis at 0, 2, 5, 10, 15 and 20 cm
//                     depth; 6 the entrance disc (the disc of radius 0.5 cm on
//                     the axis in the entrance plane), for the estimators
//                     that keep it
//   component  0..1   0 primary photons, 1 scattered photons
//   bin        0..300 the 0.5 keV energy bins, bin k ending at 0.5 k keV; bin 0 is
//                     never filled (kept so that bin k sits at index k). An
//                     estimator summed over energy has the one bin 0.
//   batch             the histories of a bin, in the order the random stream
//                     runs them, split into consecutive batches: 100 for the
//                     sums over energy (the dosimetric figures), 10 for the
//                     per-bin spectra. History i of the n of its bin lies in
//                     dose batch floor(100 i / n) and in spectrum batch
//                     floor(10 i / n), which is its dose batch divided by 10
//                     (rounded down): a spectrum batch is ten dose batches.
// An estimator that is not kept per place or per component (the incident
// counts) has one place and one component, both index 0.
//
// Cells are laid out estimator by estimator; within an estimator place,
// component, bin and batch, the batch varying fastest: the cells of one
// quantity in its batches lie side by side, and moving an addition from one
// batch to another moves it by the difference of the batches. Estimators of
// 100 batches come first, so that every estimator starts at a whole number of
// its batch groups and the batch of a cell is its index modulo its batch
// count.
//
// A new estimator is one more row of kEstimators below (and its name in the
// enum): its key, its four axes and the unit of its cells. Sizes, offsets,
// iterations, the companion file's tallies (record/companion_file.h) and the
// merge of replicas follow from the table; the engine scores it with one call
// of TallySink::add.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/contract.h"

namespace corvane {

// The spheres on the beam axis and the depths of their centres: the one
// declaration of the depths (the phantom model takes its depths from here).
inline constexpr int kTallySpheres = 6;
inline constexpr std::array<int, kTallySpheres> kSphereDepthsCm{0, 2, 5, 10, 15, 20};
inline constexpr int kEntranceDisc = 6;  // the place of the entrance disc
inline constexpr int kTallyPlaces = kTallySpheres + 1;
inline constexpr int kTallyComponents = 2;
inline constexpr int kTallyBins = 300;                  // the 0.5 keV energy bins 1..300
inline constexpr int kTallyBinSlots = kTallyBins + 1;  // bins 0..300, bin 0 unused
inline constexpr double kTallyBinWidthKeV = 0.5;
inline constexpr int kTallyBatches = 10;    // batches of the per-bin spectra
inline constexpr int kDoseBatches = 100;    // batches of the sums over energy
inline constexpr int kDoseBatchesPerBatch = kDoseBatches / kTallyBatches;
static_assert(kDoseBatches % kTallyBatches == 0);

inline constexpr int kPrimary = 0;
inline constexpr int kScattered = 1;

// The quantities a run tallies, in the order of their cells. The sums over
// energy are kept for the six spheres and the entrance disc; in a sphere they
// add over the flights' path inside it, on the disc over its crossings, each
// crossing weighted by 1 / |cos| of its angle to the axis (the surface
// crossing estimate of fluence). Count is no estimator: the number of them.
enum class Estimator : std::uint8_t {
    Fluence,        // track length in a sphere, 1e-9 cm; on the disc the weights, 1e-9
    EnergyFluence,  // the same times the photon's energy, 1e-6 keV cm (sphere) or 1e-6 keV (disc)
    AirKerma,       // the same times (mu_en/rho)(E) of air: 1e-6 keV cm3/g or 1e-6 keV cm2/g
    WaterKerma,     // ... of liquid water
    TissueKerma,    // ... of soft tissue
    // Forced detection (engine/transport/forced_detection.h): the scattered
    // photons' expected contributions, scored at every collision of a run
    // asked for them; the same quantities as the five above, scattered only.
    ForcedFluence,
    ForcedEnergyFluence,
    ForcedAirKerma,
    ForcedWaterKerma,
    ForcedTissueKerma,
    Counts,         // flights counted in a sphere by the counting rule
    TrackLength,    // the path length of flights inside a sphere, in track units
    Incident,       // source photons entering the phantom within 0.5 cm of the axis
    DiscFluence,    // the disc's crossings weighted by 1 / |cos|, 1e-9, per bin
    DiscEnergyFluence,  // the same times the photon's energy, 1e-6 keV, per bin
    ForcedScatter,  // forced detection's scattered track length (disc: weight), per bin
    ExactPrimary,   // the primary's expected track length (disc: weight), computed, per bin
    Count
};

inline constexpr std::size_t kEstimatorCount = static_cast<std::size_t>(Estimator::Count);

// One value per estimator, indexed by the estimator.
template <class T>
struct EstimatorArray {
    std::array<T, kEstimatorCount> items{};

    constexpr T& operator[](Estimator e) { return items[static_cast<std::size_t>(e)]; }
    constexpr const T& operator[](Estimator e) const { return items[static_cast<std::size_t>(e)]; }
    constexpr auto begin() { return items.begin(); }
    constexpr auto end() { return items.end(); }
    constexpr auto begin() const { return items.begin(); }
    constexpr auto end() const { return items.end(); }
    static constexpr std::size_t size() { return kEstimatorCount; }
    bool operator==(const EstimatorArray&) const = default;
};

// The four axes of every estimator, outermost first, as files name them.
inline constexpr std::array<const char*, 4> kTallyAxisNames{"place", "component", "bin", "batch"};

struct TallyAxis {
    const char* name;
    int size;
};

// An estimator's redundant sum over energy: its cells summed over the bins of
// spectrum batch b equal the cells of estimator `total` at place `firstPlace`
// + its own place, summed over the dose batches of b (the same whole units
// added to both).
struct BinnedSum {
    Estimator total = Estimator::Count;  // Count: none
    int firstPlace = 0;
};

// How a row's cells are formed: scored by the analog transport as photons
// happen to pass (the track length, the counting rule, the crossings), scored
// as expected contributions by forced detection in the same histories, or
// computed after the histories (the exact primary).
enum class RowSource : std::uint8_t { Analog, Forced, Computed };

struct EstimatorShape {
    Estimator estimator;
    const char* key;  // its name in files
    int places;
    int components;
    int bins;
    int batches;
    const char* unit;  // of one cell
    BinnedSum binnedSum{};
    RowSource source = RowSource::Analog;
    // A row of forced detection estimates the scattered component of this
    // analog row, place for place (Count: none).
    Estimator counterpart = Estimator::Count;

    constexpr std::array<TallyAxis, 4> axes() const {
        return {{{kTallyAxisNames[0], places},
                 {kTallyAxisNames[1], components},
                 {kTallyAxisNames[2], bins},
                 {kTallyAxisNames[3], batches}}};
    }
    // Kept per energy bin (bins 1..300), or summed over energy (the one bin 0).
    constexpr bool perBin() const { return bins > 1; }
};

inline constexpr std::array<EstimatorShape, kEstimatorCount> kEstimators{{
    {Estimator::Fluence, "fluence", kTallyPlaces, kTallyComponents, 1, kDoseBatches, "1e-9 cm; on the disc 1e-9"},
    {Estimator::EnergyFluence, "energyFluence", kTallyPlaces, kTallyComponents, 1, kDoseBatches,
     "1e-6 keV cm; on the disc 1e-6 keV"},
    {Estimator::AirKerma, "airKerma", kTallyPlaces, kTallyComponents, 1, kDoseBatches,
     "1e-6 keV cm3/g; on the disc 1e-6 keV cm2/g"},
    {Estimator::WaterKerma, "waterKerma", kTallyPlaces, kTallyComponents, 1, kDoseBatches,
     "1e-6 keV cm3/g; on the disc 1e-6 keV cm2/g"},
    {Estimator::TissueKerma, "tissueKerma", kTallyPlaces, kTallyComponents, 1, kDoseBatches,
     "1e-6 keV cm3/g; on the disc 1e-6 keV cm2/g"},
    // Forced detection's sums: one component, the scattered photons.
    {Estimator::ForcedFluence, "forcedFluence", kTallyPlaces, 1, 1, kDoseBatches, "1e-9 cm; on the disc 1e-9", {},
     RowSource::Forced, Estimator::Fluence},
    {Estimator::ForcedEnergyFluence, "forcedEnergyFluence", kTallyPlaces, 1, 1, kDoseBatches,
     "1e-6 keV cm; on the disc 1e-6 keV", {}, RowSource::Forced, Estimator::EnergyFluence},
    {Estimator::ForcedAirKerma, "forcedAirKerma", kTallyPlaces, 1, 1, kDoseBatches,
     "1e-6 keV cm3/g; on the disc 1e-6 keV cm2/g", {}, RowSource::Forced, Estimator::AirKerma},
    {Estimator::ForcedWaterKerma, "forcedWaterKerma", kTallyPlaces, 1, 1, kDoseBatches,
     "1e-6 keV cm3/g; on the disc 1e-6 keV cm2/g", {}, RowSource::Forced, Estimator::WaterKerma},
    {Estimator::ForcedTissueKerma, "forcedTissueKerma", kTallyPlaces, 1, 1, kDoseBatches,
     "1e-6 keV cm3/g; on the disc 1e-6 keV cm2/g", {}, RowSource::Forced, Estimator::TissueKerma},
    {Estimator::Counts, "counts", kTallySpheres, kTallyComponents, kTallyBinSlots, kTallyBatches, "1 flight"},
    {Estimator::TrackLength, "trackUnits", kTallySpheres, kTallyComponents, kTallyBinSlots, kTallyBatches, "1e-9 cm",
     {Estimator::Fluence, 0}},
    {Estimator::Incident, "incident", 1, 1, kTallyBinSlots, kTallyBatches, "1 photon"},
    {Estimator::DiscFluence, "discFluence", 1, kTallyComponents, kTallyBinSlots, kTallyBatches, "1e-9",
     {Estimator::Fluence, kEntranceDisc}},
    {Estimator::DiscEnergyFluence, "discEnergyFluence", 1, kTallyComponents, kTallyBinSlots, kTallyBatches,
     "1e-6 keV", {Estimator::EnergyFluence, kEntranceDisc}},
    // Forced detection's scattered fluence spectrum: the spheres' expected
    // track length and the disc's expected crossing weight, per bin of the
    // photon's energy after the scatter.
    {Estimator::ForcedScatter, "forcedScatter", kTallyPlaces, 1, kTallyBinSlots, kTallyBatches,
     "1e-9 cm; on the disc 1e-9", {Estimator::ForcedFluence, 0}, RowSource::Forced},
    // Not sampled: the run's primary photons' expected track length in each
    // sphere and expected crossing weight on the disc (the primary of
    // TrackLength and DiscFluence, as their histories grow), formed once after
    // the histories from the photons run per bin (engine/transport/exact_primary.h):
    // one batch, the primary component only.
    {Estimator::ExactPrimary, "exactPrimary", kTallyPlaces, 1, kTallyBinSlots, 1, "1e-9 cm; on the disc 1e-9", {},
     RowSource::Computed},
}};

namespace tally_layout_detail {

constexpr std::size_t doseEstimatorCount() {
    std::size_t n = 0;
    for (const EstimatorShape& shape : kEstimators) n += shape.perBin() || shape.source != RowSource::Analog ? 0 : 1;
    return n;
}

}  // namespace tally_layout_detail

// The analog estimators summed over energy, for the dosimetric figures, in
// the order of their rows.
inline constexpr auto kDoseEstimators = [] {
    std::array<Estimator, tally_layout_detail::doseEstimatorCount()> out{};
    std::size_t i = 0;
    for (const EstimatorShape& shape : kEstimators) {
        if (!shape.perBin() && shape.source == RowSource::Analog) out[i++] = shape.estimator;
    }
    return out;
}();

namespace tally_layout_detail {

constexpr bool rowsInEnumOrder() {
    for (std::size_t i = 0; i < kEstimators.size(); ++i) {
        if (static_cast<std::size_t>(kEstimators[i].estimator) != i) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (std::string_view(kEstimators[i].key) == kEstimators[j].key) return false;
        }
        const BinnedSum& sum = kEstimators[i].binnedSum;
        if (sum.total != Estimator::Count) {
            // A per-bin estimator whose places lie within its total's, summed over energy.
            const EstimatorShape& total = kEstimators[static_cast<std::size_t>(sum.total)];
            if (!kEstimators[i].perBin() || total.perBin() || sum.firstPlace + kEstimators[i].places > total.places ||
                kEstimators[i].components != total.components) {
                return false;
            }
        }
    }
    return true;
}

constexpr std::size_t cellsOf(const EstimatorShape& shape) {
    return static_cast<std::size_t>(shape.places) * static_cast<std::size_t>(shape.components) *
           static_cast<std::size_t>(shape.bins) * static_cast<std::size_t>(shape.batches);
}

}  // namespace tally_layout_detail

static_assert(tally_layout_detail::rowsInEnumOrder(),
              "kEstimators holds one row per estimator, in enum order, each under its own key");

// The shape of an estimator.
constexpr const EstimatorShape& shapeOf(Estimator e) { return kEstimators[static_cast<std::size_t>(e)]; }

// The index of an estimator's first cell.
constexpr std::size_t tallyOffset(Estimator e) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(e); ++i) offset += tally_layout_detail::cellsOf(kEstimators[i]);
    return offset;
}

// The number of cells of an estimator, and of all of them.
constexpr std::size_t tallyCellsOf(Estimator e) { return tally_layout_detail::cellsOf(shapeOf(e)); }
inline constexpr std::size_t kTallyCells =
    tallyOffset(kEstimators.back().estimator) + tallyCellsOf(kEstimators.back().estimator);

// The step between neighbouring batches.
inline constexpr std::size_t kBatchStride = 1;

// The cell of estimator e, place, component, bin and batch (of the
// estimator's own batches).
constexpr std::size_t tallyIndex(Estimator e, int place, int component, int bin, int batch) {
    CORVANE_EXPECTS(static_cast<std::size_t>(e) < kEstimators.size(), "an estimator of the layout");
    const EstimatorShape& shape = shapeOf(e);
    CORVANE_EXPECTS(place >= 0 && place < shape.places, "a place of the estimator's places");
    CORVANE_EXPECTS(component >= 0 && component < shape.components, "a component of the estimator's components");
    CORVANE_EXPECTS(bin >= 0 && bin < shape.bins, "a bin of the estimator's bins");
    CORVANE_EXPECTS(batch >= 0 && batch < shape.batches, "a batch of the estimator's batches");
    const auto row = static_cast<std::size_t>(place) * static_cast<std::size_t>(shape.components) +
                     static_cast<std::size_t>(component);
    return tallyOffset(e) +
           (row * static_cast<std::size_t>(shape.bins) + static_cast<std::size_t>(bin)) *
               static_cast<std::size_t>(shape.batches) +
           static_cast<std::size_t>(batch) * kBatchStride;
}

// The batch of estimator e that holds a history of dose batch `doseBatch`
// (batch 0 of an estimator of one batch).
constexpr int batchIn(Estimator e, int doseBatch) {
    CORVANE_EXPECTS(doseBatch >= 0 && doseBatch < kDoseBatches, "a dose batch");
    return doseBatch * shapeOf(e).batches / kDoseBatches;
}

// The estimator a cell belongs to.
constexpr Estimator estimatorOfCell(std::size_t cell) {
    for (std::size_t i = kEstimators.size(); i-- > 1;) {
        if (cell >= tallyOffset(kEstimators[i].estimator)) return kEstimators[i].estimator;
    }
    return kEstimators[0].estimator;
}

// The batch of a cell (of its estimator's batches), and the same cell in the
// batch that holds dose batch `doseBatch`.
constexpr int batchOfCell(std::size_t cell) {
    return static_cast<int>(cell % static_cast<std::size_t>(shapeOf(estimatorOfCell(cell)).batches));
}
constexpr std::size_t cellInDoseBatch(std::size_t cell, int doseBatch) {
    const Estimator e = estimatorOfCell(cell);
    const auto batches = static_cast<std::size_t>(shapeOf(e).batches);
    return cell - cell % batches + static_cast<std::size_t>(batchIn(e, doseBatch));
}

namespace tally_layout_detail {
constexpr bool everyEstimatorStartsAtABatchGroup() {
    for (const EstimatorShape& shape : kEstimators) {
        if (tallyOffset(shape.estimator) % static_cast<std::size_t>(shape.batches) != 0) return false;
    }
    return true;
}
}  // namespace tally_layout_detail

// Every estimator starts at a whole number of its batch groups, so that the
// batch of a cell is its index modulo its batch count.
static_assert(tally_layout_detail::everyEstimatorStartsAtABatchGroup());
// The sizes the engine's loops and the file formats rely on.
static_assert(tallyIndex(kEstimators.back().estimator, shapeOf(kEstimators.back().estimator).places - 1,
                         shapeOf(kEstimators.back().estimator).components - 1,
                         shapeOf(kEstimators.back().estimator).bins - 1,
                         shapeOf(kEstimators.back().estimator).batches - 1) == kTallyCells - 1);
static_assert(tallyIndex(Estimator::Counts, kTallySpheres - 1, kTallyComponents - 1, kTallyBinSlots - 1,
                         kTallyBatches - 1) + 1 == tallyOffset(Estimator::TrackLength));

// The cells themselves: whole numbers, so that sums do not depend on the
// order in which histories are added up.
using TallyCells = std::array<std::int64_t, kTallyCells>;

// The sum over the batches of one quantity.
inline std::int64_t sumOverBatches(const TallyCells& cells, Estimator e, int place, int component, int bin) {
    const std::size_t first = tallyIndex(e, place, component, bin, 0);
    std::int64_t sum = 0;
    for (int b = 0; b < shapeOf(e).batches; ++b) sum += cells[first + static_cast<std::size_t>(b) * kBatchStride];
    return sum;
}

}  // namespace corvane
