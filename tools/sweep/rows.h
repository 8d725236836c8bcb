#pragma once
// The output folder of a sweep: the plan of its rows, each row's own working
// folder with its "B2F.dat", data files, result and companion, and the record
// of each row's run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conditions.h"

namespace sweep {

// How a row stands: to be run (a row of the plan), or what became of it, as
// the plan and the summary name it ("ok", "refused", "failed",
// "unreachable", "pending").
enum class RowStatus { ToRun, Ok, Refused, Failed, Unreachable, Pending };

// The status's word in the plan and the summary: "" for a row to be run.
const char* rowStatusWord(RowStatus status);
// The status a word names; nothing for a word that names none.
std::optional<RowStatus> rowStatusNamed(std::string_view word);

// A row of the plan: what was asked, and whether it is to be run at all.
struct PlannedRow {
    std::string name;
    std::optional<Condition> condition;  // empty when the row's fields could not be read
    RowStatus status = RowStatus::ToRun;  // Refused or Unreachable when not to be run
    std::string message;                 // why not
    // Replicas of the random stream the row runs as (Corvane --replica R,
    // R = 0..replicas-1, each in its own folder), merged into the row's
    // result; 1: one run in the row's folder itself.
    int replicas = 1;
    // Run until a figure's uncertainty reaches a target (until.h): the
    // target as given, FIGURE=VALUE, and the most replicas the rounds may
    // reach; `replicas` is then those of the round under way. Empty: a fixed
    // number of replicas.
    std::string untilU{};
    int maxReplicas = 0;
    // Forced detection scored beside the analog tallies (Corvane --forced),
    // in every run of the row, replicas included; its companion then holds
    // the forced rows. Absent from the plan when false, as in plans written
    // before there was forced detection.
    bool forced = false;

    bool runnable() const { return condition.has_value() && status == RowStatus::ToRun; }
};

// OUTDIR/.sweep/plan.json: the rows in order. Written when a sweep starts,
// read by the row runs of the parallel and SLURM executors and by the
// collecting of the summary.
std::filesystem::path planPath(const std::filesystem::path& outdir);
void writePlan(const std::filesystem::path& outdir, const std::vector<PlannedRow>& rows);
std::vector<PlannedRow> readPlan(const std::filesystem::path& outdir);

// The rows a preset or a table gives, refused ones kept with their reason.
std::vector<PlannedRow> planOf(const std::vector<ConditionRow>& rows);

// Whether the plan of OUTDIR has row `name` run with forced detection:
// false when OUTDIR holds no plan or the plan no such row. Throws SweepError
// for a plan that does not read back.
bool plannedForced(const std::filesystem::path& outdir, const std::string& name);

// The most replicas a row may run as: the most a merge holds.
inline constexpr int kLargestReplicas = corvane::kLargestMerge;

// The folder of replica R of a row, within the row's folder ("replica-R"),
// and its task name relative to OUTDIR ("<row>/replica-R"), as the executors
// list it.
std::string replicaFolderName(int replica);
std::string replicaTaskName(const std::string& row, int replica);

// A task of the executors: a row, or a replica of a row.
struct Task {
    std::string row;
    int replica = -1;  // -1: the row itself runs, without --replica
};
// The task a name of replicaTaskName or a row name stands for, or empty when
// it is neither (a name nameProblem refuses, a replica number out of range).
std::optional<Task> taskOf(const std::string& name);

// The tasks of a row: the row itself, or each replica not complete yet.
std::vector<std::string> pendingTasks(const std::filesystem::path& outdir, const PlannedRow& row);

// The data files every run reads from its working folder.
inline const char* const kDataFiles[] = {"Att_Coeff2023.dat", "water.dat", "ICRUSoft.dat"};

// Files a row's run leaves beside its result: Corvane's standard output and
// error, and its exit status (written last).
inline constexpr const char* kOutputLog = "corvane.log";
inline constexpr const char* kErrorLog = "corvane.err";
inline constexpr const char* kExitStatusFile = "exit-status";

// True when the row's folder holds, as regular files, the "B2F.dat" of its
// condition and a result file and companion that read back whole through the
// record's readers and belong to it: the result's condition lines are those
// of the row, the companion's conditions too, both hold the same bins, a
// companion that records its "B2F.dat" names this one, and the companion
// holds forced detection's rows exactly when the row is forced. The run ended
// and need not be repeated.
bool rowComplete(const std::filesystem::path& outdir, const PlannedRow& row);

// Why a row is not complete, or empty when it is. A row of one replica holds
// no merge; a row of K replicas holds the merge of replicas 0..K-1.
std::string incompleteness(const std::filesystem::path& outdir, const PlannedRow& row);

// Why replica `replica` of a row is not complete, or empty when it is: its
// folder holds what rowComplete asks of a row, its companion stating that
// replica.
std::string replicaIncompleteness(const std::filesystem::path& outdir, const PlannedRow& row, int replica);

// Merges the replicas of a row of more than one whose replicas are all
// complete into the row's result and companion (record/replica_merge.h),
// unless the row is complete already. Returns why the merge failed, or empty
// (also when there is nothing to merge yet).
std::string mergeRowReplicas(const std::filesystem::path& outdir, const PlannedRow& row);

// Lays out the row's folder: creates it, writes its "B2F.dat" (a changed one
// also drops the result, companion and exit status of the old conditions) and
// links the data files of `dataDir` (an absolute path) into it, and the same
// in the folder of each replica of a row of more than one: a hard link on
// the same file system, else a symbolic link. Throws SweepError when the
// folder or one of the files a run reads or writes is there but not a regular
// file (a folder, a link, a device), or cannot be written.
void prepareRow(const std::filesystem::path& outdir, const PlannedRow& row, const std::filesystem::path& dataDir);

// Runs `corvane --batch [--threads N] [--replica R] [--forced]` in the row's
// folder with standard input closed, its output into the logs, and records
// its exit status (128 + the signal for a run ended by a signal). Returns
// that status. `whileRunning`, when given, is called about five times a
// second until it ends. A `replica` of 0 or more adds --replica R; `forced`
// adds --forced.
int runCorvaneInRow(const std::filesystem::path& outdir, const std::string& name,
                    const std::filesystem::path& corvane, int threads,
                    const std::function<void()>& whileRunning = {}, int replica = -1, bool forced = false);

// What a row's run left: its exit status and the last line it wrote to
// standard error; empty when it has not ended.
struct RowOutcome {
    std::optional<int> exitStatus;
    std::string message;
};
RowOutcome readRowOutcome(const std::filesystem::path& outdir, const std::string& name);

// Writes `text` to `file` whole through the record's one atomic writer,
// never over something that is not a regular file. Throws SweepError.
void writeFileAtomically(const std::filesystem::path& file, const std::string& text);

}  // namespace sweep
