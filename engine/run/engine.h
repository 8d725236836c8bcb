#pragma once
// The engine as the programs above it see it: the conditions of a run and
// its data tables loaded with their provenance, the histories run, and the
// result file with its companion written. Corvane's console, corvane-sweep,
// the Python module and the benchmark reach the engine through this header
// alone. What goes wrong reaches them as a RunError of one kind; each program
// says, in one place, what a kind means to its user (an exit status, an
// exception class).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "files/attenuation_table.h"
#include "files/companion_file.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "record/data_files.h"
#include "record/engine_error.h"
#include "run/progress_line.h"
#include "run/simulation.h"
#include "transport/allowed_cores.h"
#include "tube/tungsten_target.h"

namespace corvane {

// What went wrong on the way from the conditions to the result file.
enum class RunErrorKind {
    MissingInput,       // an input file is missing, ambiguous or cannot be opened
    UnreadableLine,     // a line is missing, or a field is not a number, or the bytes cannot be read
    InvalidConditions,  // conditions outside what the engine can compute or write
    InvalidDataTable,   // a data table breaks the limits the transport relies on
    ResultNotWritten,   // the result file or its companion cannot be created or written
};

// A run refused or failed: its kind and the report, which names the file and
// the problem ("open error: B2F.dat: ...").
class RunError : public std::runtime_error {
public:
    RunError(RunErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind), message_(message) {}
    RunErrorKind kind() const { return kind_; }
    // The whole report; what() stops at the first NUL byte, this never does.
    const std::string& message() const { return message_; }

private:
    RunErrorKind kind_;
    std::string message_;
};

// The kind of a failure the record's readers and writers report with an
// ExitStatus (record/engine_error.h).
RunErrorKind runErrorKindOf(ExitStatus status);

// The status Corvane exits with for a kind (listed in the README); the
// Python module's errors carry it too.
ExitStatus exitStatusOf(RunErrorKind kind);

// The conditions of a run and where they came from: "B2F.dat" read from a
// folder, or conditions made in a program, stated as the file that would
// hold them.
struct RunConditions {
    RunParameters parameters;
    CompanionSource source;  // "B2F.dat" with the SHA-256 of its bytes
};

// The conditions of "B2F.dat" in `folder` (its name matched without regard to
// letter case). Throws RunError (MissingInput, UnreadableLine).
RunConditions readRunConditions(const std::filesystem::path& folder);

// The engine's parameters of conditions made in a program: the values the
// engine derives from them added. Nothing is checked.
RunParameters runParametersOf(const Conditions& conditions);

// Conditions made in a program, stated as the "B2F.dat" that the condition
// window would write for them (its bytes are what the digest is of).
RunConditions conditionsInMemory(Conditions conditions);

// Refuses conditions outside what the engine can compute or write: a tube
// voltage above 150 kV or negative, a target angle not strictly between 0 and
// 90 degrees, a negative filter thickness, field diameter or photon number, a
// photon total beyond single precision. With `resultFolder`, also a run of
// energy bins with no photon in the field, and a result file name that is
// blank or could not be created there with its companion (missing or
// unwritable folder, a folder of that name); nothing is created or touched.
// Without it, nothing of the file system is looked at. Throws RunError
// (InvalidConditions) naming the field, its value and the limit.
void checkConditions(const RunParameters& parameters,
                     const std::optional<std::filesystem::path>& resultFolder = std::nullopt);

struct LoadOptions {
    // When set, the result file's name is checked against this folder as
    // checkConditions does, before any data file is read.
    std::optional<std::filesystem::path> resultFolder;
    // Where a data file missing from the folder is taken from (record/data_files.h);
    // empty for none.
    std::filesystem::path installedData = installedDataFolder();
    // Told of a data file taken from the installed folder, before it is read.
    std::function<void(const std::string& name, const std::filesystem::path& path)> installedFileUsed;
    // Told of each kerma the coefficient table gives no coefficients for (a
    // blank field of an old table): the run goes on, and the figures formed
    // from it are marked unavailable in the companion.
    std::function<void(const std::string& reason)> kermaUnavailable;
};

// Everything a run reads, with where it came from.
struct RunInputs {
    RunParameters parameters;
    // "Att_Coeff2023.dat" as read, once: the engine's attenuation columns
    // below and the columns an analysis of the run takes are both its.
    CoefficientTable coefficients;
    AttenuationTable attenuation;
    MaterialTable material;             // the phantom's material table
    CompanionProvenance provenance;     // engine version and the three files' digests
};

// Loads a run: checks the conditions (checkConditions), finds the coefficient
// table in `folder` or else the installed folder and reads it, plans the
// histories of every bin and refuses a plan without a whole history, then
// finds, reads and checks the phantom's material table. Each file is hashed
// for the companion. Throws RunError.
RunInputs loadRunInputs(const std::filesystem::path& folder, const RunConditions& conditions,
                        const LoadOptions& options = {});

// A run done: its record and its provenance, completed with the replica, the
// clock times and the threads.
struct RunOutcome {
    RunRecord record;
    CompanionProvenance provenance;
};

// Runs every history of the inputs on options.threads threads (the same
// tallies on any number), with the progress and stop hooks of
// SimulationOptions. Throws RunError before the first history, and
// RunStopped when options.stop ended the run.
RunOutcome simulate(const RunInputs& inputs, const SimulationOptions& options);

// The texts of the run's two files, byte for byte as writeRunFiles writes
// them.
std::string resultFileText(const RunInputs& inputs, const RunOutcome& outcome);
CompanionFile companionOf(const RunInputs& inputs, const RunOutcome& outcome);

// Writes the result file named by the conditions and its companion beside
// it into `folder`, as one pair (writeRunPair). Throws RunError
// (ResultNotWritten) naming the file at fault.
void writeRunFiles(const std::filesystem::path& folder, const RunInputs& inputs, const RunOutcome& outcome);

// The tube spectrum of the conditions as the histories draw from it, and
// the histories of each bin: for a program that wants the spectrum alone (the
// coefficient table read by readAttenuationTable or attenuationColumns).
// Throw RunError (InvalidConditions) when the spectrum does not compute or a
// bin would take 2^31 histories or more.
IncidentSpectrum incidentSpectrum(const RunParameters& parameters, const AttenuationTable& attenuation);
RunSpectrum planHistories(const RunParameters& parameters, const AttenuationTable& attenuation);

// Refuses a plan of one energy bin or more in which no bin has a whole
// history: the run would tally nothing. Throws RunError (InvalidConditions).
void checkPlanHasHistories(const RunParameters& parameters, const RunSpectrum& planned);

// The coefficient table at `path`, read as the engine reads it. Throws RunError.
AttenuationTable readAttenuation(const std::filesystem::path& path);

}  // namespace corvane
