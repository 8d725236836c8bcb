#include "scripted_run.h"

#include <memory>
#include <utility>

#include "files/attenuation_table.h"
#include "files/companion_file.h"
#include "files/material_table.h"
#include "files/result_file.h"
#include "record/data_files.h"
#include "record/companion_file.h"
#include "record/file_names.h"
#include "record/result_file.h"
#include "record/sha256.h"
#include "run/run_sequence.h"
#include "run/simulation.h"
#include "tube/tungsten_target.h"
#include "transport/material_lookups.h"

namespace corvane::scripting {
namespace {

constexpr const char* kRunParameterFile = "B2F.dat";
constexpr const char* kCoefficientFile = "Att_Coeff2023.dat";

// The folder and the name of the result file to write.
std::filesystem::path outFolder(const std::filesystem::path& out) {
    const std::filesystem::path folder = out.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The result file as the strict reader would give it back, formed from the
// same counts and the same text the writer writes: the header lines are the
// text's own, every count is a whole number and every energy 0.5 k, which
// the file holds exactly.
ResultFile resultInMemory(const RunParameters& parameters, const Tallies& tallies, const std::filesystem::path& path) {
    ResultFile result;
    result.path = path;
    const std::string text = formatResultFile(parameters, tallies);
    std::size_t start = 0;
    for (int line = 0; line < kResultHeaderLines; ++line) {
        const std::size_t end = text.find("\r\n", start);
        result.headerLines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    result.binCount = binsInTables(parameters.binCount);
    for (int k = 1; k <= result.binCount; ++k) {
        result.energy[k] = 0.5 * k;
        result.incident[k] = static_cast<double>(tallies.incidentCount(k));
        for (int s = 0; s < kResultSpheres; ++s) {
            result.depth[s][0][k] = static_cast<double>(tallies.count(s, kPrimary, k));
            result.depth[s][1][k] = static_cast<double>(tallies.count(s, kScattered, k));
            result.depth[s][2][k] = static_cast<double>(tallies.totalCount(s, k));
        }
    }
    return result;
}

}  // namespace

struct RunTables {
    AttenuationTable attenuation;
    MaterialTable material;
    analysis::CoefficientColumns analysis;
    CompanionProvenance provenance;
};

std::ostream& RunControl::watch(const RunSpectrum& planned, int binCount) {
    std::vector<std::int64_t> historiesInBin(static_cast<std::size_t>(binsInTables(binCount)) + 1, 0);
    for (std::size_t k = 1; k < historiesInBin.size(); ++k) historiesInBin[k] = planned.histories[k];
    watched_ = std::make_unique<RunProgress>(historiesInBin, [this](const RunProgress& p) { record(p); });
    record(*watched_);
    return watched_->binLines();
}

void RunControl::historiesDone() {
    if (watched_) watched_->finish();
}

void RunControl::record(const RunProgress& p) {
    const std::lock_guard<std::mutex> lock(mutex_);
    progress_ = {p.binsBegun(), p.bins(), p.historiesBegun(), p.histories(), p.secondsElapsed(), p.secondsLeft(),
                 progress_.changes + 1};
}

std::filesystem::path dataFolder(const std::optional<std::filesystem::path>& given) {
    return given ? *given : std::filesystem::path(".");
}

analysis::CoefficientColumns coefficientTable(const std::optional<std::filesystem::path>& table,
                                            const std::optional<std::filesystem::path>& data) {
    if (table) return analysis::readCoefficientTable(*table);
    return analysis::readCoefficientTable(locateDataFile(dataFolder(data), kCoefficientFile).path);
}

ScriptedRun readRun(const std::filesystem::path& resultFile, const std::optional<std::filesystem::path>& data) {
    // Without a data folder the table of the working directory is taken, else
    // the one beside the result file, as a run's folder holds it, else the
    // installed one.
    std::optional<std::filesystem::path> folder = data;
    std::error_code error;
    if (!folder && !std::filesystem::exists(resolveFileName(".", kCoefficientFile), error) &&
        std::filesystem::exists(resolveFileName(outFolder(resultFile), kCoefficientFile), error)) {
        folder = outFolder(resultFile);
    }
    ScriptedRun run;
    run.analysis = analysis::analyseResult(resultFile, coefficientTable(std::nullopt, folder));
    if (run.analysis.companion) {
        // The companion's conditions carry every digit the run had; the
        // analysis keeps only its tables, so they are read from the same file
        // by the same reader once more.
        run.conditions = readCompanionFile(run.analysis.companion->path).conditions;
    }
    return run;
}

std::shared_ptr<const RunTables> prepareRun(RunRequest& request, RunParameters& parameters) {
    request.conditions.resultFileName = request.out ? request.out->filename().string() : std::string();
    request.conditions.textAsWritten.clear();
    request.conditions.codesAsRead.reset();
    static_cast<Conditions&>(parameters) = request.conditions;
    deriveRunValues(parameters);
    if (request.out) {
        checkRunConditions(parameters, outFolder(*request.out));
    } else {
        checkConditionValues(parameters);
    }

    const std::filesystem::path folder = dataFolder(request.data);
    auto tables = std::make_shared<RunTables>();
    const std::filesystem::path coefficients = locateDataFile(folder, kCoefficientFile).path;
    tables->attenuation = readAttenuationTable(coefficients);
    tables->provenance.coefficients = dataFileSource(coefficients, kCoefficientFile);
    const RunSpectrum planned = planRun(parameters, tables->attenuation);
    checkRunHasHistories(parameters, &planned);

    const std::string materialName = materialFileName(parameters.material);
    const std::filesystem::path materialPath = locateDataFile(folder, materialName).path;
    tables->material = readMaterialTable(materialPath);
    tables->provenance.material = dataFileSource(materialPath, materialName);
    checkMaterialTable(tables->material, materialName, 0.5f * static_cast<float>(parameters.binCount));
    tables->analysis = coefficientTable(std::nullopt, request.data);

    tables->provenance.engineVersion = CORVANE_VERSION;
    // No "B2F.dat" is read: the conditions stand for the one the condition
    // window would write, and its bytes are what the digest is of.
    tables->provenance.runParameters = {kRunParameterFile, sha256Hex(formatConditionsFile(request.conditions))};
    return tables;
}

ScriptedRun executeRun(const RunRequest& request, const RunParameters& parameters, const RunTables& tables,
                       RunControl* control) {
    SimulationOptions options;
    options.threads = request.threads;
    options.replica = request.replica;
    options.stop = control ? control->stopRequest() : nullptr;
    if (control) {
        options.progress = [control, &parameters](const RunSpectrum& planned) -> std::ostream& {
            return control->watch(planned, parameters.binCount);
        };
    }
    CompanionProvenance provenance = tables.provenance;
    provenance.replica = request.replica;
    const RunTimer timer;
    const RunRecord record = simulate(parameters, RunData{tables.attenuation, tables.material}, options);
    timer.stop(provenance, record.cores);
    if (control) control->historiesDone();
    if (control && !control->beginWriting()) throw RunStopped();

    std::filesystem::path resultPath = request.out ? *request.out : std::filesystem::path();
    if (request.out) {
        writeRunPair(outFolder(*request.out), parameters, record.spectrum, *record.tallies, provenance,
                     record.unavailable);
    }
    // The analysis takes the companion as its reader gives it back from the
    // text its writer writes, so that a run and the reading of its files give
    // the same figures to the last bit.
    const CompanionFile written = companionOfRun(parameters, record.spectrum, *record.tallies, provenance, record.unavailable);
    const std::filesystem::path companionPath = companionFileName(resultPath);
    const CompanionFile companion = parseCompanionFile(formatCompanionFile(written), companionPath.string());

    ScriptedRun run;
    run.analysis = analysis::analyseResult(resultInMemory(parameters, *record.tallies, resultPath),
                                           analysis::companionOf(companion, companionPath), tables.analysis);
    run.conditions = companion.conditions;
    return run;
}

std::vector<double> tubeSpectrum(Conditions conditions, const std::optional<std::filesystem::path>& data) {
    RunParameters parameters;
    conditions.resultFileName.clear();
    static_cast<Conditions&>(parameters) = conditions;
    deriveRunValues(parameters);
    checkConditionValues(parameters);
    const AttenuationTable table = readAttenuationTable(locateDataFile(dataFolder(data), kCoefficientFile).path);
    const IncidentSpectrum spectrum = corvane::tubeSpectrum(parameters, table);
    std::vector<double> photons(static_cast<std::size_t>(binsInTables(parameters.binCount)));
    for (std::size_t k = 0; k < photons.size(); ++k) photons[k] = spectrum[k + 1];
    return photons;
}

}  // namespace corvane::scripting
