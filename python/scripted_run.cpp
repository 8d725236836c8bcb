#include "scripted_run.h"

#include <memory>
#include <utility>

#include "record/companion_file.h"
#include "record/data_files.h"
#include "record/file_names.h"
#include "record/result_file.h"

namespace corvane::scripting {
namespace {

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
ResultFile resultInMemory(const RunInputs& inputs, const RunOutcome& outcome, const std::filesystem::path& path) {
    const Tallies& tallies = *outcome.record.tallies;
    ResultFile result;
    result.path = path;
    const std::string text = resultFileText(inputs, outcome);
    std::size_t start = 0;
    for (int line = 0; line < kResultHeaderLines; ++line) {
        const std::size_t end = text.find("\r\n", start);
        result.headerLines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    result.binCount = binsInTables(inputs.parameters.binCount);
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
    RunInputs inputs;
    analysis::CoefficientColumns analysis;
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

std::shared_ptr<const RunTables> prepareRun(RunRequest& request) {
    request.conditions.resultFileName = request.out ? request.out->filename().string() : std::string();
    request.conditions.textAsWritten.clear();
    request.conditions.codesAsRead.reset();
    // No "B2F.dat" is read: the conditions stand for the one the condition
    // window would write.
    const RunConditions conditions = conditionsInMemory(request.conditions);
    LoadOptions load;
    if (request.out) load.resultFolder = outFolder(*request.out);
    auto tables = std::make_shared<RunTables>();
    tables->inputs = loadRunInputs(dataFolder(request.data), conditions, load);
    // The analysis' columns from the engine's one reading of the table.
    tables->analysis = analysis::coefficientColumns(tables->inputs.coefficients, kCoefficientFile);
    return tables;
}

ScriptedRun executeRun(const RunRequest& request, const RunTables& tables, RunControl* control) {
    const RunInputs& inputs = tables.inputs;
    SimulationOptions options;
    options.threads = request.threads;
    options.replica = request.replica;
    options.forced = request.forced;
    options.stop = control ? control->stopRequest() : nullptr;
    if (control) {
        options.progress = [control, &inputs](const RunSpectrum& planned) -> std::ostream& {
            return control->watch(planned, inputs.parameters.binCount);
        };
    }
    const RunOutcome outcome = simulate(inputs, options);
    if (control) control->historiesDone();
    if (control && !control->beginWriting()) throw RunStopped();

    std::filesystem::path resultPath = request.out ? *request.out : std::filesystem::path();
    if (request.out) writeRunFiles(outFolder(*request.out), inputs, outcome);
    // The analysis takes the companion as its reader gives it back from the
    // text its writer writes, so that a run and the reading of its files give
    // the same figures to the last bit.
    const std::filesystem::path companionPath = companionFileName(resultPath);
    const CompanionFile companion = parseCompanionFile(formatCompanionFile(companionOf(inputs, outcome)),
                                                       companionPath.string());

    ScriptedRun run;
    run.analysis = analysis::analyseResult(resultInMemory(inputs, outcome, resultPath),
                                           analysis::companionOf(companion, companionPath), tables.analysis);
    run.conditions = companion.conditions;
    return run;
}

std::vector<double> tubeSpectrum(Conditions conditions, const std::optional<std::filesystem::path>& data) {
    conditions.resultFileName.clear();
    const RunParameters parameters = runParametersOf(conditions);
    checkConditions(parameters);
    const AttenuationTable table = readAttenuation(locateDataFile(dataFolder(data), kCoefficientFile).path);
    const IncidentSpectrum spectrum = incidentSpectrum(parameters, table);
    std::vector<double> photons(static_cast<std::size_t>(binsInTables(parameters.binCount)));
    for (std::size_t k = 0; k < photons.size(); ++k) photons[k] = spectrum[k + 1];
    return photons;
}

}  // namespace corvane::scripting
