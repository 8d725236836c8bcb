#pragma once
// The redundancy a companion of version 3 or 4 carries in itself, for every
// per-bin estimator whose row of the tally layout names its sum over energy
// (EstimatorShape::binnedSum). Every chord of a
// photon's path in a sphere adds the same whole number of units (1e-9 cm) to
// the sphere's track length of its bin and spectrum batch and to the
// dosimetric fluence of its dose batch; every crossing of the entrance disc
// adds the same units to the disc's spectrum and to its dosimetric fluence.
// Spectrum batch b holds the histories of dose batches 10 b to 10 b + 9, so
// per place, component and batch b:
//   sum over bins of trackUnits[b]     = sum of fluence[10 b .. 10 b + 9]
//   sum over bins of disc.spectrum[b]  = sum of disc fluence[10 b .. 10 b + 9]
// exactly, the depth-0 sphere's source rays and the disc's grazing weights
// included (both are added through the same units). Measured on runs of 25 to
// 150 kV, both materials, 50 to 300 bins, fields of 0 to 20 cm: every sum
// agreed. A changed digit in a tally breaks one of them. The key of a fault
// is the file's own: "spheres[2].scatter.trackUnits" in version 3,
// "tallies.trackUnits.cells[2][1]" in version 4.

#include <optional>
#include <string>

#include "record/companion_file.h"

namespace corvane {

struct CompanionSumsFault {
    std::string key;      // the tally whose sum disagrees, as the file names it
    std::string problem;  // what disagrees with what
};

// The first redundant sum of `companion` that disagrees, or none; none for a
// companion without dosimetry (versions 1 and 2).
std::optional<CompanionSumsFault> companionSumsFault(const CompanionFile& companion);

}  // namespace corvane
