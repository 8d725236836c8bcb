/*
 * Builds the companion record of a run and writes it with the result file. A RunTimer made before
 * the histories is stopped afterwards to fill the provenance. companionOfRun then copies the
 * conditions, per-bin spectrum and histories, and every tally cell into a CompanionFile, and
 * writeRunPair writes that record with the formatted result through writeResultAndCompanion. Stop
 * the timer before building the companion, because its histories per second is formed from the
 * provenance's wall seconds.
 */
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

// The engine's track and energy units must equal the companion's, so that tally cells copied into
// the record need no rescaling.
static_assert(kTrackUnitsPerCm == static_cast<double>(kCompanionTrackUnitsPerCm));
static_assert(kEnergyUnitsPerKeV == static_cast<double>(kCompanionEnergyUnitsPerKeV));

// A stored single-precision value as the shortest decimal that reads back as
// it (0.1f is written 0.1, not 0.10000000149011612).
double shortest(float value) {
    // Infinities and NaN are widened directly rather than passed through text.
    if (!std::isfinite(value)) return asDouble(value);
    char text[32];
    // The float overload of to_chars writes the shortest text that reads back to the same float;
    // 32 characters hold any such text. Parsing that text as a double gives the decimal's own
    // double, e.g. 0.1 rather than the widened float.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

double processorSeconds() {
    timespec t{};
    // CPU time of every thread of the process, so on several threads it can exceed the wall time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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

// The system clock gives the calendar start, the steady clock the wall duration (unaffected by
// clock changes), and the process clock the processor time.
RunTimer::RunTimer()
    : startTime_(std::chrono::system_clock::now()),
      startWall_(std::chrono::steady_clock::now()),
      startProcessor_(processorSeconds()) {}

// Const, so it can be called more than once; each call measures from construction.
void RunTimer::stop(CompanionProvenance& provenance, int threads) const {
    const auto endWall = std::chrono::steady_clock::now();
    provenance.startTime = isoLocalTime(std::chrono::system_clock::to_time_t(startTime_));
    provenance.endTime = isoLocalTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    provenance.wallSeconds = std::chrono::duration<double>(endWall - startWall_).count();
    provenance.processorSeconds = processorSeconds() - startProcessor_;
    provenance.threads = threads;
}

CompanionFile companionOfRun(const RunParameters& p, const RunSpectrum& spectrum, const Tallies& tallies,
                             const CompanionProvenance& provenance, const UnavailableSums& unavailable, bool forced) {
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
    // The sum of the per-bin histories feeds the histories per second below.
    std::int64_t historiesRun = 0;
    for (int k = 1; k <= n; ++k) {
        c.incidentSpectrum.push_back(shortest(spectrum.incident[bin(k)]));
        c.histories.push_back(spectrum.histories[bin(k)]);
        historiesRun += spectrum.histories[bin(k)];
    }
    for (int s = 0; s < kSpheres; ++s) c.spheres[bin(s)].depthCm = shortest(kSphereDepths[bin(s)]);
    // Every estimator of the layout, cell by cell.
    c.formatVersion = kCompanionNewestVersion;
    for (const EstimatorShape& shape : kEstimators) {
        const Estimator e = shape.estimator;
        if (shape.source == RowSource::Forced && !forced) continue;
        companionKeep(c, e);
        forEachCompanionCell(e, n, [&](int place, int component, int k, int b) {
            companionCell(c, e, place, component, k, b) = tallies.at(e, place, component, k, b);
        });
    }
    // The disc's grazing cosine is recorded as the library constant kDiscGrazingCosine.
    CompanionDosimetry& d = *c.dosimetry;
    d.grazingCosine = kDiscGrazingCosine;
    d.unavailable = unavailable;
    // Called once every cell is copied into the record.
    deriveCompanionFluence(c);
    c.provenance = provenance;
    // E.g. 1,200,000 histories in 4 s wall give 300,000; a wall time of zero gives 0 instead of a
    // division by zero.
    c.provenance->historiesPerSecond =
        provenance.wallSeconds > 0 ? static_cast<double>(historiesRun) / provenance.wallSeconds : 0.0;
    return c;
}

void writeRunPair(const std::filesystem::path& folder, const RunParameters& p, const RunSpectrum& spectrum,
                  const Tallies& tallies, const CompanionProvenance& provenance, const UnavailableSums& unavailable,
                  bool forced) {
    const std::string resultName = resultFileName(p);
    // Checked before any file is touched.
    if (resultName.empty()) throw writeError("(blank name)", "the result file name is blank");
    // Both arguments are evaluated before the call, so a throw from formatting or building the
    // companion leaves the folder unchanged.
    writeResultAndCompanion(folder, resultName, formatResultFile(p, tallies),
                            companionOfRun(p, spectrum, tallies, provenance, unavailable, forced));
}

}  // namespace corvane
