#pragma once
// The layout of a run's tallies: every estimator of the run kept per sphere,
// component, energy bin and batch in one flat array of 64-bit integer cells.
//
// One index convention throughout:
//   sphere     0..5   the spheres on the beam axis at 0, 2, 5, 10, 15 and 20 cm depth
//   component  0..1   0 primary photons, 1 scattered photons
//   bin        0..300 the 0.5 keV energy bins, bin k ending at 0.5 k keV; bin 0 is
//                     never filled (kept so that bin k sits at index k)
//   batch      0..9   the histories of a bin, in the order the random stream runs
//                     them, split into ten consecutive batches
// An estimator that is not kept per sphere or per component (the incident
// counts) has one sphere and one component, both index 0.
//
// Cells are laid out estimator by estimator; within an estimator sphere,
// component, bin and batch, the batch varying fastest: the cells of one
// quantity in its ten batches lie side by side, and moving an addition from
// one batch to another moves it by the difference of the batches.
//
// A new estimator is one more row of kEstimators below (and its name in the
// enum); sizes, offsets and iterations follow from the table.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr int kTallySpheres = 6;
inline constexpr int kTallyComponents = 2;
inline constexpr int kTallyBinSlots = 301;  // bins 0..300, bin 0 unused
inline constexpr int kTallyBatches = 10;

inline constexpr int kPrimary = 0;
inline constexpr int kScattered = 1;

// The quantities a run tallies, in the order of their cells.
enum class Estimator : std::uint8_t {
    Counts,       // flights counted in a sphere by the counting rule
    TrackLength,  // the path length of flights inside a sphere, in track units
    Incident,     // source photons entering the phantom within 0.5 cm of the axis
};

struct EstimatorShape {
    Estimator estimator;
    int spheres;
    int components;
};

inline constexpr std::array<EstimatorShape, 3> kEstimators{{
    {Estimator::Counts, kTallySpheres, kTallyComponents},
    {Estimator::TrackLength, kTallySpheres, kTallyComponents},
    {Estimator::Incident, 1, 1},
}};

namespace tally_layout_detail {

constexpr bool rowsInEnumOrder() {
    for (std::size_t i = 0; i < kEstimators.size(); ++i) {
        if (static_cast<std::size_t>(kEstimators[i].estimator) != i) return false;
    }
    return true;
}

constexpr std::size_t cellsOf(const EstimatorShape& shape) {
    return static_cast<std::size_t>(shape.spheres) * static_cast<std::size_t>(shape.components) * kTallyBinSlots *
           kTallyBatches;
}

}  // namespace tally_layout_detail

static_assert(tally_layout_detail::rowsInEnumOrder(), "kEstimators holds one row per estimator, in enum order");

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

// The steps between neighbouring cells.
inline constexpr std::size_t kBatchStride = 1;
inline constexpr std::size_t kBinStride = kTallyBatches;
inline constexpr std::size_t kComponentStride = kBinStride * kTallyBinSlots;

// The cell of estimator e, sphere, component, bin and batch.
constexpr std::size_t tallyIndex(Estimator e, int sphere, int component, int bin, int batch) {
    const auto components = static_cast<std::size_t>(shapeOf(e).components);
    return tallyOffset(e) +
           (static_cast<std::size_t>(sphere) * components + static_cast<std::size_t>(component)) * kComponentStride +
           static_cast<std::size_t>(bin) * kBinStride + static_cast<std::size_t>(batch) * kBatchStride;
}

// The batch of a cell, and the same cell in another batch.
constexpr int batchOfCell(std::size_t cell) { return static_cast<int>(cell % kTallyBatches); }
constexpr std::size_t cellInBatch(std::size_t cell, int batch) {
    return cell - cell % kTallyBatches + static_cast<std::size_t>(batch);
}

// Every estimator starts at a whole number of batch groups, so that the
// batch of a cell is its index modulo the batch count.
static_assert(tallyOffset(Estimator::TrackLength) % kTallyBatches == 0);
static_assert(tallyOffset(Estimator::Incident) % kTallyBatches == 0);
static_assert(kTallyCells % kTallyBatches == 0);
// The sizes the engine's loops and the file formats rely on.
static_assert(kTallyCells == 2 * 6 * 2 * 301 * 10 + 301 * 10);
static_assert(tallyIndex(Estimator::Incident, 0, 0, kTallyBinSlots - 1, kTallyBatches - 1) == kTallyCells - 1);
static_assert(tallyIndex(Estimator::Counts, kTallySpheres - 1, kTallyComponents - 1, kTallyBinSlots - 1,
                         kTallyBatches - 1) + 1 == tallyOffset(Estimator::TrackLength));

// The cells themselves: whole numbers, so that sums do not depend on the
// order in which histories are added up.
using TallyCells = std::array<std::int64_t, kTallyCells>;

// The sum over the batches of one quantity.
inline std::int64_t sumOverBatches(const TallyCells& cells, Estimator e, int sphere, int component, int bin) {
    const std::size_t first = tallyIndex(e, sphere, component, bin, 0);
    std::int64_t sum = 0;
    for (int b = 0; b < kTallyBatches; ++b) sum += cells[first + static_cast<std::size_t>(b) * kBatchStride];
    return sum;
}

}  // namespace corvane
