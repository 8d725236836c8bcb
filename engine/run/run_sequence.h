#pragma once
// One run of Corvane from start to exit: the console dialogue, the two Enter
// waits, the data files, the spectrum, the histories and the result file.

#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>

#include "files/companion_file.h"
#include "files/run_parameters.h"
#include "record/data_files.h"
#include "run/console.h"

namespace corvane {

// Hour, minute and second of the local wall clock.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

ClockTime localClock();

struct RunOptions {
    // The working directory that holds "B2F.dat", the data files and the result.
    std::filesystem::path folder = ".";
    ConsoleEncoding encoding = ConsoleEncoding::Utf8;
    ConsoleLanguage language = ConsoleLanguage::Japanese;
    std::function<ClockTime()> clock = localClock;
    // No Enter waits: a run started from a script.
    bool batch = false;
    // The threads the histories run on; 0: the processors this process may
    // run on. The result is the same for any number.
    int threads = 0;
    // The replica of the run (0..kLargestReplica): its stretch of the random
    // stream, stated in the companion's provenance.
    int replica = 0;
    // Where a data file missing from `folder` is taken from: the installed
    // data folder (record/data_files.h); empty for none.
    std::filesystem::path installedData = installedDataFolder();
    // When set, the progress is one line updating in place on this terminal
    // instead of the bin lines on `out`.
    std::ostream* progressTerminal = nullptr;
};

// Runs the engine on the files of options.folder, talking through in, out (the
// dialogue and the progress lines) and err (error reports). Returns the exit
// status: 0 after the final Enter, else the ExitStatus of the failure.
int runEngine(std::istream& in, std::ostream& out, std::ostream& err, const RunOptions& options = {});

// Refuses conditions outside what the engine can compute or write: a tube
// voltage above 150 kV or negative, a target angle not strictly between 0 and
// 90 degrees, a negative filter thickness, field diameter or photon number, a
// photon total beyond single precision, a run of energy bins with no photon
// in the field (checkRunHasHistories), and a result file name that is blank
// or could not be created (missing or unwritable folder, a folder of that
// name). The file itself is neither created nor touched. Throws EngineError
// (InvalidConditions) naming the field, its value and the limit.
void checkRunConditions(const RunParameters& parameters, const std::filesystem::path& folder);

// The same checks of the values alone, for a run that writes no result file
// and for the tube spectrum alone: nothing of the file system is looked at,
// and a run without photons is left to checkRunHasHistories.
void checkConditionValues(const RunParameters& parameters);

// Refuses a run of one energy bin or more whose histories would all be zero
// (it would tally nothing, and with no photon in the field no reader takes
// its files): with no plan, when the photons in the field (totalPhotons) are
// 0, which checkRunConditions refuses; with the plan of the run (planRun),
// when no bin has a whole history. A run of no energy bin (below 0.5 kV,
// the result's header alone) is not refused. Throws EngineError
// (InvalidConditions).
void checkRunHasHistories(const RunParameters& parameters, const RunSpectrum* planned = nullptr);

}  // namespace corvane
