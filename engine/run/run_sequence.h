#pragma once
// One run of Corvane from start to exit: the console dialogue, the two Enter
// waits, the data files, the spectrum, the histories and the result file.

#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>

#include "run/console.h"
#include "run/engine.h"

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
    // Forced detection beside the analog tallies (SimulationOptions::forced).
    bool forced = false;
    // Where a data file missing from `folder` is taken from: the installed
    // data folder (record/data_files.h); empty for none.
    std::filesystem::path installedData = installedDataFolder();
    // When set, the progress is one line updating in place on this terminal
    // instead of the bin lines on `out`.
    std::ostream* progressTerminal = nullptr;
};

// Runs the engine on the files of options.folder, talking through in, out (the
// dialogue and the progress lines) and err (error reports). Returns the exit
// status: 0 after the final Enter, else the ExitStatus of the failure
// (exitStatusOf the kind of a RunError).
int runEngine(std::istream& in, std::ostream& out, std::ostream& err, const RunOptions& options = {});

}  // namespace corvane
