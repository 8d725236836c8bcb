/*
 * Runs a run's photon histories on one thread, bin by bin, through one template loop shared by the
 * fast physics (optionally scoring forced detection) and the reference physics. runBins asks
 * historyCount how many histories each bin gets, writes the bin's progress line, and calls
 * trackPhoton for each history with its dose batch, summing the flights it returns.
 * checkHistoryCounts throws for a bin whose count would not fit, while historyCount quietly gives
 * 0 for such a bin. With forced detection, runHistories owns the tables and the per-core scorer
 * for the whole run and hands the scorer to the physics by raw pointer.
 */
#include "transport/histories.h"

#include <cmath>
#include <memory>
#include <string>

#include "record/condition_limits.h"
#include "record/engine_error.h"
#include "record/message_text.h"
#include "model/arithmetic.h"
#include "transport/fast_physics.h"
#include "transport/forced_detection.h"
#include "transport/photon_history.h"
#include "transport/reference_physics.h"

namespace corvane {

// Both readings of the rules offer what a history and the samplers ask.
static_assert(HistoryPhysics<FastPhysics, RandomGenerator>);
static_assert(HistoryPhysics<const ReferencePhysics, RandomGenerator>);
static_assert(MaterialLookups<FastPhysics> && MaterialLookups<ReferencePhysics>);

namespace {

// Physics is deduced as const ReferencePhysics for the reference run, so the loop calls only what
// both physics offer. Bins run from 1 in order and histories in index order within a bin, so the
// random stream is consumed the same way whatever the stretches.
template <class Physics>
void runBins(const RunParameters& parameters, const IncidentSpectrum& spectrum, Physics& physics,
             RandomGenerator& random, Tallies& tallies, std::ostream& progress, HistoryStatistics* statistics,
             const StopRequest* stop) {
    // Counts gather here and reach *statistics only after the last bin, so a stopped run leaves
    // *statistics as the caller had it.
    HistoryStatistics counted;
    const int bins = binsInTables(parameters.binCount);
    for (int k = 1; k <= bins; ++k) {
        writeProgressLine(progress, k, parameters);
        const std::int32_t n = historyCount(parameters, spectrum, k);
        // A bin with no histories, including one that historyCount refuses, still gets its
        // progress line.
        if (n <= 0) continue;
        // prepareForBin is called only if the Physics type has it, as the requires expression
        // decides at compile time.
        if constexpr (requires { physics.prepareForBin(n); }) physics.prepareForBin(n);
        std::int64_t flights = 0;
        // The same histories in the same order, in stretches, between which
        // a request to stop is seen.
        for (std::int32_t from = 0, to = 0; from < n; from = to) {
            if (stopRequested(stop)) return;
            // Written as n - from > k rather than from + k < n, so from + k is formed only when it
            // stays below n and cannot overflow int32; e.g. n = 150000 with k = 65536 runs [0,
            // 65536), [65536, 131072), [131072, 150000).
            to = n - from > kStopCheckHistories ? from + kStopCheckHistories : n;
            for (std::int32_t h = from; h < to; ++h) {
                // The dose batch depends only on the history's index and the bin's count, not on
                // the stretch the history falls in.
                flights += trackPhoton(k, parameters.fieldDiameter, physics, random, tallies, batchOf(h, n));
            }
        }
        counted.histories += n;
        counted.flights += flights;
    }
    if (statistics) *statistics = counted;
}

}  // namespace

void writeProgressLine(std::ostream& progress, int k, const RunParameters& parameters) {
    progress << " --- " << k << " / " << parameters.binCount << '\n' << std::flush;
}

// The cast truncates: a product of 12300.0 gives 12300 histories and one of 2.7 gives 2. A bin
// outside 1..kBins, a NaN product, or one that binHistoriesFit refuses gives 0 instead of an
// out-of-range cast.
std::int32_t historyCount(const RunParameters& parameters, const IncidentSpectrum& spectrum, int k) {
    if (k < 1 || k > kBins) return 0;
    const double n = asDouble(spectrum[static_cast<std::size_t>(k)]) * parameters.totalPhotons;
    // checkHistoryCounts has refused counts beyond kMostBinHistories.
    if (std::isnan(n) || !binHistoriesFit(n)) return 0;
    return static_cast<std::int32_t>(n);
}

// Reports the first bin that fails, but the advised fluence comes from the bin with the largest
// spectrum share, since that bin bounds every other.
void checkHistoryCounts(const RunParameters& parameters, const IncidentSpectrum& spectrum) {
    const int bins = binsInTables(parameters.binCount);
    for (int k = 1; k <= bins; ++k) {
        const double fraction = asDouble(spectrum[static_cast<std::size_t>(k)]);
        const double n = fraction * parameters.totalPhotons;
        if (!binHistoriesFit(n)) {
            // The largest fluence that keeps every bin's history count below
            // 2^31 is limited by the most populated bin.
            double largest = 0;
            for (int b = 1; b <= bins; ++b) {
                if (spectrum[static_cast<std::size_t>(b)] > largest) largest = spectrum[static_cast<std::size_t>(b)];
            }
            // pi (d/2)^2. totalPhotons is fluence times this area, so the limit is
            // kMostBinHistories / (largest x area); e.g. a 20 cm field has 314.16 cm2.
            const double area = asDouble(parameters.fieldDiameter) * 0.5f *
                                (asDouble(parameters.fieldDiameter) * 0.5f) * kPi;
            std::string advice = "lower the number of incident photons per cm2";
            // The figure is quoted only when both factors are positive, so the division never
            // meets zero.
            if (area > 0 && largest > 0) {
                advice += " below " + countText(static_cast<double>(kMostBinHistories) / (largest * area)) + " /cm2";
            }
            advice += " or the field diameter";
            throw EngineError(ExitStatus::InvalidConditions,
                              "invalid conditions: energy bin " + std::to_string(k) + " would run " +
                                  countText(n) + " photon histories, more than the " +
                                  std::to_string(kMostBinHistories) + " a run can count; " +
                                  advice);
        }
    }
}

// The forced tables are built from the physics's own tables, so the densities they score match the
// ones it samples. forcedTables is declared before forcedDetection, which refers to it, so it is
// destroyed after it.
void runHistories(const RunParameters& parameters, const IncidentSpectrum& spectrum, const MaterialTable& material, const KermaTable& kerma,
                  RandomGenerator& random, Tallies& tallies, std::ostream& progress, HistoryStatistics* statistics,
                  const StopRequest* stop, bool forced) {
    FastPhysics physics(material, kerma);
    std::unique_ptr<const ForcedTables> forcedTables;
    std::unique_ptr<ForcedDetection> forcedDetection;
    if (forced) {
        forcedTables = std::make_unique<const ForcedTables>(physics.tables(), kerma);
        forcedDetection = std::make_unique<ForcedDetection>(*forcedTables);
        physics.setForcedDetection(forcedDetection.get());
    }
    runBins(parameters, spectrum, physics, random, tallies, progress, statistics, stop);
    // Must follow runBins, which on finishing overwrites the whole *statistics, forcedSeconds
    // included, with 0.
    if (statistics && forcedDetection) statistics->forcedSeconds = forcedDetection->seconds();
}

void runHistoriesReference(const RunParameters& parameters, const IncidentSpectrum& spectrum,
                           const MaterialTable& material, const KermaTable& kerma, RandomGenerator& random, Tallies& tallies,
                           std::ostream& progress, HistoryStatistics* statistics) {
    // The reference run takes no stop request and never scores forced detection.
    const ReferencePhysics physics(material, kerma);
    runBins(parameters, spectrum, physics, random, tallies, progress, statistics, nullptr);
}

}  // namespace corvane
