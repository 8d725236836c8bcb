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
//
//   engine_bench --efficiency [photons per cm2 (default 3000)] [--one-core | --cores N]
//
// runs 70, 100 (the condition window's default) and 120 kV (20 cm field,
// water, Tucker, 2.5 mm Al inherent, 1 mm Al) with and without forced
// detection on the same histories, one after the other in this process, and
// prints for each figure its standard uncertainty
// from each run and the efficiency ratio forced / analog, 1/(u^2 T) with T
// the run's processor time: the scattered water kerma at 10 and 20 cm, the
// scattered fluence spectrum at 10 cm (its relative variances summed over
// the bins that hold 1 % of its fluence or more), and the entrance disc's
// backscatter factor of water kerma.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "analysis/dosimetry.h"
#include "analysis/result_analysis.h"
#include "record/conditions.h"
#include "record/fixed_field.h"
#include "run/engine.h"

using namespace corvane;

namespace {

Conditions benchConditions(float kV, float photons) {
    Conditions conditions;
    conditions.tubePotential = kV;
    conditions.targetAngle = 12;
    conditions.inherentFiltration = 2.5f;
    conditions.aluminiumFilter = 1;
    conditions.copperFilter = 0;
    conditions.fieldDiameter = 20;
    conditions.incidentFluence = photons;
    conditions.formula = Formula::Tucker;
    conditions.rectification = Rectification::ConstantPotential;
    conditions.material = PhantomMaterial::Water;
    conditions.resultFileName = "bench.csv";
    return conditions;
}

// One run written to `folder` and analysed as a user's would be.
struct AnalysedRun {
    analysis::ResultAnalysis analysis;
    double seconds = 0;  // processor time of the histories
    std::int64_t histories = 0;
};

AnalysedRun analysedRun(const RunInputs& inputs, int cores, bool forced, const std::filesystem::path& folder,
                        const analysis::CoefficientColumns& table) {
    SimulationOptions options;
    options.threads = cores;
    options.forced = forced;
    const RunOutcome outcome = simulate(inputs, options);
    std::filesystem::create_directories(folder);
    writeRunFiles(folder, inputs, outcome);
    AnalysedRun run;
    run.analysis = analysis::analyseResult(folder / "bench.csv", table);
    run.seconds = outcome.record.processorSeconds;
    run.histories = outcome.record.statistics.histories;
    return run;
}

// The sum of one dosimetric tally over its dose batches, with its u, from a
// companion: the analog scatter or the forced row of a place.
analysis::Estimate doseSum(const analysis::Companion& c, Estimator e, int place, int component) {
    analysis::DoseBatches batches{};
    for (int j = 0; j < analysis::kDoseBatchCount; ++j) {
        batches[static_cast<std::size_t>(j)] = static_cast<double>(companionCell(c, e, place, component, 0, j));
    }
    return analysis::sumOverDoseBatches(batches);
}

// The relative variance of a spectrum summed over the bins holding at least
// 1 % of the fluence of `reference` (the same bins for both estimators).
double spectrumVariance(const analysis::SpectrumBand& band, const analysis::SpectrumBand& reference) {
    double total = 0;
    for (const double v : reference.value) total += v;
    double sum = 0;
    for (std::size_t k = 0; k < band.value.size(); ++k) {
        if (!(reference.value[k] >= 0.01 * total) || !(band.value[k] > 0)) continue;
        sum += (band.uncertainty[k] / band.value[k]) * (band.uncertainty[k] / band.value[k]);
    }
    return sum;
}

int efficiency(float photons, int cores) {
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "corvane-efficiency-bench";
    const analysis::CoefficientColumns table =
        analysis::readCoefficientTable(std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat");
    std::printf("efficiency 1/(u^2 T), forced detection against the analog run, %g photons/cm2, %d core%s\n",
                static_cast<double>(photons), cores, cores == 1 ? "" : "s");
    for (const float kV : {70.0f, 100.0f, 120.0f}) {
        LoadOptions load;
        load.installedData.clear();
        const RunInputs inputs = loadRunInputs(SHIPPED_DATA, conditionsInMemory(benchConditions(kV, photons)), load);
        const AnalysedRun analog = analysedRun(inputs, cores, false, scratch / "analog", table);
        const AnalysedRun forced = analysedRun(inputs, cores, true, scratch / "forced", table);
        const double ta = analog.seconds, tf = forced.seconds;
        std::printf("\n%.0f kV, 20 cm field, water: %lld histories\n", static_cast<double>(kV),
                    static_cast<long long>(analog.histories));
        std::printf("time per history       analog %.3f us, forced %.3f us (x %.2f), processor\n",
                    1e6 * ta / static_cast<double>(analog.histories), 1e6 * tf / static_cast<double>(forced.histories),
                    tf / ta);
        std::printf("%-34s %12s %12s %12s\n", "figure", "u analog", "u forced", "forced/analog");
        const auto line = [&](const char* name, double relativeVarianceAnalog, double relativeVarianceForced) {
            std::printf("%-34s %11.3f%% %11.3f%% %12.2f\n", name, 100 * std::sqrt(relativeVarianceAnalog),
                        100 * std::sqrt(relativeVarianceForced),
                        (relativeVarianceAnalog * ta) / (relativeVarianceForced * tf));
        };
        const analysis::Companion& ca = *analog.analysis.companion;
        const analysis::Companion& cf = *forced.analysis.companion;
        for (const int place : {3, 5}) {
            const analysis::Estimate a = doseSum(ca, Estimator::WaterKerma, place, kScattered);
            const analysis::Estimate f = doseSum(cf, Estimator::ForcedWaterKerma, place, 0);
            const std::string name = "scatter water kerma " + std::to_string(kSphereDepthsCm[static_cast<std::size_t>(place)]) + " cm";
            line(name.c_str(), (a.uncertainty / a.value) * (a.uncertainty / a.value),
                 (f.uncertainty / f.value) * (f.uncertainty / f.value));
        }
        const analysis::SpectrumBand& fs = (*forced.analysis.forcedSpectra)[3].scatter;
        line("scatter spectrum 10 cm (summed)", spectrumVariance(analog.analysis.trueSpectra[3].scatter, fs),
             spectrumVariance(fs, fs));
        const analysis::Estimate ba = (*forced.analysis.dosimetry->analogRows)[1].backscatterWater;
        const analysis::Estimate bf = (*forced.analysis.dosimetry->forcedRows)[1].backscatterWater;
        const analysis::Estimate bAnalogRun = analog.analysis.dosimetry->disc().backscatterWater;
        line("disc backscatter factor B_w", (bAnalogRun.uncertainty / bAnalogRun.value) * (bAnalogRun.uncertainty / bAnalogRun.value),
             (bf.uncertainty / bf.value) * (bf.uncertainty / bf.value));
        std::printf("B_w analog %.5f +- %.5f, forced %.5f +- %.5f (z %.2f); forced reaches the analog run's u in "
                    "%.2f s instead of %.2f s\n",
                    ba.value, ba.uncertainty, bf.value, bf.uncertainty,
                    (bf.value - ba.value) / std::hypot(ba.uncertainty, bf.uncertainty),
                    tf * (bf.uncertainty / bAnalogRun.uncertainty) * (bf.uncertainty / bAnalogRun.uncertainty), ta);
        if (forced.analysis.exactPrimary) {
            std::printf("primary at 10 cm: exact, u 0 (the analog primary %.2f u from it)\n",
                        forced.analysis.exactPrimary->agreement(3));
        }
    }
    std::filesystem::remove_all(scratch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fluence = "3000";
    bool reference = false;
    int cores = availableCores();
    double grazingCosine = kDiscGrazingCosine;
    bool efficiencyRatios = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--efficiency") == 0) efficiencyRatios = true;
        else if (std::strcmp(argv[i], "--reference") == 0) reference = true;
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
    if (efficiencyRatios) {
        try {
            return efficiency(*photons, cores);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "engine_bench: %s\n", e.what());
            return 2;
        }
    }
    const Conditions conditions = benchConditions(100, *photons);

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
