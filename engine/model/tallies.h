#pragma once
// Counts of the six on-axis spheres and of the source, by energy bin, the
// track length of the photons' paths inside each sphere, the entrance disc's
// fluence, and the dosimetric sums of the spheres and the disc, all kept per
// batch in the cells of the tally layout (record/tally_layout.h, whose index
// convention every index here follows: place 0..5 the spheres and 6 the
// disc, component 0 primary and 1 scattered, bin 1..300, batch 0..9 of the
// spectra and 0..99 of the dosimetric sums).
// Counts are whole numbers kept exactly in 64-bit integers (a 32-bit float
// counter would stop growing at 16 777 216). Track lengths are kept in fixed
// point, whole units of 1e-9 cm (kTrackUnitsPerCm), so that their sums, too,
// do not depend on the order in which histories are added up (on one core or
// several).
//
// The histories of a bin, indexed 0..n-1 in the order the random stream runs
// them, fall into kDoseBatches consecutive dose batches, history i into
// floor(kDoseBatches i / n), and into kBatches spectrum batches, ten dose
// batches each. The counts of the result file are the sums over the batches;
// the total component is primary plus scattered.

#include <cstdint>

#include "model/energy_grid.h"
#include "model/phantom.h"
#include "record/tally_layout.h"

namespace corvane {

inline constexpr int kBatches = kTallyBatches;

static_assert(kTallySpheres == kSpheres && kTallyBinSlots == kBins + 1, "the layout holds every sphere and bin");

// The unit of the track-length tallies: 1e-9 cm. A chord of a 1 cm sphere is
// at most 1e9 units. Headroom: 10^8 photons per cm2 on a 60 cm field are
// 2.8e11 histories; the whole track length they leave in one sphere is the
// sphere's mean fluence times its volume, below 10 x 10^8 /cm2 x 0.524 cm3 =
// 5.2e8 cm = 5.2e17 units even with a scatter fluence nine times the
// incident one, 17 times below the 9.2e18 a signed 64-bit integer holds;
// one cell (a sphere, component, bin and batch) holds a part of that.
//
// The dosimetric sums keep the photon's energy and kerma in units of 1e-6
// (keV cm, keV cm3/g; on the disc keV, keV cm2/g). Photons are followed down
// to 2 keV, where E (mu_en/rho) is largest: below 1.3e3 keV cm2/g for air,
// water and soft tissue. So a chord adds at most 1 cm x 1.3e3 x 1e6 = 1.3e9
// units, a disc crossing at most 2 / 0.05 x 1.3e3 x 1e6 = 5.2e10 (both far
// inside the batch log's 44-bit values), and a sphere's sum at 10^8 photons
// per cm2 at most 5.2e8 cm x 1.3e3 x 1e6 = 6.8e17 units, 13 times below
// 9.2e18; the disc's, whose weights add to about the fluence times its area
// (1.5 x 10^8 x 0.785), about 1.5e17.
//
// Forced detection's sums (transport/forced_detection.h) hold the same
// quantities in the same units, formed as whole units by stochastic rounding:
// their expectations are the analog scattered sums', so the same headroom
// holds for them; a single addition is at most 2^40 units (larger ones are
// added in parts), inside the batch log's values, and a merge of replicas
// refuses a sum that would pass 2^63 - 1 rather than wrap. Exact integers, so
// that they too do not depend on the order of the histories.
inline constexpr double kTrackUnitsPerCm = 1e9;
inline constexpr double kEnergyUnitsPerKeV = 1e6;

// The cosine to the axis below which a crossing of the entrance disc weighs
// 2 / kDiscGrazingCosine instead of 1 / |cos| (transport/kerma_table.h).
inline constexpr double kDiscGrazingCosine = 0.05;

// The dose batch of history `index` (0-based) among the `histories` of its bin.
inline int batchOf(std::int32_t index, std::int32_t histories) {
    return static_cast<int>(static_cast<std::int64_t>(kDoseBatches) * index / histories);
}

struct Tallies {
    TallyCells cells{};

    // Zeroes every cell.
    void clear() { cells.fill(0); }

    std::int64_t& at(Estimator e, int sphere, int component, int bin, int batch) {
        return cells[tallyIndex(e, sphere, component, bin, batch)];
    }
    std::int64_t at(Estimator e, int sphere, int component, int bin, int batch) const {
        return cells[tallyIndex(e, sphere, component, bin, batch)];
    }

    // Sums over the batches: the flights counted in sphere s, component c
    // (kPrimary, kScattered), bin k; primary and scattered together; the
    // incident count of bin k.
    std::int64_t count(int sphere, int component, int bin) const {
        return sumOverBatches(cells, Estimator::Counts, sphere, component, bin);
    }
    std::int64_t totalCount(int sphere, int bin) const {
        return count(sphere, kPrimary, bin) + count(sphere, kScattered, bin);
    }
    std::int64_t incidentCount(int bin) const { return sumOverBatches(cells, Estimator::Incident, 0, 0, bin); }

    // total += a, cell by cell.
    void add(const Tallies& a) {
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i] += a.cells[i];
    }
};

namespace tallies_detail {

struct Fnv1a {
    std::uint64_t value = 1469598103934665603ull;
    void add(std::int64_t v) { value = (value ^ static_cast<std::uint64_t>(v)) * 1099511628211ull; }
};

}  // namespace tallies_detail

// A 64-bit FNV-1a hash over the counts summed over batches and the incident
// counts: one number that changes with any count. It walks the counts as
// they were first kept, 7 sphere places (place 0 unused, sphere s at s + 1)
// of 4 component places (place 0 unused, primary at 1, scattered at 2, the
// total at 3, hashed as 0) of the 301 bins, then the incident count of each
// bin, so that the checksums noted from earlier runs still compare.
inline std::uint64_t tallyChecksum(const Tallies& tallies) {
    tallies_detail::Fnv1a checksum;
    for (int k = 0; k < kTallyBinSlots * 4; ++k) checksum.add(0);  // sphere place 0
    for (int s = 0; s < kTallySpheres; ++s) {
        for (int k = 0; k < kTallyBinSlots; ++k) checksum.add(0);  // component place 0
        for (int c = 0; c < kTallyComponents; ++c) {
            for (int k = 0; k < kTallyBinSlots; ++k) checksum.add(tallies.count(s, c, k));
        }
        for (int k = 0; k < kTallyBinSlots; ++k) checksum.add(0);  // the total's place
    }
    for (int k = 0; k < kTallyBinSlots; ++k) checksum.add(tallies.incidentCount(k));
    return checksum.value;
}

// The same over every cell kept per batch: the estimators in their order,
// each batch by batch, then place by place, component by component, bin by
// bin.
inline std::uint64_t batchTallyChecksum(const Tallies& tallies) {
    tallies_detail::Fnv1a checksum;
    for (const EstimatorShape& shape : kEstimators) {
        for (int b = 0; b < shape.batches; ++b)
            for (int s = 0; s < shape.places; ++s)
                for (int c = 0; c < shape.components; ++c)
                    for (int k = 0; k < shape.bins; ++k) checksum.add(tallies.at(shape.estimator, s, c, k, b));
    }
    return checksum.value;
}

}  // namespace corvane
