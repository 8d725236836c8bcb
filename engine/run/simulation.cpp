#include "run/simulation.h"

#include <chrono>
#include <ctime>

#include "spectrum/tube_spectrum.h"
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

RunRecord simulate(const RunParameters& conditions, const RunData& data, const SimulationOptions& options) {
    RunRecord record;
    record.spectrum = planRun(conditions, data.attenuation);
    record.tallies = std::make_unique<Tallies>();
    record.tallies->clear();
    RandomGenerator random;
    random.initialise();
    const KermaTable kerma(data.attenuation, options.grazingCosine);

    std::ostream discarded(nullptr);
    std::ostream& progress = options.progress ? options.progress(record.spectrum) : discarded;

    // The one place where the run is shared among cores or kept on one.
    record.cores = options.reference ? 1 : options.threads > 0 ? options.threads : availableCores();
    const std::clock_t processorStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    if (options.reference) {
        runHistoriesReference(conditions, record.spectrum.incident, data.material, kerma, random, *record.tallies, progress,
                              &record.statistics);
    } else if (record.cores >= 2) {
        ParallelSettings settings;
        settings.cores = record.cores;
        runHistoriesInParallel(conditions, record.spectrum.incident, data.material, kerma, random, *record.tallies,
                               progress, &record.statistics, settings);
    } else {
        runHistories(conditions, record.spectrum.incident, data.material, kerma, random, *record.tallies, progress,
                     &record.statistics);
    }
    record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    record.processorSeconds = static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    record.draws = random.position();
    return record;
}

}  // namespace corvane
