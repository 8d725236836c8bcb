/*
 * Keeps a sweep's plan and lays out and checks the folders its rows run in. writePlan stores the
 * plan as JSON in OUTDIR/.sweep/plan.json, readPlan reads it back checking every field, and planOf
 * builds it from condition rows. prepareRow writes each folder's B2F.dat and links the data files,
 * runCorvaneInRow runs the engine there and records its exit status, and readRowOutcome reads that
 * record. folderIncompleteness decides from the files left behind whether a row or a replica is
 * complete. A row of several replicas runs each replica in its own subfolder, and mergeRowReplicas
 * joins their results once all of them are complete.
 */
#include "rows.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>
#include <sstream>

#include "process.h"
#include "record/atomic_file.h"
#include "record/bounded_file.h"
#include "record/companion_file.h"
#include "record/result_file.h"
#include "record/engine_error.h"
#include "record/replica_merge.h"
#include "record/sha256.h"
#include "until.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;

// Yields nullopt when the file is not a regular file (a link is followed), is larger than `limit`,
// or cannot be opened; a file_size error returns the largest uintmax_t, which exceeds any limit.
std::optional<std::string> readSmallFile(const fs::path& file, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields are stored as strings under fixed keys; conditionFrom reads the same ten keys back,
// so the two must change together.
nlohmann::json conditionJson(const Condition& c) {
    return {{"kV", c.kV},           {"angle", c.angle},     {"inherent", c.inherent},
            {"al", c.al},           {"cu", c.cu},           {"field", c.field},
            {"photons", c.photons}, {"formula", c.formula}, {"rectification", c.rectification},
            {"material", c.material}};
}

// Every key is required: a missing key or a non-string value throws a nlohmann exception, which
// readPlan turns into a malformed-plan SweepError.
Condition conditionFrom(const nlohmann::json& j) {
    Condition c;
    for (const auto& [key, field] :
         {std::pair<const char*, std::string*>{"kV", &c.kV}, {"angle", &c.angle}, {"inherent", &c.inherent},
          {"al", &c.al}, {"cu", &c.cu}, {"field", &c.field}, {"photons", &c.photons}, {"formula", &c.formula},
          {"rectification", &c.rectification}, {"material", &c.material}}) {
        *field = j.at(key).get<std::string>();
    }
    return c;
}

// A working file of a row, refused when something else stands in its place.
void requireRegularOrAbsent(const fs::path& file) {
    std::error_code ec;
    // symlink_status does not follow links, so a link in the file's place is refused even when it
    // points to a regular file.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw SweepError(file.string() + ": exists but is not a regular file; it is left as it is");
    }
}

}  // namespace

fs::path planPath(const fs::path& outdir) { return outdir / ".sweep" / "plan.json"; }

void writeFileAtomically(const fs::path& file, const std::string& text) {
    // A folder or link in the file's place is refused before anything is written; a failure of
    // replaceFileWhole is rethrown as a SweepError naming the file.
    requireRegularOrAbsent(file);
    try {
        corvane::replaceFileWhole(file.parent_path(), file.filename().string(), text);
    } catch (const std::exception& e) {
        throw SweepError(file.string() + ": cannot be written: " + e.what());
    }
}

void writePlan(const fs::path& outdir, const std::vector<PlannedRow>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const PlannedRow& row : rows) {
        // The status is stored as its word; ToRun becomes the empty word, which rowStatusNamed
        // maps back to ToRun.
        nlohmann::json j = {{"name", row.name}, {"status", rowStatusWord(row.status)}, {"message", row.message}};
        if (row.condition) j["condition"] = conditionJson(*row.condition);
        // Values at their usual setting (one replica, not forced, no until target) are left out,
        // and readPlan then keeps PlannedRow's own defaults.
        if (row.replicas != 1) j["replicas"] = row.replicas;
        if (row.forced) j["forced"] = true;
        // max_replicas is written only together with until_u, and readPlan requires it only in
        // that case.
        if (!row.untilU.empty()) {
            j["until_u"] = row.untilU;
            j["max_replicas"] = row.maxReplicas;
        }
        list.push_back(j);
    }
    std::error_code ec;
    fs::create_directories(outdir / ".sweep", ec);
    // The error of create_directories is ignored; only whether the folder exists afterwards
    // decides.
    if (!fs::is_directory(outdir / ".sweep", ec)) throw SweepError((outdir / ".sweep").string() + ": cannot be created");
    // The dump uses a one-space indent and keeps non-ASCII text as is; invalid UTF-8 in a name or
    // message is replaced instead of making dump throw.
    writeFileAtomically(planPath(outdir), nlohmann::json{{"format", "corvane-sweep-plan/1"}, {"rows", list}}.dump(
                                              1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                              "\n");
}

namespace {

// One table serves both directions, so the words must stay distinct for rowStatusNamed to undo
// rowStatusWord.
constexpr std::pair<RowStatus, const char*> kRowStatusWords[] = {
    {RowStatus::ToRun, ""},        {RowStatus::Ok, "ok"},     {RowStatus::Refused, "refused"},
    {RowStatus::Failed, "failed"}, {RowStatus::Unreachable, "unreachable"}, {RowStatus::Pending, "pending"}};

}  // namespace

const char* rowStatusWord(RowStatus status) {
    for (const auto& [s, word] : kRowStatusWords) {
        if (s == status) return word;
    }
    // A status missing from the table gives the empty word, the same word as ToRun.
    return "";
}

// Matches the word exactly: "" yields ToRun and an unknown word nullopt.
std::optional<RowStatus> rowStatusNamed(std::string_view word) {
    for (const auto& [s, w] : kRowStatusWords) {
        if (word == w) return s;
    }
    return std::nullopt;
}

std::vector<PlannedRow> readPlan(const fs::path& outdir) {
    const fs::path file = planPath(outdir);
    // The cap is 64 MiB; a larger, missing or non-regular plan file is reported as no plan.
    const auto text = readSmallFile(file, 64u << 20);
    if (!text) throw SweepError(file.string() + ": no sweep plan (is " + outdir.string() + " the output folder of a sweep?)");
    try {
        const nlohmann::json j = nlohmann::json::parse(*text);
        // A missing key throws from at; a format that is not this string, including one that is
        // not a string at all, is refused as not a sweep plan.
        if (j.at("format") != "corvane-sweep-plan/1") throw SweepError(file.string() + ": not a sweep plan");
        std::vector<PlannedRow> rows;
        for (const nlohmann::json& r : j.at("rows")) {
            PlannedRow row;
            row.name = r.at("name").get<std::string>();
            const std::string word = r.at("status").get<std::string>();
            const std::optional<RowStatus> status = rowStatusNamed(word);
            // An unknown status word is refused rather than given a default.
            if (!status) throw SweepError(file.string() + ": the row status \"" + shownName(word) + "\" is none a plan holds");
            row.status = *status;
            // Only a row that is to run names a folder; a refused name is
            // only shown.
            if (row.status == RowStatus::ToRun && !nameProblem(row.name).empty()) {
                throw SweepError(file.string() + ": the row name \"" + shownName(row.name) + "\" is not a folder name");
            }
            row.message = r.at("message").get<std::string>();
            if (r.contains("condition")) row.condition = conditionFrom(r.at("condition"));
            if (r.contains("replicas")) {
                row.replicas = r.at("replicas").get<int>();
                // Bounding replicas by kLargestReplicas keeps every replica number below
                // kLargestReplicas, the range taskOf accepts.
                if (row.replicas < 1 || row.replicas > kLargestReplicas) {
                    throw SweepError(file.string() + ": the row \"" + shownName(row.name) + "\" asks for " +
                                     std::to_string(row.replicas) + " replicas, not 1 to " +
                                     std::to_string(kLargestReplicas));
                }
            }
            if (r.contains("forced")) row.forced = r.at("forced").get<bool>();
            if (r.contains("until_u")) {
                row.untilU = r.at("until_u").get<std::string>();
                row.maxReplicas = r.at("max_replicas").get<int>();
                try {
                    // This only validates the target text; the parsed value is discarded, and its
                    // error is prefixed with the plan file and the row.
                    readUncertaintyTarget(row.untilU);
                } catch (const SweepError& e) {
                    throw SweepError(file.string() + ": the row \"" + shownName(row.name) + "\": " + e.what());
                }
                // E.g. replicas 3 with max_replicas 2 is refused: the cap may not lie below the
                // replicas already planned.
                if (row.maxReplicas < row.replicas || row.maxReplicas > kLargestReplicas) {
                    throw SweepError(file.string() + ": the row \"" + shownName(row.name) + "\" may reach " +
                                     std::to_string(row.maxReplicas) + " replicas, not " +
                                     std::to_string(row.replicas) + " to " + std::to_string(kLargestReplicas));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    } catch (const nlohmann::json::exception& e) {
        throw SweepError(file.string() + ": malformed sweep plan: " + e.what());
    }
}

bool plannedForced(const fs::path& outdir, const std::string& name) {
    std::error_code ec;
    // Without a plan file, or even a dangling link in its place, the row counts as not forced;
    // otherwise each call reads and checks the whole plan, and an unreadable plan throws.
    if (!fs::exists(fs::symlink_status(planPath(outdir), ec))) return false;
    for (const PlannedRow& row : readPlan(outdir)) {
        if (row.name == name) return row.forced;
    }
    return false;
}

std::vector<PlannedRow> planOf(const std::vector<ConditionRow>& rows) {
    std::vector<PlannedRow> plan;
    for (const ConditionRow& row : rows) {
        PlannedRow p;
        p.name = row.name;
        p.condition = row.condition;
        p.forced = row.forced;
        // A row without conditions is refused: its message is the refusal, and its name is kept
        // only as shownName renders it, since readPlan checks folder names only for rows to run.
        if (!row.condition) {
            p.name = shownName(row.name);
            p.status = RowStatus::Refused;
            p.message = row.refusal;
        }
        plan.push_back(std::move(p));
    }
    return plan;
}

namespace {

// Why the run in `folder` is not a complete run of `row`'s conditions: with
// `replica` of 0 or more, that replica's own run; else the row's result, one
// run (a row of one) or the merge of its replicas.
std::string folderIncompleteness(const fs::path& folder, const PlannedRow& row, int replica) {
    std::error_code ec;
    // All three must be regular files themselves; symlink_status makes a link count as not a
    // regular file.
    for (const std::string& name : {std::string("B2F.dat"), std::string(kResultFileName), kCompanionFileName}) {
        if (!fs::is_regular_file(fs::symlink_status(folder / name, ec))) return name + " is not a regular file";
    }
    const std::string parameters = runParameterText(*row.condition);
    // An optional is compared with the string: a missing or oversized B2F.dat is nullopt and never
    // equal.
    if (readSmallFile(folder / "B2F.dat", kLongestRunParameterText) != parameters) {
        return "B2F.dat is not that of the row's conditions";
    }
    try {
        const corvane::ResultFile result = corvane::readResultFile(folder / kResultFileName, corvane::ResultDialect::Strict);
        const corvane::CompanionFile companion = corvane::readCompanionFile(folder / kCompanionFileName);
        const corvane::Conditions conditions = conditionsOf(*row.condition);
        // The result's condition lines and labels are those of the row.
        const std::string header = corvane::formatResultFile(conditions, {});
        const std::vector<std::string_view> lines = corvane::splitLines(header);
        if (result.headerLines.size() != lines.size() ||
            !std::equal(lines.begin(), lines.end(), result.headerLines.begin())) {
            return std::string(kResultFileName) + " was run with other conditions";
        }
        if (result.binCount != companion.binCount) {
            return std::string(kResultFileName) + " holds " + std::to_string(result.binCount) + " bins, " +
                   kCompanionFileName + " " + std::to_string(companion.binCount);
        }
        const corvane::CompanionConditions& c = companion.conditions;
        const bool same =
            static_cast<float>(c.tubePotential) == conditions.tubePotential &&
            static_cast<float>(c.targetAngle) == conditions.targetAngle &&
            static_cast<float>(c.inherentFiltration) == conditions.inherentFiltration &&
            static_cast<float>(c.aluminiumFilter) == conditions.aluminiumFilter &&
            static_cast<float>(c.copperFilter) == conditions.copperFilter &&
            static_cast<float>(c.fieldDiameter) == conditions.fieldDiameter &&
            static_cast<float>(c.incidentFluence) == conditions.incidentFluence &&
            c.formulaCode == corvane::codeOf(conditions.formula) &&
            c.rectificationCode == corvane::codeOf(conditions.rectification) &&
            c.materialCode == corvane::codeOf(conditions.material);
        if (!same) return kCompanionFileName + " was run with other conditions";
        // Forced detection's rows are there exactly when the row asks for them.
        if (corvane::companionHolds(companion, corvane::Estimator::ForcedScatter) != row.forced) {
            return kCompanionFileName + (row.forced ? " holds no forced detection, which the row asks for"
                                                    : " holds forced detection, which the row does not ask for");
        }
        // A companion that records its "B2F.dat" names this one.
        if (companion.provenance && companion.provenance->runParameters.sha256 != corvane::sha256Hex(parameters)) {
            return kCompanionFileName + " was run from another B2F.dat";
        }
        // The replicas the result holds: one run, or the merge of them all.
        if (companion.provenance) {
            const std::vector<std::int64_t>& held = companion.provenance->replicas;
            // A replica's own run must be one run, with no list of merged replicas, tagged with
            // that replica's number.
            if (replica >= 0 && (!held.empty() || companion.provenance->replica != replica)) {
                return kCompanionFileName + " is not that of replica " + std::to_string(replica);
            }
            if (replica < 0 && row.replicas == 1 && !held.empty()) {
                return kCompanionFileName + " is a merge of replicas, not one run";
            }
            if (replica < 0 && row.replicas > 1) {
                bool all = held.size() == static_cast<std::size_t>(row.replicas);
                // The merge must hold exactly replicas 0 to N-1 in order: with 3 replicas, {0,1,2}
                // passes, while {0,2,1} or {0,1} fails.
                for (std::size_t r = 0; all && r < held.size(); ++r) all = held[r] == static_cast<std::int64_t>(r);
                if (!all) return kCompanionFileName + " is not the merge of the row's " + std::to_string(row.replicas) + " replicas";
            }
        } else if (replica > 0 || row.replicas > 1) {
            return kCompanionFileName + " does not state its replicas";
        }
    } catch (const std::exception& e) {
        // A read or parse error becomes the reason, so an unreadable file makes the folder
        // incomplete instead of failing the sweep.
        return e.what();
    }
    return {};
}

}  // namespace

std::string replicaFolderName(int replica) { return "replica-" + std::to_string(replica); }

std::string replicaTaskName(const std::string& row, int replica) { return row + "/" + replicaFolderName(replica); }

// Splits "row" or "row/replica-R"; the row part must pass nameProblem.
std::optional<Task> taskOf(const std::string& name) {
    const std::size_t slash = name.find('/');
    Task task;
    task.row = name.substr(0, slash);
    if (!nameProblem(task.row).empty()) return std::nullopt;
    if (slash == std::string::npos) return task;
    const std::string folder = name.substr(slash + 1);
    const std::string prefix = "replica-";
    // R must be one to three digits with no leading zero ("replica-0" passes, "replica-07" and
    // "replica-1/x" do not), so each replica has one spelling and stoi cannot overflow.
    if (folder.compare(0, prefix.size(), prefix) != 0 || folder.size() == prefix.size() ||
        folder.size() > prefix.size() + 3 || folder.find_first_not_of("0123456789", prefix.size()) != std::string::npos ||
        (folder[prefix.size()] == '0' && folder.size() > prefix.size() + 1)) {
        return std::nullopt;
    }
    task.replica = std::stoi(folder.substr(prefix.size()));
    // R must also lie below kLargestReplicas, the bound readPlan puts on replicas.
    if (task.replica >= kLargestReplicas) return std::nullopt;
    return task;
}

std::string incompleteness(const fs::path& outdir, const PlannedRow& row) {
    if (!row.runnable()) return "the row is not run";
    return folderIncompleteness(outdir / row.name, row, -1);
}

std::string replicaIncompleteness(const fs::path& outdir, const PlannedRow& row, int replica) {
    if (!row.runnable()) return "the row is not run";
    return folderIncompleteness(outdir / row.name / replicaFolderName(replica), row, replica);
}

std::vector<std::string> pendingTasks(const fs::path& outdir, const PlannedRow& row) {
    // A row of one yields its own name without its folder being checked; for several replicas,
    // only the incomplete ones are listed.
    if (row.replicas <= 1) return {row.name};
    std::vector<std::string> tasks;
    for (int r = 0; r < row.replicas; ++r) {
        if (!replicaIncompleteness(outdir, row, r).empty()) tasks.push_back(replicaTaskName(row.name, r));
    }
    return tasks;
}

std::string mergeRowReplicas(const fs::path& outdir, const PlannedRow& row) {
    // An empty return means no error, not that a merge was done: a row of one, an already complete
    // row or any incomplete replica returns empty without writing.
    if (!row.runnable() || row.replicas <= 1 || rowComplete(outdir, row)) return {};
    std::vector<fs::path> results;
    for (int r = 0; r < row.replicas; ++r) {
        if (!replicaIncompleteness(outdir, row, r).empty()) return {};
        results.push_back(outdir / row.name / replicaFolderName(r) / kResultFileName);
    }
    try {
        // A folder or link where the merged result or companion goes is refused before the merge
        // writes.
        for (const std::string& name : {std::string(kResultFileName), kCompanionFileName}) {
            requireRegularOrAbsent(outdir / row.name / name);
        }
        corvane::writeMergedReplicas(corvane::mergeReplicas(results), outdir / row.name, kResultFileName);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

bool rowComplete(const fs::path& outdir, const PlannedRow& row) { return incompleteness(outdir, row).empty(); }

namespace {

// The row's data file `target` as a link to `source`: a hard link on the same
// file system, else a symbolic link to its absolute path. A link to it is
// kept; a copy or a link elsewhere is replaced; anything else is refused.
void linkDataFile(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (fs::is_symlink(status)) {
        // A link that already points to exactly this source path is kept; any other link is
        // removed and made again below.
        if (fs::read_symlink(target, ec) == source && !ec) return;
        fs::remove(target, ec);
    } else if (fs::is_regular_file(status)) {
        // A regular file that is the same file as the source (an earlier hard link) is kept; a
        // copy is removed.
        if (fs::equivalent(source, target, ec) && !ec) return;
        fs::remove(target, ec);
    } else if (fs::exists(status)) {
        throw SweepError(target.string() + ": exists but is not a regular file; it is left as it is");
    }
    if (!fs::exists(source, ec)) throw SweepError(source.string() + ": no such data file");
    // A hard link comes first; when it fails, e.g. across file systems, a symbolic link to the
    // source is made instead.
    fs::create_hard_link(source, target, ec);
    if (!ec) return;
    fs::create_symlink(source, target, ec);
    if (ec) throw SweepError(source.string() + ": cannot be linked into " + target.parent_path().string() + ": " + ec.message());
}

}  // namespace

namespace {

void prepareFolder(const fs::path& folder, const PlannedRow& row, const fs::path& dataDir) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    // A file in the folder's place is refused, and so is a link, even to a folder, since
    // symlink_status does not follow it.
    if (fs::exists(status) && !fs::is_directory(status)) {
        throw SweepError(folder.string() + ": exists but is not a folder; it is left as it is");
    }
    fs::create_directories(folder, ec);
    if (!fs::is_directory(fs::symlink_status(folder, ec))) throw SweepError(folder.string() + ": cannot be created");
    // Whatever a run reads or writes must be a regular file or absent: a
    // folder or a link in its place fails this row, not the sweep.
    for (const std::string& name : {std::string("B2F.dat"), std::string(kResultFileName), kCompanionFileName,
                                    std::string(kExitStatusFile), std::string(kOutputLog), std::string(kErrorLog)}) {
        requireRegularOrAbsent(folder / name);
    }
    const std::string parameters = runParameterText(*row.condition);
    // When B2F.dat is missing or differs, the result, companion and exit status belong to other
    // parameters and are deleted before the new B2F.dat is written, so old files cannot pass as a
    // complete run; the logs are kept.
    if (readSmallFile(folder / "B2F.dat", kLongestRunParameterText) != parameters) {
        for (const char* stale : {kResultFileName, kCompanionFileName.c_str(), kExitStatusFile}) fs::remove(folder / stale, ec);
        writeFileAtomically(folder / "B2F.dat", parameters);
    }
    for (const char* data : kDataFiles) linkDataFile(dataDir / data, folder / data);
}

}  // namespace

void prepareRow(const fs::path& outdir, const PlannedRow& row, const fs::path& dataDir) {
    // The row folder is laid out even for a row of several replicas; each incomplete replica then
    // gets its own subfolder with B2F.dat and data links, and complete replicas are left
    // untouched.
    prepareFolder(outdir / row.name, row, dataDir);
    if (row.replicas <= 1) return;
    for (int r = 0; r < row.replicas; ++r) {
        if (replicaIncompleteness(outdir, row, r).empty()) continue;
        prepareFolder(outdir / row.name / replicaFolderName(r), row, dataDir);
    }
}

int runCorvaneInRow(const fs::path& outdir, const std::string& name, const fs::path& corvane, int threads,
                    const std::function<void()>& whileRunning, int replica, bool forced) {
    // `name` may be "row/replica-R", which gives the replica's subfolder.
    const fs::path folder = outdir / name;
    std::error_code ec;
    requireRegularOrAbsent(folder / kExitStatusFile);
    // The old exit status is removed before the run, so a run that never finishes leaves no record
    // of an earlier ending.
    fs::remove(folder / kExitStatusFile, ec);
    for (const char* log : {kOutputLog, kErrorLog}) requireRegularOrAbsent(folder / log);

    std::vector<std::string> arguments = {corvane.string(), "--batch"};
    if (threads > 0) {
        arguments.push_back("--threads");
        arguments.push_back(std::to_string(threads));
    }
    if (replica >= 0) {
        arguments.push_back("--replica");
        arguments.push_back(std::to_string(replica));
    }
    if (forced) arguments.push_back("--forced");
    // 127, which a shell reports for a command it cannot run, is recorded when the engine could
    // not be started.
    int exitStatus = 127;
    std::string failure;
    try {
        const pid_t pid = startProcess(arguments, folder, kOutputLog, kErrorLog);
        if (whileRunning) {
            // Polls every 200 ms so whileRunning can redraw the progress; exitStatusOf returns -1
            // until the child ends.
            while ((exitStatus = exitStatusOf(pid, false)) < 0) {
                whileRunning();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        } else {
            exitStatus = exitStatusOf(pid);
        }
    } catch (const SweepError& e) {
        // A failed start replaces the error log's text, so readRowOutcome shows it as the row's
        // message.
        failure = std::string("corvane-sweep: ") + e.what() + "\n";
    }
    if (!failure.empty()) writeFileAtomically(folder / kErrorLog, failure);
    // The exit status is written last, after the run has ended and any failure text is in the
    // error log.
    writeFileAtomically(folder / kExitStatusFile, std::to_string(exitStatus) + "\n");
    return exitStatus;
}

RowOutcome readRowOutcome(const fs::path& outdir, const std::string& name) {
    RowOutcome record;
    // A missing exit-status file, one over 64 bytes, or text stoi rejects leaves the outcome at
    // its default.
    const auto status = readSmallFile(outdir / name / kExitStatusFile, 64);
    if (!status) return record;
    try {
        record.exitStatus = std::stoi(*status);
    } catch (const std::exception&) {
        return record;
    }
    // The last line written to standard error, without its control bytes.
    const auto err = readSmallFile(outdir / name / kErrorLog, 1u << 20);
    if (err) {
        std::istringstream lines(*err);
        // Keeps the last line that is not empty once bytes below 0x20 and DEL are removed; bytes
        // of 0x80 and above, as in UTF-8, stay.
        for (std::string line; std::getline(lines, line);) {
            std::string clean;
            for (const char c : line) {
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean.push_back(c);
            }
            if (!clean.empty()) record.message = clean;
        }
    }
    return record;
}

}  // namespace sweep
