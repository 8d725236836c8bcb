// Times the photon histories of the default conditions of the condition input
// window (100 kV, 12 degrees, 2.5 mm Al inherent, 1 mm Al, no Cu, 20 cm field,
// Tucker, constant potential, water) on a reduced photon number, driving the
// engine library directly, and prints histories and flights per second.
//
//   engine_bench [photons per cm2 (default 3000)] [--reference | --one-core | --cores N]
//                [--grazing-cosine C]
//
// The fast run takes every core of the machine, as Corvane does; --one-core
// times it on one core, --cores N on N, and --reference times the plain
// reading of the transport rules (on one core). The tally checksum printed
// last is the same for all of them. --grazing-cosine sets the cosine below
// which a crossing of the entrance disc weighs 2 / C (0.05 in every run of
// Corvane): the same stream run with another cut isolates the grazing
// crossings' part of the disc's kerma, which the printed backscatter factor
// shows.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "record/conditions.h"
#include "record/fixed_field.h"
#include "run/engine.h"

using namespace corvane;

int main(int argc, char** argv) {
    std::string fluence = "3000";
    bool reference = false;
    int cores = availableCores();
    double grazingCosine = kDiscGrazingCosine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0) reference = true;
        else if (std::strcmp(argv[i], "--one-core") == 0) cores = 1;
        else if (std::strcmp(argv[i], "--cores") == 0 && i + 1 < argc) cores = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--grazing-cosine") == 0 && i + 1 < argc) grazingCosine = std::atof(argv[++i]);
        else fluence = argv[i];
    }
    // The photon number read as "B2F.dat" would give it.
    const std::optional<float> photons = parseListReal(fluence);
    if (!photons) {
        std::fprintf(stderr, "engine_bench: %s is not a number of photons per cm2\n", fluence.c_str());
        return 2;
    }
    Conditions conditions;
    conditions.tubePotential = 100;
    conditions.targetAngle = 12;
    conditions.inherentFiltration = 2.5f;
    conditions.aluminiumFilter = 1;
    conditions.copperFilter = 0;
    conditions.fieldDiameter = 20;
    conditions.incidentFluence = *photons;
    conditions.formula = Formula::Tucker;
    conditions.rectification = Rectification::ConstantPotential;
    conditions.material = PhantomMaterial::Water;
    conditions.resultFileName = "bench.csv";

    RunInputs inputs;
    try {
        // The shipped tables only, never an installed copy.
        LoadOptions load;
        load.installedData.clear();
        inputs = loadRunInputs(SHIPPED_DATA, conditionsInMemory(conditions), load);
    } catch (const RunError& e) {
        std::fprintf(stderr, "engine_bench: %s\n", e.message().c_str());
        return 2;
    }
    const RunParameters& parameters = inputs.parameters;

    SimulationOptions options;
    options.threads = cores;
    options.reference = reference;
    options.grazingCosine = grazingCosine;
    const RunOutcome outcome = simulate(inputs, options);
    const RunRecord& run = outcome.record;
    const Tallies& tallies = *run.tallies;
    const HistoryStatistics& statistics = run.statistics;
    const double wall = run.wallSeconds;
    // Processor time of the process, over all its threads: on one core the
    // figure that depends least on what else shares the machine.
    const double seconds = run.processorSeconds;

    const std::uint64_t checksum = tallyChecksum(tallies);
    // The tallies per batch and the track lengths, in a checksum of their own
    // so that the one above stays comparable with runs that kept neither.
    const std::uint64_t batchChecksum = batchTallyChecksum(tallies);

    if (reference) std::printf("transport       reference (plain reading, one core)\n");
    else std::printf("transport       fast, %d core%s\n", cores, cores == 1 ? "" : "s");
    std::printf("photons/cm2     %s (20 cm field, %.0f photons)\n", fluence.c_str(), parameters.totalPhotons);
    std::printf("histories       %lld\n", static_cast<long long>(statistics.histories));
    std::printf("flights         %lld (%.3f per history)\n", static_cast<long long>(statistics.flights),
                static_cast<double>(statistics.flights) / static_cast<double>(statistics.histories));
    const double histories = static_cast<double>(statistics.histories);
    if (!reference && cores > 1) {
        std::printf("joins           %lld histories computed (%.3f %% of the run's)\n",
                    static_cast<long long>(statistics.joinHistories),
                    100.0 * static_cast<double>(statistics.joinHistories) / histories);
        std::printf("taken out       %lld histories the helpers ran before a meeting or past an end (%.3f %% of the run's)\n",
                    static_cast<long long>(statistics.takenOutHistories),
                    100.0 * static_cast<double>(statistics.takenOutHistories) / histories);
        std::printf("pilot           %lld histories of draw rates (%.3f %% of the run's)\n",
                    static_cast<long long>(statistics.pilotHistories),
                    100.0 * static_cast<double>(statistics.pilotHistories) / histories);
        std::printf("longest path    %lld histories on one core: modelled speed-up %.2f on %d cores\n",
                    static_cast<long long>(statistics.pathHistories),
                    histories / static_cast<double>(statistics.pathHistories), cores);
    }
    std::printf("time            %.3f s wall, %.3f s processor\n", wall, seconds);
    std::printf("histories/s     %.0f (%.3f us per history wall, %.3f us processor)\n", histories / wall,
                1e6 * wall / histories, 1e6 * seconds / histories);
    std::printf("flights/s       %.0f\n", static_cast<double>(statistics.flights) / wall);
    const auto discWater = [&](int component) {
        return static_cast<double>(sumOverBatches(tallies.cells, Estimator::WaterKerma, kEntranceDisc, component, 0));
    };
    std::printf("disc water kerma %.0f primary, %.0f scatter (1e-6 keV cm2/g; grazing cosine %g)\n",
                discWater(kPrimary), discWater(kScattered), grazingCosine);
    std::printf("backscatter     %.5f (disc, water kerma)\n", (discWater(kPrimary) + discWater(kScattered)) / discWater(kPrimary));
    std::printf("tally checksum  %016llx\n", static_cast<unsigned long long>(checksum));
    std::printf("batch checksum  %016llx\n", static_cast<unsigned long long>(batchChecksum));
    return 0;
}
