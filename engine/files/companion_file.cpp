#include "files/companion_file.h"

#include <charconv>
#include <cmath>

#include "files/result_file.h"
#include "model/arithmetic.h"
#include "record/engine_error.h"
#include "record/file_names.h"
#include "record/run_files.h"
#include "record/sha256.h"

namespace corvane {
namespace {

static_assert(kBatches == kCompanionBatches && kSpheres == kCompanionSpheres && kBins == kCompanionMaxBins);
static_assert(kTrackUnitsPerCm == static_cast<double>(kCompanionTrackUnitsPerCm));
static_assert(kDoseBatches == kCompanionDoseBatches);
static_assert(kEnergyUnitsPerKeV == static_cast<double>(kCompanionEnergyUnitsPerKeV));

// A stored single-precision value as the shortest decimal that reads back as
// it (0.1f is written 0.1, not 0.10000000149011612).
double shortest(float value) {
    if (!std::isfinite(value)) return asDouble(value);
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// [batch][bin 1..n] of a tally kept per batch.
template <class Cell>
CompanionBatches<std::int64_t> perBatch(int n, Cell cell) {
    CompanionBatches<std::int64_t> batches;
    for (int b = 0; b < kBatches; ++b) {
        auto& bins = batches[static_cast<std::size_t>(b)];
        bins.reserve(static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) bins.push_back(cell(b, k));
    }
    return batches;
}

}  // namespace

CompanionSource dataFileSource(const std::filesystem::path& path, const std::string& name) {
    return {name, sha256HexOfFile(path, name)};
}

std::string isoLocalTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[40];
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string iso(text, size);
    // %z gives +0900; ISO 8601's extended form is +09:00.
    if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
    return iso;
}

RunTimer::RunTimer()
    : startTime_(std::chrono::system_clock::now()),
      startWall_(std::chrono::steady_clock::now()),
      startProcessor_(processorSeconds()) {}

void RunTimer::stop(CompanionProvenance& provenance, int threads) const {
    const auto endWall = std::chrono::steady_clock::now();
    provenance.startTime = isoLocalTime(std::chrono::system_clock::to_time_t(startTime_));
    provenance.endTime = isoLocalTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    provenance.wallSeconds = std::chrono::duration<double>(endWall - startWall_).count();
    provenance.processorSeconds = processorSeconds() - startProcessor_;
    provenance.threads = threads;
}

CompanionFile companionOfRun(const RunParameters& p, const RunSpectrum& spectrum, const Tallies& tallies,
                             const CompanionProvenance& provenance, const UnavailableSums& unavailable) {
    const int n = binsInTables(p.binCount);
    const auto bin = [](int k) { return static_cast<std::size_t>(k); };

    const FileCodes codes = echoedCodes(p);
    CompanionFile c;
    c.conditions = {shortest(p.tubePotential),   shortest(p.targetAngle),  shortest(p.inherentFiltration),
                    shortest(p.aluminiumFilter), shortest(p.copperFilter), shortest(p.fieldDiameter),
                    shortest(p.incidentFluence), codes.formula,            codes.rectification,
                    codes.material,              resultFileName(p)};
    c.binCount = n;
    c.photonsPerCm2 = shortest(p.incidentFluence);
    c.totalPhotons = shortest(p.totalPhotons);
    std::int64_t historiesRun = 0;
    for (int k = 1; k <= n; ++k) {
        c.incidentSpectrum.push_back(shortest(spectrum.incident[bin(k)]));
        c.histories.push_back(spectrum.histories[bin(k)]);
        historiesRun += spectrum.histories[bin(k)];
    }
    c.incidentCounts = perBatch(n, [&](int b, int k) { return tallies.at(Estimator::Incident, 0, 0, k, b); });
    for (int s = 0; s < kSpheres; ++s) {
        CompanionSphere& sphere = c.spheres[bin(s)];
        sphere.depthCm = shortest(kSphereDepths[bin(s)]);
        for (int component : {kPrimary, kScattered}) {
            const auto cell = [&tallies, s, component](Estimator e) {
                return [&tallies, e, s, component](int b, int k) { return tallies.at(e, s, component, k, b); };
            };
            CompanionTally& tally = component == kPrimary ? sphere.primary : sphere.scatter;
            tally.counts = perBatch(n, cell(Estimator::Counts));
            tally.trackUnits = perBatch(n, cell(Estimator::TrackLength));
        }
    }
    CompanionDosimetry& d = c.dosimetry.emplace();
    d.grazingCosine = kDiscGrazingCosine;
    d.unavailable = unavailable;
    for (int place = 0; place < kTallyPlaces; ++place) {
        CompanionDosePlace& out = place == kEntranceDisc ? d.disc : d.spheres[bin(place)];
        for (int component : {kPrimary, kScattered}) {
            CompanionDose& dose = component == kPrimary ? out.primary : out.scatter;
            const std::array<std::pair<Estimator, std::vector<std::int64_t>*>, 5> sums{{
                {Estimator::Fluence, &dose.fluenceUnits},
                {Estimator::EnergyFluence, &dose.energyFluenceUnits},
                {Estimator::AirKerma, &dose.airKermaUnits},
                {Estimator::WaterKerma, &dose.waterKermaUnits},
                {Estimator::TissueKerma, &dose.tissueKermaUnits},
            }};
            for (const auto& [estimator, values] : sums) {
                for (int b = 0; b < kDoseBatches; ++b) values->push_back(tallies.at(estimator, place, component, 0, b));
            }
        }
    }
    d.discPrimary = perBatch(n, [&](int b, int k) { return tallies.at(Estimator::DiscFluence, 0, kPrimary, k, b); });
    d.discScatter = perBatch(n, [&](int b, int k) { return tallies.at(Estimator::DiscFluence, 0, kScattered, k, b); });
    deriveCompanionFluence(c);
    c.provenance = provenance;
    c.provenance->historiesPerSecond =
        provenance.wallSeconds > 0 ? static_cast<double>(historiesRun) / provenance.wallSeconds : 0.0;
    return c;
}

void writeRunPair(const std::filesystem::path& folder, const RunParameters& p, const RunSpectrum& spectrum,
                  const Tallies& tallies, const CompanionProvenance& provenance, const UnavailableSums& unavailable) {
    const std::string resultName = resultFileName(p);
    if (resultName.empty()) throw writeError("(blank name)", "the result file name is blank");
    writeResultAndCompanion(folder, resultName, formatResultFile(p, tallies),
                            companionOfRun(p, spectrum, tallies, provenance, unavailable));
}

}  // namespace corvane
