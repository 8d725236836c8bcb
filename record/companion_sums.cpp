/*
 * Checks the sums that a companion file of dosimetry carries twice. For each estimator whose
 * layout names a total, companionSumsFault adds a batch's cells over its energy bins and compares
 * the result with the matching run of dose batches of the total. It adds both in 128-bit integers.
 * The first disagreement is returned with keys spelled as the file's own version spells them,
 * through where, and with its numbers printed by decimal.
 */
#include "record/companion_sums.h"

#include <cstdint>

namespace corvane {
namespace {

// Sums of up to 300 bins of 64-bit tallies, exact.
using WideSum = __int128;

// Builds the digits by repeated division, because std::to_string takes no __int128. Each negative
// remainder is negated on its own, so the most negative value is never negated whole. For example,
// -42 gives 2, then 4, then "-42".
std::string decimal(WideSum value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    for (; value != 0; value /= 10) digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -(value % 10) : value % 10)));
    return negative ? "-" + digits : digits;
}

// Where a version 3 file keeps the cells of a place and component (its names
// for the spectra and fluence sums); version 4 names them under "tallies".
std::string where(const CompanionFile& c, Estimator e, int place, int component) {
    const std::string name = component == kPrimary ? "primary" : "scatter";
    // Only the three estimators with version 3 names take this branch. Every other estimator, in
    // any version, falls through to the "tallies." key.
    if (c.formatVersion < 4) {
        if (e == Estimator::TrackLength) return "spheres[" + std::to_string(place) + "]." + name + ".trackUnits";
        if (e == Estimator::DiscFluence) return "dosimetry.disc.spectrum." + name;
        if (e == Estimator::Fluence) {
            return place == kEntranceDisc ? "dosimetry.disc." + name + ".fluence"
                                          : "dosimetry.spheres[" + std::to_string(place) + "]." + name + ".fluence";
        }
    }
    return std::string("tallies.") + shapeOf(e).key + ".cells[" + std::to_string(place) + "][" +
           std::to_string(component) + "]";
}

}  // namespace

std::optional<CompanionSumsFault> companionSumsFault(const CompanionFile& c) {
    // The number of dose batches that make up one spectrum batch.
    constexpr int perBatch = kCompanionDoseBatches / kCompanionBatches;
    for (const EstimatorShape& shape : kEstimators) {
        const BinnedSum& sum = shape.binnedSum;
        // Skips a row that names no total, which is marked by Count, and a companion that lacks
        // either tally.
        if (sum.total == Estimator::Count || !companionHolds(c, shape.estimator) || !companionHolds(c, sum.total)) {
            continue;
        }
        for (int place = 0; place < shape.places; ++place) {
            for (int component = 0; component < shape.components; ++component) {
                for (int b = 0; b < shape.batches; ++b) {
                    WideSum bins = 0, dose = 0;
                    // Energy bins run from 1 to binCount. The total keeps its value at bin 0.
                    for (int k = 1; k <= c.binCount; ++k) bins += companionCell(c, shape.estimator, place, component, k, b);
                    // For perBatch 10 and b 2, this runs over dose batches 20 to 29.
                    for (int i = b * perBatch; i < (b + 1) * perBatch; ++i) {
                        dose += companionCell(c, sum.total, sum.firstPlace + place, component, 0, i);
                    }
                    // The comparison is exact because both sums are integers. Only the first
                    // mismatch is reported.
                    if (bins != dose) {
                        return CompanionSumsFault{
                            where(c, shape.estimator, place, component),
                            "batch " + std::to_string(b) + " sums to " + decimal(bins) + " units over its bins, but \"" +
                                where(c, sum.total, sum.firstPlace + place, component) + "\" holds " + decimal(dose) +
                                " in dose batches " + std::to_string(b * perBatch) + " to " +
                                std::to_string((b + 1) * perBatch - 1) + "; the two are the same units and must agree"};
                    }
                }
            }
        }
    }
    // Also returned when no estimator's sums apply to this companion.
    return std::nullopt;
}

}  // namespace corvane
