#include "run/simulation.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "record/companion_file.h"
#include "model/energy_grid.h"
#include "transport/exact_primary.h"
#include "transport/interactions.h"
#include "transport/material_lookups.h"
#include "tube/tungsten_target.h"
#include "transport/random_generator.h"

namespace corvane {

RunSpectrum planRun(const RunParameters& conditions, const AttenuationTable& attenuation) {
    RunSpectrum planned;
    planned.incident = tubeSpectrum(conditions, attenuation);
    checkHistoryCounts(conditions, planned.incident);
    for (int k = 1; k <= kBins; ++k) {
        planned.histories[static_cast<std::size_t>(k)] = historyCount(conditions, planned.incident, k);
    }
    return planned;
}

UnavailableSums unavailableSums(const KermaTable& kerma) {
    UnavailableSums out;
    for (const UnavailableKerma& u : kerma.unavailable()) {
        const auto at = std::find(kDoseEstimators.begin(), kDoseEstimators.end(), u.estimator);
        out[kCompanionDoseKeys[static_cast<std::size_t>(at - kDoseEstimators.begin())]] = u.reason;
    }
    return out;
}

RunRecord simulate(const RunParameters& conditions, const RunData& data, const SimulationOptions& options) {
    RunRecord record;
    record.spectrum = planRun(conditions, data.attenuation);
    record.tallies = std::make_unique<Tallies>();
    record.tallies->clear();
    RandomGenerator random;
    random.initialise();
    // Replica R runs the stretch of the one stream that starts R x 2^50 draws
    // after replica 0's, reached by a jump (the serial run and the parallel
    // scheduler both start from the generator's position). The stream's
    // period is 2^13 (2^55 - 1), about 2^68, so the 16384 replicas (2^64
    // draws) lie on it without wrapping. A run takes at most 300 bins of
    // fewer than 2^31 histories each (checkHistoryCounts), below 2^39.3
    // histories; the gold runs take 9 to 44 draws a history (the most at
    // 150 kV with copper in water), so the largest run takes about 2^44.7
    // draws, 2^5 below the 2^50 between replicas: a run would need a mean of
    // over 1747 draws a history to reach the next replica's stretch.
    const std::uint64_t replicaStart = random.position() + static_cast<std::uint64_t>(options.replica) * kReplicaStride;
    if (options.replica > 0) random.advanceTo(replicaStart);
    const KermaTable kerma(data.attenuation, options.grazingCosine);
    record.unavailable = unavailableSums(kerma);

    std::ostream discarded(nullptr);
    std::ostream& progress = options.progress ? options.progress(record.spectrum) : discarded;

    // The one place where the run is shared among cores or kept on one.
    record.cores = options.reference ? 1 : options.threads > 0 ? options.threads : availableCores();
    record.forced = options.forced && !options.reference;
    const std::clock_t processorStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    if (options.reference) {
        runHistoriesReference(conditions, record.spectrum.incident, data.material, kerma, random, *record.tallies, progress,
                              &record.statistics);
    } else if (record.cores >= 2) {
        ParallelSettings settings;
        settings.cores = record.cores;
        settings.stop = options.stop;
        settings.forced = options.forced;
        // A forced history takes several times an analog one and logs a
        // hundred additions or so: shorter pieces keep the rounds as long
        // and the logs small.
        if (options.forced) settings.pieceHistories = 1 << 12;
        runHistoriesInParallel(conditions, record.spectrum.incident, data.material, kerma, random, *record.tallies,
                               progress, &record.statistics, settings);
    } else {
        runHistories(conditions, record.spectrum.incident, data.material, kerma, random, *record.tallies, progress,
                     &record.statistics, options.stop, options.forced);
    }
    if (stopRequested(options.stop)) throw RunStopped();
    record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    record.processorSeconds = static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    record.draws = random.position() - static_cast<std::uint64_t>(options.replica) * kReplicaStride;
    // The primary computed for the same photons per bin, with the attenuation
    // coefficient every primary flight of a bin takes.
    setExactPrimary(*record.tallies, conditions.fieldDiameter, conditions.binCount, record.spectrum.histories,
                    [&](int k) {
                        return asDouble(flightCoefficients(coefficientsAt(data.material, binEnergy(k))).mu);
                    });
    return record;
}

}  // namespace corvane
