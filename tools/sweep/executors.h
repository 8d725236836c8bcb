#pragma once
// Running the rows of a sweep: one after the other on this machine, through
// GNU parallel (here or on the machines of a login file), or as a SLURM job
// array.

#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "rows.h"

namespace sweep {

// What a SLURM job asks for besides processors, each as sbatch takes it
// (empty: not asked, SLURM's or the SBATCH_* environment's default).
struct SlurmRequest {
    std::string time, partition, account, mem, qos;
};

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
    int cpusPerTask = 1;
    bool submit = false;
    SlurmRequest slurm;
    // For the progress within a condition; may be empty.
    std::function<std::vector<std::int64_t>(const std::string& name)> historiesOfRow;
};

// Rows prepared for a run, and those whose folder could not be laid out.
struct Preparation {
    // To run, in plan order: each row's name, or for a row of several
    // replicas each replica not complete yet ("<row>/replica-R", taskOf).
    std::vector<std::string> pending;
    std::map<std::string, std::string> failures;  // name -> reason
};

// Lays out the folder of every runnable row that is not complete.
Preparation prepareRows(const SweepSettings& settings, const std::vector<PlannedRow>& plan);

// The sweep's progress: conditions done of all, the share of the histories
// run of the conditions running now, and the time left for the whole sweep;
// redrawn in place when `inPlace` (and cleared when done), else one line
// each time a condition ends.
class SweepProgress {
public:
    SweepProgress(std::ostream& out, int total, bool inPlace, std::function<double()> seconds);
    // `count` conditions have ended; `running` holds the share (0 to 1) of
    // the histories run of each condition running now.
    void done(int count, const std::vector<double>& running = {});
    void finish();

private:
    std::ostream& out_;
    int total_;
    bool inPlace_;
    std::function<double()> seconds_;
    double start_;
    int shown_ = -1;
    std::string shownText_;
};

// The histories of each bin of a condition (index 0 unused), as the engine
// plans them; empty when not known.
using HistoriesOfRow = std::function<std::vector<std::int64_t>(const std::string& name)>;

// The share (0 to 1) of the histories a row's run has begun, from the last
// bin line " --- k / binCount" the engine wrote to its log `logText` in batch
// mode: the histories of the bins before bin k over all (`histories`, index
// 0 unused), else (k - 1) / binCount. 0 before the first bin line.
double shareOfHistories(const std::string& logText, const std::vector<std::int64_t>& histories);

// The share of histories begun by the run in the row's folder now, from the
// end of its log.
double rowShare(const std::filesystem::path& outdir, const std::string& name,
                const std::vector<std::int64_t>& histories);

// Runs the pending rows (and replicas) one at a time, each on all allowed
// cores (or the threads asked for); a replica with --replica R, each run of
// a row the plan has forced with --forced. A row whose run cannot be started or recorded (a
// folder or a link where its log or exit status belongs) does not stop the
// others: it is returned, name -> reason (a replica's under its row's name,
// the replica named in the reason). After a signal passed on to a
// row's run (see forwardEndingSignals) no further row starts.
std::map<std::string, std::string> runLocal(const SweepSettings& settings, const std::vector<std::string>& pending,
                                            SweepProgress& progress);

// The environment through which the jobs of GNU parallel get the paths of
// corvane-sweep, OUTDIR and Corvane, as NAME=value.
inline constexpr const char* kParallelSelf = "CORVANE_SWEEP_PROGRAM";
inline constexpr const char* kParallelOutdir = "CORVANE_SWEEP_OUTDIR";
inline constexpr const char* kParallelEngine = "CORVANE_SWEEP_ENGINE";
std::vector<std::string> parallelEnvironment(const SweepSettings& settings);

// GNU parallel's job log, relative to OUTDIR.
inline constexpr const char* kParallelJobLog = ".sweep/parallel.joblog";

// The command line of GNU parallel for the pending rows listed one a line in
// `jobList` (relative to OUTDIR, where it is started). No path is part of the
// command template: each job's shell takes them from parallelEnvironment.
// Each job's --run-row finds in the plan whether its row is forced; with
// --transfer the plan goes to the machine with the row's files.
std::vector<std::string> parallelCommand(const SweepSettings& settings, const std::string& jobList);

// Runs GNU parallel over the pending rows and follows their exit-status
// files for the progress. Throws SweepError when it cannot be started.
void runParallel(const SweepSettings& settings, const std::vector<std::string>& pending, SweepProgress& progress);

// Why `path` cannot be written into a job script, or empty: a control byte
// (a line end would start a command), and in an #SBATCH line (`directive`)
// '%', which SLURM expands, and '"' and '\\', which it cannot quote.
std::string jobScriptPathProblem(const std::string& what, const std::filesystem::path& path, bool directive);

// Why the value of `option` cannot be written into an #SBATCH line, or
// empty: a control byte, '%', '"', '\\', or a blank, quote or '#'.
std::string jobScriptValueProblem(const std::string& option, const std::string& value);

// The SLURM job-array script for the rows listed one a line in
// OUTDIR/.sweep/tasks.txt (array task i runs line i, counted from 0), and the
// command that collects the summary afterwards. Paths are quoted for the
// shell and for SLURM; throws SweepError for a path jobScriptPathProblem
// refuses.
std::string slurmScript(const SweepSettings& settings, int tasks);
std::string collectCommand(const SweepSettings& settings);

// Writes OUTDIR/.sweep/tasks.txt and OUTDIR/sweep.sbatch; with `submit`,
// first asks sinfo whether a node of the partition has the processors asked
// for (SweepError when none has), then submits it with sbatch and the
// collecting as a job that waits for it, and keeps both job ids in
// OUTDIR/.sweep/slurm-jobs.txt. Writes what to do next to `out`. Throws
// SweepError.
void prepareSlurm(const SweepSettings& settings, const std::vector<std::string>& pending, std::ostream& out);

// The processors of the largest node of `partition` (empty: the default
// partition) from the lines of `sinfo -h -N -o "%P %c"`, or 0 when it has none.
int largestNodeCpus(const std::string& sinfoText, const std::string& partition);

// The rows of a submitted job array that ended without leaving their own
// record, name -> why: from sacct when accounting exists ("the SLURM task
// ended as CANCELLED"...), else from squeue (a task it no longer lists ended
// "without a record"). Empty when no array was submitted or SLURM cannot
// be asked.
std::map<std::string, std::string> slurmTasksEndedWithoutRecord(const std::filesystem::path& outdir);

// The task states of `sacct -n -P -X -o JobID,State` for `arrayJob`: task
// index -> state word ("CANCELLED by 0" as "CANCELLED"). A task of the
// form "123_[4-6]" stands for each of its indexes.
std::map<long, std::string> sacctTaskStates(const std::string& sacctText, const std::string& arrayJob);

// The name on line `index` (from 0) of OUTDIR/.sweep/tasks.txt. Throws SweepError.
std::string taskName(const std::filesystem::path& outdir, long index);

// A text as one shell word.
std::string shellWord(const std::string& text);

}  // namespace sweep
