#pragma once
// A run of the engine started from a script, and a run read back from its
// files: the one shape the Python module hands out. The engine runs in this
// process through the engine's face (engine/run/engine.h), which loads,
// runs and writes as Corvane does; the figures come from the analysis
// library.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/result_analysis.h"
#include "run/engine.h"

namespace corvane::scripting {

// The data files of a run, a tube spectrum or an analysis ("Att_Coeff2023.dat",
// "water.dat", "ICRUSoft.dat", names matched without regard to letter case):
// the folder given, or else the working directory, and a file missing there
// from the installed data folder, as Corvane finds them (locateDataFile).
std::filesystem::path dataFolder(const std::optional<std::filesystem::path>& given);

// A run as read or as computed: the result file (in memory or read), its
// companion when there is one, and the analysis of both.
struct ScriptedRun {
    analysis::ResultAnalysis analysis;
    std::optional<CompanionConditions> conditions;  // the companion's, when present
};

// Reads `resultFile` and, beside it, its companion, and analyses them with
// the coefficient table of `data` (dataFolder). Throws analysis::AnalysisError.
ScriptedRun readRun(const std::filesystem::path& resultFile, const std::optional<std::filesystem::path>& data);

struct RunRequest {
    Conditions conditions;  // resultFileName: the name `out` gives, or blank
    std::optional<std::filesystem::path> data;
    std::optional<std::filesystem::path> out;  // the result file to write; none writes nothing
    int threads = 0;                           // 0: the processors this process may run on
    int replica = 0;                           // Corvane --replica: 0..kLargestReplica
    bool forced = false;                       // Corvane --forced
};

// A run's stop, asked from the thread that waits on it (Ctrl+C in Python).
// Asked before the files are begun, the histories end at the transport's
// next look and nothing is written; once the files are begun the run
// completes, so that no file is left half written.
class RunControl {
public:
    // Asks the run to stop; false when its files are already being written.
    bool requestStop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (writing_) return false;
        stop_ = true;
        return true;
    }
    // The run's files are about to be written; false when a stop came first.
    bool beginWriting() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return false;
        writing_ = true;
        return true;
    }
    const StopRequest* stopRequest() const { return &stop_; }

    // The run's progress as its bin lines tell it (run/progress_line.h), for
    // the thread that waits on the run; `changes` counts its moves.
    struct Progress {
        int binsBegun = 0, bins = 0;
        std::int64_t historiesBegun = 0, histories = 0;
        double secondsElapsed = 0, secondsLeft = -1;
        std::uint64_t changes = 0;
    };
    Progress progress() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    // The stream for the bin lines of the run `planned` (on the run's thread).
    std::ostream& watch(const RunSpectrum& planned, int binCount);
    // Every history is done (on the run's thread).
    void historiesDone();

private:
    void record(const RunProgress& p);

    mutable std::mutex mutex_;
    StopRequest stop_{false};
    bool writing_ = false;
    std::unique_ptr<RunProgress> watched_;
    Progress progress_;
};

// The data tables of a run, read before the histories.
struct RunTables;

// Checks the conditions and reads the data tables (RunError, or
// AnalysisError for the analysis' view of the coefficient table). Nothing is
// written.
std::shared_ptr<const RunTables> prepareRun(RunRequest& request);

// The histories and, when asked, the two files; then the analysis of the run
// from the same texts the files hold. Takes no Python lock: call it with the
// interpreter released. Throws RunStopped when `control` stopped it, with
// nothing written, and RunError.
ScriptedRun executeRun(const RunRequest& request, const RunTables& tables, RunControl* control = nullptr);

// The engine's normalised tube spectrum of `conditions` (bins 1..binCount at
// index bin - 1) with the coefficient table of `data` (dataFolder). Throws
// RunError.
std::vector<double> tubeSpectrum(Conditions conditions, const std::optional<std::filesystem::path>& data);

// The analysis' coefficient table of `data` (dataFolder), or of the file
// `table` when given. Throws analysis::AnalysisError.
analysis::CoefficientColumns coefficientTable(const std::optional<std::filesystem::path>& table,
                                            const std::optional<std::filesystem::path>& data);

}  // namespace corvane::scripting
