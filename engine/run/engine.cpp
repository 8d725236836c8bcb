/*
 * Implements the engine's entry points that the programs above it call: reading or forming
 * conditions, checking them, loading the data tables, running the histories and writing the result
 * pair. Every public function runs its body inside facing, so an EngineError from the readers,
 * checkers and writers leaves as a RunError whose kind runErrorKindOf picks, with the report
 * unchanged. The conditions are checked in a fixed order: the values first, then whether any
 * history can be run, then the result and companion file names, so the first rule broken is the
 * one reported. loadRunInputs repeats the checks of checkConditions and refuses an empty plan
 * before the material table is read.
 */
#include "run/engine.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "files/result_file.h"
#include "model/energy_grid.h"
#include "record/file_names.h"
#include "record/message_text.h"
#include "record/sha256.h"
#include "run/condition_checks.h"
#include "transport/kerma_table.h"
#include "transport/material_lookups.h"
#include "tube/tungsten_target.h"

namespace corvane {
namespace {

constexpr const char* kRunParameterFile = "B2F.dat";
constexpr const char* kCoefficientFile = "Att_Coeff2023.dat";
constexpr float kMaxTubePotential = 150;  // 300 bins of 0.5 keV

// Returns rather than throws, so each check writes throw invalid(...); the report starts "invalid
// conditions: B2F.dat: " and carries InvalidConditions, which facing turns into
// RunErrorKind::InvalidConditions.
EngineError invalid(const std::string& what) {
    return EngineError(ExitStatus::InvalidConditions, std::string("invalid conditions: ") + kRunParameterFile + ": " + what);
}

// The one place where a report of the record's readers and writers becomes
// a RunError: `work` runs, and an EngineError it throws leaves as the
// RunError of its kind with the same report.
template <typename Work>
auto facing(Work&& work) -> decltype(work()) {
    // The return type follows work(), so bodies returning void and bodies returning a value both
    // pass through; only EngineError is translated, and a RunError from a nested facing or any
    // other exception leaves unchanged.
    try {
        return work();
    } catch (const EngineError& e) {
        throw RunError(runErrorKindOf(e.status()), e.message());
    }
}

// The path of a data file: the folder's, else the installed copy, which
// `options` is told of.
std::filesystem::path dataFilePath(const std::filesystem::path& folder, const std::string& name,
                                   const LoadOptions& options) {
    // The callback is optional: an empty std::function is skipped, and a file found in the folder
    // itself is never reported.
    const DataFileLocation located = locateDataFile(folder, name, options.installedData);
    if (located.origin == DataFileOrigin::InstalledFolder && options.installedFileUsed) {
        options.installedFileUsed(name, located.path);
    }
    return located.path;
}

}  // namespace

// Reports only the first rule broken, in this order: voltage above the limit, negative voltage,
// target angle, the non-negative fields in table order, then the photon total.
void checkConditionValues(const RunParameters& p) {
    if (p.tubePotential > kMaxTubePotential) {
        throw invalid("tubePotential = " + numberText(p.tubePotential) + " kV is above the limit of 150 kV");
    }
    if (p.tubePotential < 0) {
        throw invalid("tubePotential = " + numberText(p.tubePotential) + " kV is negative; the lowest value is 0 kV");
    }
    // Written as the negation of the open range so that a NaN angle fails too; 0 and 90 themselves
    // are refused.
    if (!(p.targetAngle > 0 && p.targetAngle < 90)) {
        throw invalid("targetAngle = " + numberText(p.targetAngle) +
                      " degrees is outside the limits; it must lie strictly between 0 and 90 degrees");
    }
    // Name, value and unit of each field whose one rule is not being negative, so the loop words
    // every report alike, e.g. "copperFilter = <value> mm is negative; the lowest value is 0 mm".
    const struct {
        const char* field;
        float value;
        const char* unit;
    } nonNegative[] = {
        {"inherentFiltration", p.inherentFiltration, " mm"}, {"aluminiumFilter", p.aluminiumFilter, " mm"},
        {"copperFilter", p.copperFilter, " mm"},             {"fieldDiameter", p.fieldDiameter, " cm"},
        {"incidentFluence", p.incidentFluence, " /cm2"},
    };
    for (const auto& f : nonNegative) {
        if (f.value < 0) {
            throw invalid(std::string(f.field) + " = " + numberText(f.value) + f.unit +
                          " is negative; the lowest value is 0" + f.unit);
        }
    }
    // A non-finite photon total is reported in terms of the two fields the message names,
    // fieldDiameter and incidentFluence, not the total itself.
    if (!std::isfinite(p.totalPhotons)) {
        throw invalid("fieldDiameter = " + numberText(p.fieldDiameter) + " cm with incidentFluence = " +
                      numberText(p.incidentFluence) + " /cm2 gives more photons than the limit of 3.4e+38");
    }
}

// Without a plan only a total of exactly zero photons is refused, since any other total may still
// give whole histories once planned; with a plan the histories of every entry are summed and a sum
// of zero is refused, e.g. a fractional total whose bins all hold 0 histories.
void checkRunHasHistories(const RunParameters& p, const RunSpectrum* planned) {
    // Below 0.5 kV there is no energy bin, and the run writes the header of
    // its result alone, as it always has.
    if (binsInTables(p.binCount) < 1) return;
    // Summed in 64 bits: the per-bin counts are 32-bit, and many bins near their limit would
    // overflow a 32-bit sum.
    std::int64_t histories = 0;
    if (planned) {
        for (const std::int32_t n : planned->histories) histories += n;
    } else if (p.totalPhotons != 0) {
        return;
    }
    if (histories > 0) return;
    const std::string field = "fieldDiameter = " + numberText(p.fieldDiameter) + " cm and incidentFluence = " +
                              numberText(p.incidentFluence) + " /cm2";
    throw invalid("the conditions give no photon history: " + field +
                  (p.totalPhotons == 0 ? " give no photon in the field"
                                       : " give " + numberText(p.totalPhotons) +
                                             " photons in the field, no whole history in any energy bin") +
                  "; the run would tally nothing");
}

// Checks the values, then the photon total without a plan, then the result name (blank, holding a
// NUL, or not creatable in folder), then the companion name; nothing is created, and
// resultTargetProblem gives an empty text for a usable target, otherwise the words appended to the
// report.
void checkRunConditions(const RunParameters& p, const std::filesystem::path& folder) {
    checkConditionValues(p);
    checkRunHasHistories(p);
    const std::string name = resultFileName(p);
    if (name.empty()) throw invalid("resultFileName (line 11) is blank; it must name the result file");
    if (name.find('\0') != std::string::npos) {
        throw invalid("resultFileName " + quotedBytes(name) + " holds a NUL byte, which no file name may hold");
    }
    if (const std::string problem = resultTargetProblem(folder, name); !problem.empty()) {
        throw invalid("resultFileName " + quotedBytes(name) + problem);
    }
    // The companion file is written beside the result under the result's
    // actual name with ".json" (record/companion_file.h): what would stop its
    // write is seen now too, not after the run.
    const std::string companion = companionNameFor(folder, name);
    // The companion is matched with NameMatch::Exact, whereas the result name above uses
    // resultTargetProblem's default matching.
    if (const std::string problem = resultTargetProblem(folder, companion, NameMatch::Exact); !problem.empty()) {
        throw invalid("the companion file " + quotedBytes(companion) + " of resultFileName " + quotedBytes(name) + problem);
    }
}

// Maps each file status to one kind; exitStatusOf maps the five kinds back, so such a status comes
// through a RunError unchanged.
RunErrorKind runErrorKindOf(ExitStatus status) {
    switch (status) {
        case ExitStatus::OpenFailed: return RunErrorKind::MissingInput;
        case ExitStatus::ReadFailed: return RunErrorKind::UnreadableLine;
        case ExitStatus::InvalidConditions: return RunErrorKind::InvalidConditions;
        case ExitStatus::InvalidData: return RunErrorKind::InvalidDataTable;
        case ExitStatus::WriteFailed: return RunErrorKind::ResultNotWritten;
        case ExitStatus::Success:
        case ExitStatus::ConsoleClosed:
        case ExitStatus::ConsoleWriteFailed: break;
    }
    // No reader or writer of a run's files reports the console's own
    // statuses; should one, the report is kept whole as an unreadable input.
    return RunErrorKind::UnreadableLine;
}

// The inverse of runErrorKindOf for the five kinds.
ExitStatus exitStatusOf(RunErrorKind kind) {
    switch (kind) {
        case RunErrorKind::MissingInput: return ExitStatus::OpenFailed;
        case RunErrorKind::UnreadableLine: return ExitStatus::ReadFailed;
        case RunErrorKind::InvalidConditions: return ExitStatus::InvalidConditions;
        case RunErrorKind::InvalidDataTable: return ExitStatus::InvalidData;
        case RunErrorKind::ResultNotWritten: return ExitStatus::WriteFailed;
    }
    // Reached only by a value outside the enum's named kinds, which then exits as a read failure.
    return ExitStatus::ReadFailed;
}

// The source digest is taken from the file at the resolved path, so it is of the bytes actually
// read, recorded with the name B2F.dat.
RunConditions readRunConditions(const std::filesystem::path& folder) {
    return facing([&] {
        const std::filesystem::path path = resolveFileName(folder, kRunParameterFile);
        RunConditions conditions;
        conditions.parameters = readRunParameters(path);
        conditions.source = dataFileSource(path, kRunParameterFile);
        return conditions;
    });
}

RunParameters runParametersOf(const Conditions& conditions) {
    RunParameters parameters;
    // Assigns the Conditions base part of the parameters; deriveRunValues then fills in the values
    // computed from it, and no value is checked.
    static_cast<Conditions&>(parameters) = conditions;
    deriveRunValues(parameters);
    return parameters;
}

RunConditions conditionsInMemory(Conditions conditions) {
    // The conditions are taken by value, so clearing the as-read text and codes touches only this
    // copy; both the parameters and the formatted file whose SHA-256 becomes the source are formed
    // from the cleared copy.
    conditions.textAsWritten.clear();
    conditions.codesAsRead.reset();
    RunConditions made;
    made.parameters = runParametersOf(conditions);
    made.source = {kRunParameterFile, sha256Hex(formatConditionsFile(conditions))};
    return made;
}

// With a folder the full checkRunConditions runs, file name targets included; without one only
// checkConditionValues runs, so a zero photon total passes and no file is looked at.
void checkConditions(const RunParameters& parameters, const std::optional<std::filesystem::path>& resultFolder) {
    facing([&] {
        if (resultFolder) {
            checkRunConditions(parameters, *resultFolder);
        } else {
            checkConditionValues(parameters);
        }
    });
}

RunInputs loadRunInputs(const std::filesystem::path& folder, const RunConditions& conditions,
                        const LoadOptions& options) {
    return facing([&] {
        RunInputs inputs;
        inputs.parameters = conditions.parameters;
        const RunParameters& parameters = inputs.parameters;
        // A RunError from this nested checkConditions passes the outer facing unchanged, since
        // facing catches only EngineError.
        checkConditions(parameters, options.resultFolder);
        inputs.provenance.engineVersion = CORVANE_VERSION;
        inputs.provenance.runParameters = conditions.source;

        const std::filesystem::path coefficientPath = dataFilePath(folder, kCoefficientFile, options);
        inputs.coefficients = readCoefficientTable(coefficientPath, CoefficientDialect::FixedColumns,
                                                   coefficientPath.filename().string());
        inputs.attenuation = attenuationColumns(inputs.coefficients);
        inputs.provenance.coefficients = dataFileSource(coefficientPath, kCoefficientFile);
        // The kerma table is built only to list the kermas it cannot form, and only when a
        // listener is set.
        if (options.kermaUnavailable) {
            const KermaTable kerma(inputs.attenuation);
            for (const UnavailableKerma& u : kerma.unavailable()) options.kermaUnavailable(u.reason);
        }
        // The spectrum and the history counts are refused before the material
        // table is read.
        const RunSpectrum planned = planRun(parameters, inputs.attenuation);
        checkRunHasHistories(parameters, &planned);

        const std::string materialName = materialFileName(parameters.material);
        const std::filesystem::path materialPath = dataFilePath(folder, materialName, options);
        inputs.material = readMaterialTable(materialPath);
        inputs.provenance.material = dataFileSource(materialPath, materialName);
        // The material table must cover 0.5 keV per bin, e.g. 300 bins at the 150 kV limit need
        // energies up to 150 keV.
        checkMaterialTable(inputs.material, materialName, 0.5f * static_cast<float>(parameters.binCount));
        return inputs;
    });
}

RunOutcome simulate(const RunInputs& inputs, const SimulationOptions& options) {
    return facing([&] {
        RunOutcome outcome;
        outcome.provenance = inputs.provenance;
        outcome.provenance.replica = options.replica;
        // The timer spans only the histories; stop writes the clock times and the thread count
        // into the provenance.
        const RunTimer timer;
        outcome.record = simulate(inputs.parameters, RunData{inputs.attenuation, inputs.material}, options);
        timer.stop(outcome.provenance, outcome.record.cores);
        // Measured by the steady clock, it can pass a short run's processor
        // time by the clocks' resolution.
        outcome.provenance.forcedSeconds =
            std::min(outcome.record.statistics.forcedSeconds, outcome.provenance.processorSeconds);
        return outcome;
    });
}

// Dereferences the record's tallies, so the outcome must hold them; companionOf below does the
// same.
std::string resultFileText(const RunInputs& inputs, const RunOutcome& outcome) {
    return formatResultFile(inputs.parameters, *outcome.record.tallies);
}

CompanionFile companionOf(const RunInputs& inputs, const RunOutcome& outcome) {
    return companionOfRun(inputs.parameters, outcome.record.spectrum, *outcome.record.tallies, outcome.provenance,
                          outcome.record.unavailable, outcome.record.forced);
}

void writeRunFiles(const std::filesystem::path& folder, const RunInputs& inputs, const RunOutcome& outcome) {
    facing([&] {
        // Passes writeRunPair the same arguments companionOf gives companionOfRun, so the files
        // written match the texts resultFileText and companionOf return.
        writeRunPair(folder, inputs.parameters, outcome.record.spectrum, *outcome.record.tallies, outcome.provenance,
                     outcome.record.unavailable, outcome.record.forced);
    });
}

// These wrappers only translate errors, for programs that want the spectrum, the plan or the table
// alone.
IncidentSpectrum incidentSpectrum(const RunParameters& parameters, const AttenuationTable& attenuation) {
    return facing([&] { return tubeSpectrum(parameters, attenuation); });
}

RunSpectrum planHistories(const RunParameters& parameters, const AttenuationTable& attenuation) {
    return facing([&] { return planRun(parameters, attenuation); });
}

void checkPlanHasHistories(const RunParameters& parameters, const RunSpectrum& planned) {
    facing([&] { checkRunHasHistories(parameters, &planned); });
}

AttenuationTable readAttenuation(const std::filesystem::path& path) {
    return facing([&] { return readAttenuationTable(path); });
}

}  // namespace corvane
