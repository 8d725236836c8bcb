#pragma once
// Running the rows of a sweep: one after the other on this machine, through
// GNU parallel (here or on the machines of a login file), or as a SLURM job
// array.

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "rows.h"

namespace sweep {

struct SweepSettings {
    std::filesystem::path outdir;   // absolute
    std::filesystem::path corvane;  // the engine, absolute
    std::filesystem::path self;     // this program, absolute
    std::filesystem::path dataDir;  // holds the data files
    int threads = 0;                // per condition; 0: the engine's own choice
    // GNU parallel
    int jobs = 1;                          // conditions at a time (per machine)
    std::filesystem::path sshLoginFile;    // empty: this machine only
    bool transfer = false;                 // copy the rows' files to the machines and back
    // SLURM
    int cpusPerTask = 4;
    bool submit = false;
};

// Rows prepared for a run, and those whose folder could not be laid out.
struct Preparation {
    std::vector<std::string> pending;              // to run, in plan order
    std::map<std::string, std::string> failures;  // name -> reason
};

// Lays out the folder of every runnable row that is not complete.
Preparation prepareRows(const SweepSettings& settings, const std::vector<PlannedRow>& plan);

// The sweep's progress: conditions done of all, time left; redrawn in place
// when `inPlace`, else one line each.
class SweepProgress {
public:
    SweepProgress(std::ostream& out, int total, bool inPlace, std::function<double()> seconds);
    void done(int count);  // `count` conditions have ended
    void finish();

private:
    std::ostream& out_;
    int total_;
    bool inPlace_;
    std::function<double()> seconds_;
    double start_;
    int shown_ = -1;
};

// Runs the pending rows one at a time, each on all allowed cores (or the
// threads asked for). A row whose run cannot be started or recorded (a
// folder or a link where its log or exit status belongs) does not stop the
// others: it is returned, name -> reason. After a signal passed on to a
// row's run (see forwardEndingSignals) no further row starts.
std::map<std::string, std::string> runLocal(const SweepSettings& settings, const std::vector<std::string>& pending,
                                            SweepProgress& progress);

// The environment through which the jobs of GNU parallel get the paths of
// corvane-sweep, OUTDIR and Corvane, as NAME=value.
inline constexpr const char* kParallelSelf = "CORVANE_SWEEP_PROGRAM";
inline constexpr const char* kParallelOutdir = "CORVANE_SWEEP_OUTDIR";
inline constexpr const char* kParallelEngine = "CORVANE_SWEEP_ENGINE";
std::vector<std::string> parallelEnvironment(const SweepSettings& settings);

// The command line of GNU parallel for the pending rows listed one a line in
// `jobList` (relative to OUTDIR, where it is started). No path is part of the
// command template: each job's shell takes them from parallelEnvironment.
std::vector<std::string> parallelCommand(const SweepSettings& settings, const std::string& jobList);

// Runs GNU parallel over the pending rows and follows their exit-status
// files for the progress. Throws SweepError when it cannot be started.
void runParallel(const SweepSettings& settings, const std::vector<std::string>& pending, SweepProgress& progress);

// Why `path` cannot be written into a job script, or empty: a control byte
// (a line end would start a command), and in an #SBATCH line (`directive`)
// '%', which SLURM expands, and '"' and '\\', which it cannot quote.
std::string jobScriptPathProblem(const std::string& what, const std::filesystem::path& path, bool directive);

// The SLURM job-array script for the rows listed one a line in
// OUTDIR/.sweep/tasks.txt (array task i runs line i, counted from 0), and the
// command that collects the summary afterwards. Paths are quoted for the
// shell and for SLURM; throws SweepError for a path jobScriptPathProblem
// refuses.
std::string slurmScript(const SweepSettings& settings, int tasks);
std::string collectCommand(const SweepSettings& settings);

// Writes OUTDIR/.sweep/tasks.txt and OUTDIR/sweep.sbatch; with `submit`,
// submits it with sbatch and the collecting as a job that waits for it.
// Writes what to do next to `out`. Throws SweepError.
void prepareSlurm(const SweepSettings& settings, const std::vector<std::string>& pending, std::ostream& out);

// The name on line `index` (from 0) of OUTDIR/.sweep/tasks.txt. Throws SweepError.
std::string taskName(const std::filesystem::path& outdir, long index);

// A text as one shell word.
std::string shellWord(const std::string& text);

}  // namespace sweep
