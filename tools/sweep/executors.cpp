/*
 * Prepares and runs a sweep's rows in one of three ways: locally one after another, through GNU
 * parallel, or as a SLURM job array followed by a collecting job. prepareRows writes the files of
 * each runnable, incomplete row and gathers the names of its pending tasks. runLocal, runParallel
 * or prepareSlurm then takes that list. A row counts as ended once its folder holds the exit
 * status file, and the parallel and SLURM paths poll for that file. SweepProgress estimates each
 * running row's share from the last bin line in its log. The SLURM path also keeps job ids in
 * .sweep/slurm-jobs.txt and the task order in .sweep/tasks.txt, which slurmTasksEndedWithoutRecord
 * and taskName read back.
 */
#include "executors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <sstream>
#include <thread>

#include "conditions.h"
#include "process.h"
#include "run/engine.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;

// The #SBATCH options asked for, in the order sbatch documents them.
std::vector<std::pair<std::string, std::string>> slurmDirectives(const SlurmRequest& r) {
    std::vector<std::pair<std::string, std::string>> lines;
    // Each entry pairs an option with a pointer to the request's string; an option with an empty
    // value gets no line, so SLURM keeps its own default for it.
    for (const auto& [option, value] : {std::pair<const char*, const std::string*>{"--partition", &r.partition},
                                        {"--account", &r.account}, {"--qos", &r.qos}, {"--time", &r.time},
                                        {"--mem", &r.mem}}) {
        if (!value->empty()) lines.emplace_back(option, *value);
    }
    return lines;
}

// Runs a SLURM command and gives its status and standard output (its
// standard error in `errorText`); status 127 when it cannot be started.
int slurmQuery(const fs::path& outdir, const std::vector<std::string>& command, std::string& text,
               std::string* errorText = nullptr) {
    // Output and errors pass through files in OUTDIR/.sweep, which are removed after reading; two
    // queries in a row reuse the same files.
    const fs::path out = outdir / ".sweep" / "slurm-query.out";
    const fs::path err = outdir / ".sweep" / "slurm-query.err";
    int status = 127;
    try {
        status = exitStatusOf(startProcess(command, outdir, out, err));
    } catch (const SweepError&) {
        // If the process cannot be started, `text` is left untouched and the status is 127, the
        // same value a shell gives for a missing command.
        return 127;
    }
    // Reads the whole file as bytes; a file that cannot be opened reads as empty text.
    const auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    text = read(out);
    if (errorText) *errorText = read(err);
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
    return status;
}

// Splits at LF and drops one trailing CR from each line, so CR LF output reads like LF. A last
// line without an LF is still kept, and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Lines "array ID" and, once the collecting job is submitted, "collect ID", kept in OUTDIR/.sweep.
const char* const kSlurmJobsFile = "slurm-jobs.txt";

// One name per line, each ended by LF: the form that GNU parallel's :::: reads and that taskName
// reads back from tasks.txt.
std::string listText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return text;
}

// Counts rows whose exit status file exists, whatever status it records; a missing folder counts
// as not ended, because errors go to ec.
int ended(const fs::path& outdir, const std::vector<std::string>& names) {
    int count = 0;
    std::error_code ec;
    for (const std::string& n : names) count += fs::is_regular_file(outdir / n / kExitStatusFile, ec) ? 1 : 0;
    return count;
}

}  // namespace

// Wraps the text in single quotes for a POSIX shell and turns each quote into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s', and empty text becomes ''.
std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// Rows that cannot run or are already complete are skipped. Each other row is prepared, and the
// task names pendingTasks gives for it are appended in plan order. A SweepError from one row is
// recorded under that row's name and the loop goes on, so one bad row does not stop the rest.
Preparation prepareRows(const SweepSettings& settings, const std::vector<PlannedRow>& plan) {
    Preparation preparation;
    for (const PlannedRow& row : plan) {
        if (!row.runnable() || rowComplete(settings.outdir, row)) continue;
        try {
            prepareRow(settings.outdir, row, settings.dataDir);
            for (const std::string& task : pendingTasks(settings.outdir, row)) preparation.pending.push_back(task);
        } catch (const SweepError& e) {
            preparation.failures[row.name] = e.what();
        }
    }
    return preparation;
}

// start_ is the clock given at construction, so the elapsed time in done counts from here.
SweepProgress::SweepProgress(std::ostream& out, int total, bool inPlace, std::function<double()> seconds)
    : out_(out), total_(total), inPlace_(inPlace), seconds_(std::move(seconds)), start_(seconds_()) {}

// Progress is the ended count plus each running row's share (clamped to 0..1), capped at the
// total, and time left is extrapolated linearly. For example, with total 10, count 3 and one row
// at 0.5 after 70 s, progressed is 3.5 and time left is 70 × 6.5 / 3.5 = 130 s. With no progress
// yet, time left is -1.
void SweepProgress::done(int count, const std::vector<double>& running) {
    double partial = 0;
    for (const double share : running) partial += std::clamp(share, 0.0, 1.0);
    const double progressed = std::min(static_cast<double>(total_), count + partial);
    const double elapsed = seconds_() - start_;
    const double left = progressed > 0 ? elapsed * (total_ - progressed) / progressed : -1;
    std::string text = "corvane-sweep: " + std::to_string(count) + " / " + std::to_string(total_) + " conditions done";
    if (!running.empty()) {
        char percent[16];
        // The mean share of the running rows: two rows at 0.2 and 0.6 show 40 %.
        std::snprintf(percent, sizeof percent, "%.0f", 100.0 * partial / static_cast<double>(running.size()));
        text += running.size() == 1 ? ", the current one " + std::string(percent) + " %"
                                    : ", the " + std::to_string(running.size()) + " running " + percent + " %";
    }
    text += ", time left " + corvane::durationText(left);
    if (inPlace_) {
        // An unchanged count and text are not redrawn, so frequent polling writes nothing new.
        if (count == shown_ && text == shownText_) return;
        // Blanks over what a longer line before left behind.
        const std::string pad(shownText_.size() > text.size() ? shownText_.size() - text.size() : 0, ' ');
        out_ << '\r' << text << pad << std::flush;
        shownText_ = text;
    } else {
        // One line per condition ended.
        if (count == shown_) return;
        // Line by line, the estimate uses only ended conditions and ignores partial shares.
        out_ << "corvane-sweep: " << count << " / " << total_ << " conditions done, time left "
             << corvane::durationText(count > 0 ? elapsed * (total_ - count) / count : -1) << '\n'
             << std::flush;
    }
    // Remembers the count last shown, so that in line mode repeated calls with the same count
    // print nothing.
    shown_ = count;
}

void SweepProgress::finish() {
    // The line in place is cleared: what follows starts on a clean line.
    if (inPlace_ && !shownText_.empty()) out_ << '\r' << std::string(shownText_.size(), ' ') << '\r' << std::flush;
    shownText_.clear();
}

// Takes the last complete " --- k / bins" line; bin k is under way, so bins 1..k-1 are done. The
// share is the histories of those bins over all histories from index 1. For example, histories {x,
// 100, 300, 600} with k 3 give 400 / 1000 = 0.4.
double shareOfHistories(const std::string& logText, const std::vector<std::int64_t>& histories) {
    int k = 0, bins = 0;
    // Steps back from one occurrence of " --- " to the one before it; at 0 the loop stops, since
    // at - 1 would wrap around.
    for (std::size_t at = logText.rfind(" --- "); at != std::string::npos;
         at = at == 0 ? std::string::npos : logText.rfind(" --- ", at - 1)) {
        // A whole line: the bin it starts is under way.
        const std::size_t end = logText.find_first_of("\r\n", at);
        // A line without a line end after it may still be being written, so an earlier match is
        // tried instead.
        if (end == std::string::npos) continue;
        if (std::sscanf(logText.c_str() + at, " --- %d / %d", &k, &bins) == 2 && k >= 1 && bins >= k) break;
        // A failed or out-of-range match must not leave partial values in k and bins.
        k = bins = 0;
    }
    // No usable bin line means no share yet.
    if (k < 1) return 0;
    std::int64_t before = 0, total = 0;
    // Index 0 is never counted, so index b lines up with the bin numbers k that the log counts
    // from 1.
    for (std::size_t b = 1; b < histories.size(); ++b) {
        total += histories[b];
        if (static_cast<int>(b) < k) before += histories[b];
    }
    if (total > 0) return static_cast<double>(before) / static_cast<double>(total);
    // Without histories, whole bins are weighed equally: k 3 of 4 gives 2 / 4 = 0.5.
    return static_cast<double>(k - 1) / bins;
}

// Only the last 4096 bytes, or the whole log if it is shorter, are read, which keeps each poll
// cheap on a long log. A log that does not exist yet gives 0.
double rowShare(const fs::path& outdir, const std::string& name, const std::vector<std::int64_t>& histories) {
    // The end of the log holds the last bin line.
    std::ifstream in(outdir / name / kOutputLog, std::ios::binary);
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 4096);
    in.seekg(size - tail);
    std::string text(static_cast<std::size_t>(tail), '\0');
    in.read(text.data(), tail);
    return shareOfHistories(text, histories);
}

// Runs the pending tasks one at a time in the given order and refreshes progress from the running
// row's log through the callback. The count goes up for failed tasks too. A signal stops the loop
// before the next task, and the tasks not run get no failure entry.
std::map<std::string, std::string> runLocal(const SweepSettings& settings, const std::vector<std::string>& pending,
                                            SweepProgress& progress) {
    std::map<std::string, std::string> failures;
    progress.done(0);
    int count = 0;
    for (const std::string& name : pending) {
        // A signal passed on to the row's run ends the sweep after it.
        if (endingSignal() != 0) break;
        const std::vector<std::int64_t> histories =
            settings.historiesOfRow ? settings.historiesOfRow(name) : std::vector<std::int64_t>();
        // When taskOf gives nothing, the name itself serves as the row and replica -1 is passed.
        const std::optional<Task> task = taskOf(name);
        try {
            // Forced detection as the plan has it for the row, replicas included.
            const bool forced = plannedForced(settings.outdir, task ? task->row : name);
            runCorvaneInRow(settings.outdir, name, settings.corvane, settings.threads,
                            [&] { progress.done(count, {rowShare(settings.outdir, name, histories)}); },
                            task ? task->replica : -1, forced);
        } catch (const SweepError& e) {
            // A replica that could not run fails its row.
            if (task && task->replica >= 0) {
                // emplace keeps only the first failing replica's message for a row, while a plain
                // row's message replaces any earlier one.
                failures.emplace(task->row, "replica " + std::to_string(task->replica) + ": " + e.what());
            } else {
                failures[name] = e.what();
            }
        }
        progress.done(++count);
    }
    return failures;
}

// The three NAME=value entries that the job line reads when rows are not transferred, so that GNU
// parallel never sees the paths themselves.
std::vector<std::string> parallelEnvironment(const SweepSettings& settings) {
    return {std::string(kParallelSelf) + "=" + settings.self.string(),
            std::string(kParallelOutdir) + "=" + settings.outdir.string(),
            std::string(kParallelEngine) + "=" + settings.corvane.string()};
}

// --jobs is at least 1, and --halt never lets the other jobs go on when one fails. The job line is
// a single argument that GNU parallel hands to a shell, with {} filled in per row.
std::vector<std::string> parallelCommand(const SweepSettings& settings, const std::string& jobList) {
    // GNU parallel's own record of each job (machine, times, exit value) is
    // kept beside the sweep's.
    std::vector<std::string> command = {"parallel", "--jobs", std::to_string(std::max(1, settings.jobs)),
                                        "--halt", "never", "--joblog", kParallelJobLog};
    if (!settings.sshLoginFile.empty()) {
        // The other machines find the programs in this PATH (a login shell's
        // own PATH over ssh is often shorter).
        command.insert(command.end(), {"--sshloginfile", settings.sshLoginFile.string(), "--env", "PATH"});
    }
    std::string line;
    if (settings.transfer) {
        // Each row's files go to a scratch folder on the machine and its
        // results come back; corvane-sweep and Corvane must be in the PATH there.
        command.insert(command.end(), {"--workdir", "...", "--cleanup"});
        command.push_back("--transferfile");
        // {} is the row name, so the path is relative to OUTDIR, GNU parallel's working folder,
        // and keeps the same layout on the remote machine.
        command.push_back("{}/B2F.dat");
        // The plan goes along: the row's run finds in it whether it is
        // forced, as it does in OUTDIR itself.
        command.insert(command.end(), {"--transferfile", ".sweep/plan.json"});
        for (const char* data : kDataFiles) command.insert(command.end(), {"--transferfile", std::string("{}/") + data});
        for (const char* back : {kResultFileName, kCompanionFileName.c_str(), kOutputLog, kErrorLog, kExitStatusFile}) {
            command.insert(command.end(), {"--return", std::string("{}/") + back});
        }
        // In the scratch folder the row is found by its name alone; with no --corvane given, the
        // engine is looked up in the remote PATH.
        line = "'corvane-sweep' '--run-row' {}";
    } else {
        // The paths reach the shell of each job through its environment, so
        // that GNU parallel never reads its replacement strings ({}, {#},
        // {= perl =}...) in them; on other machines through --env.
        if (!settings.sshLoginFile.empty()) {
            for (const char* name : {kParallelSelf, kParallelOutdir, kParallelEngine}) {
                command.insert(command.end(), {"--env", name});
            }
        }
        // For row r1 the shell runs "$self" --run-row "$outdir"/r1 --corvane "$engine", where the
        // variables are those set by parallelEnvironment; the double quotes keep paths with blanks
        // whole.
        line = std::string("\"$") + kParallelSelf + "\" '--run-row' \"$" + kParallelOutdir + "\"/{} '--corvane' \"$" +
               kParallelEngine + "\"";
    }
    // GNU parallel hands the command to a shell and quotes the row's name ({})
    // it fills in.
    if (settings.threads > 0) line += " '--threads' '" + std::to_string(settings.threads) + "'";
    command.push_back(line);
    // :::: reads the arguments from the named file, one per line, relative to OUTDIR.
    command.insert(command.end(), {"::::", jobList});
    return command;
}

// Writes the job list, starts GNU parallel in the background and polls every 200 ms until its
// status is no longer negative. Rows with a log but no exit status count as running, and rows with
// an exit status count as ended.
void runParallel(const SweepSettings& settings, const std::vector<std::string>& pending, SweepProgress& progress) {
    const std::string jobList = ".sweep/pending.txt";
    writeFileAtomically(settings.outdir / jobList, listText(pending));
    const pid_t pid = startProcess(parallelCommand(settings, jobList), settings.outdir,
                                   settings.outdir / ".sweep/parallel.log", {}, parallelEnvironment(settings));
    progress.done(0);
    // Each row's histories are fetched once here, not on every poll.
    std::map<std::string, std::vector<std::int64_t>> histories;
    for (const std::string& name : pending) {
        if (settings.historiesOfRow) histories[name] = settings.historiesOfRow(name);
    }
    for (;;) {
        const int status = exitStatusOf(pid, false);
        // The rows under way: begun (a log) and not ended (no exit status).
        std::vector<double> running;
        std::error_code ec;
        for (const std::string& name : pending) {
            if (fs::is_regular_file(settings.outdir / name / kOutputLog, ec) &&
                !fs::is_regular_file(settings.outdir / name / kExitStatusFile, ec)) {
                running.push_back(rowShare(settings.outdir, name, histories[name]));
            }
        }
        progress.done(ended(settings.outdir, pending), running);
        if (status >= 0) {
            // GNU parallel counts failed jobs in its status; those are in the
            // rows' records. 255 and above 100 mean it did not run them.
            if (status > 100 && ended(settings.outdir, pending) < static_cast<int>(pending.size())) {
                throw SweepError("GNU parallel ended with status " + std::to_string(status) + "; see " +
                                 (settings.outdir / ".sweep/parallel.log").string());
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Only letters, digits and ._:,+=@/- pass. The first other byte refuses the value: "gpu node" is
// refused for its blank, and an empty value passes.
std::string jobScriptValueProblem(const std::string& option, const std::string& value) {
    for (const char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           std::string_view("._:,+=@/-").find(c) != std::string_view::npos;
        if (!plain) {
            const auto byte = static_cast<unsigned char>(c);
            // Bytes below 0x20 and from 0x7F up are described rather than quoted.
            const std::string what = byte < 0x20 || byte >= 0x7F ? "a control or non-ASCII byte" : "'" + std::string(1, c) + "'";
            return option + " \"" + shown(value) + "\" holds " + what +
                   ", which an #SBATCH line of the job script cannot hold safely";
        }
    }
    return {};
}

// Both paths are quoted as shell words, so paths with blanks or quotes survive in the printed
// hint, the script's comment and the --wrap command.
std::string collectCommand(const SweepSettings& settings) {
    return shellWord(settings.self.string()) + " --collect " + shellWord(settings.outdir.string());
}

std::string jobScriptPathProblem(const std::string& what, const std::filesystem::path& path, bool directive) {
    const std::string text = path.string();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return what + " \"" + shown(text) + "\" holds a control byte, which a job script cannot hold safely";
        }
        if (directive && (c == '%' || c == '"' || c == '\\')) {
            return what + " \"" + shown(text) + "\" holds '" + std::string(1, c) +
                   "', which SLURM would read as its own in the job script's #SBATCH lines";
        }
    }
    return {};
}

// The paths are checked before any text is built. The array spans 0 to tasks-1; zero tasks still
// gives "0-0".
std::string slurmScript(const SweepSettings& settings, int tasks) {
    for (const std::string& problem :
         {jobScriptPathProblem("the output folder", settings.outdir, true),
          jobScriptPathProblem("the program", settings.self, false),
          jobScriptPathProblem("the engine", settings.corvane, false)}) {
        if (!problem.empty()) throw SweepError(problem);
    }
    // A path with blanks or quotes is one word for SLURM in double quotes.
    std::string output = (settings.outdir / ".sweep" / "slurm-%A_%a.out").string();
    // For example, /data/my sweep/.sweep/slurm-%A_%a.out is wrapped in double quotes; a double
    // quote inside the path was refused earlier.
    if (output.find_first_of(" \t'#") != std::string::npos) output = "\"" + output + "\"";
    const std::string cpus = std::to_string(std::max(1, settings.cpusPerTask));
    std::string script = "#!/bin/bash\n"
                         "# One array task per condition: task i runs line i (from 0) of .sweep/tasks.txt\n"
                         "# in the output folder, with as many engine threads as processors given.\n"
                         "#SBATCH --job-name=corvane-sweep\n"
                         "#SBATCH --array=0-" + std::to_string(std::max(0, tasks - 1)) + "\n"
                         "#SBATCH --cpus-per-task=" + cpus + "\n"
                         "#SBATCH --ntasks=1\n"
                         "#SBATCH --output=" + output + "\n";
    for (const auto& [option, value] : slurmDirectives(settings.slurm)) {
        // A refused value throws before the script is returned, so nothing is written.
        if (const std::string problem = jobScriptValueProblem(option, value); !problem.empty()) throw SweepError(problem);
        script += "#SBATCH " + option + "=" + value + "\n";
    }
    // exec replaces the batch shell with the task. Threads come from SLURM_CPUS_PER_TASK and fall
    // back to the requested count when it is unset.
    script += "exec " + shellWord(settings.self.string()) + " --run-task " + shellWord(settings.outdir.string()) +
              " \"$SLURM_ARRAY_TASK_ID\" --threads \"${SLURM_CPUS_PER_TASK:-" + cpus + "}\" --corvane " +
              shellWord(settings.corvane.string()) + "\n";
    script += "# When every task has ended, collect the summary with:\n# " + collectCommand(settings) + "\n";
    return script;
}

// The script text is built first, so a refusal writes nothing. The old job ids are then removed,
// the task list written, then the script. Submitting checks the nodes, submits the array, records
// its id, and submits a collecting job that depends on the array.
void prepareSlurm(const SweepSettings& settings, const std::vector<std::string>& pending, std::ostream& out) {
    const fs::path script = settings.outdir / "sweep.sbatch";
    const std::string text = slurmScript(settings, static_cast<int>(pending.size()));
    std::error_code ec;
    fs::create_directories(settings.outdir / ".sweep", ec);
    // The job ids of an earlier submission belong to an earlier task list.
    fs::remove(settings.outdir / ".sweep" / kSlurmJobsFile, ec);
    writeFileAtomically(settings.outdir / ".sweep" / "tasks.txt", listText(pending));
    writeFileAtomically(script, text);
    if (!settings.submit) {
        out << "SLURM job array written: " << script.string() << "\n"
            << "submit it with: sbatch " << shellWord(script.string()) << "\n"
            << "then, when every task has ended: " << collectCommand(settings) << "\n";
        return;
    }
    // A task asking for more processors than any node of its partition has
    // would wait for ever.
    std::string nodes;
    // The check runs only when sinfo starts and ends with status 0; otherwise the submission goes
    // ahead unchecked.
    if (slurmQuery(settings.outdir, {"sinfo", "-h", "-N", "-o", "%P %c"}, nodes) == 0) {
        const std::string& partition = settings.slurm.partition;
        const int largest = largestNodeCpus(nodes, partition);
        const std::string named = partition.empty() ? "the default partition" : "the partition \"" + partition + "\"";
        // 0 means no sinfo line matched the partition.
        if (largest == 0) throw SweepError("SLURM has no node in " + named + " (sinfo lists none)");
        if (settings.cpusPerTask > largest) {
            throw SweepError("--cpus-per-task " + std::to_string(settings.cpusPerTask) + " asks for more processors than " +
                             named + " has on any node (" + std::to_string(largest) +
                             "); the tasks would wait for ever. Ask for at most " + std::to_string(largest));
        }
    }
    std::vector<std::string> submitArray = {"sbatch", "--parsable", script.string()};
    const fs::path log = settings.outdir / ".sweep" / "sbatch.out";
    const fs::path errors = settings.outdir / ".sweep" / "sbatch.err";
    int status = exitStatusOf(startProcess(submitArray, settings.outdir, log, errors));
    std::ifstream in(log);
    std::string job;
    std::getline(in, job);
    in.close();
    // With --parsable, sbatch prints "jobid" or "jobid;cluster".
    job = job.substr(0, job.find(';'));  // "jobid;cluster"
    if (status != 0 || job.empty()) {
        std::string reason;
        // The last non-empty line of sbatch's errors becomes the reason.
        for (const std::string& line : [&] {
                 std::ifstream e(errors);
                 std::ostringstream t;
                 t << e.rdbuf();
                 return linesOf(t.str());
             }()) {
            if (!line.empty()) reason = line;
        }
        throw SweepError("sbatch " + script.string() + " failed with status " + std::to_string(status) +
                         (reason.empty() ? "" : ": " + shown(reason)));
    }
    // The array id is recorded before the collecting job is submitted, so it stays on record even
    // if that second submission fails.
    writeFileAtomically(settings.outdir / ".sweep" / kSlurmJobsFile, "array " + job + "\n");
    out << "submitted SLURM job array " << job << " (" << pending.size() << " tasks)\n";
    // The collecting job ends well when it has written the summary, whatever
    // the rows' statuses (1: some row not ok).
    std::vector<std::string> collect = {
        "sbatch", "--parsable", "--dependency=afterany:" + job, "--job-name=corvane-sweep-collect",
        "--output=" + (settings.outdir / ".sweep" / "slurm-collect-%j.out").string()};
    // --mem is left out for the collecting job; the other requested options are repeated.
    for (const auto& [option, value] : slurmDirectives(settings.slurm)) {
        if (option != "--mem") collect.push_back(option + "=" + value);
    }
    // Collect status 0 or 1 ends the job well, and a higher status fails it.
    collect.push_back("--wrap=" + collectCommand(settings) + "; test $? -le 1");
    // sbatch.out and sbatch.err are overwritten with this submission's output.
    status = exitStatusOf(startProcess(collect, settings.outdir, log, errors));
    std::ifstream collected(log);
    std::string collectJob;
    std::getline(collected, collectJob);
    collectJob = collectJob.substr(0, collectJob.find(';'));
    if (status == 0 && !collectJob.empty()) {
        writeFileAtomically(settings.outdir / ".sweep" / kSlurmJobsFile, "array " + job + "\ncollect " + collectJob + "\n");
        out << "the summary is collected by SLURM job " << collectJob
            << ", which waits for the array: " << (settings.outdir / "summary.csv").string() << "\n";
    } else {
        out << "the collecting job could not be submitted; when the tasks have ended run: " << collectCommand(settings)
            << "\n";
    }
}

// Reads lines "partition cpus" from sinfo, where '*' marks the default partition, and takes the
// largest count among matching lines. For example, lines "cpu* 32", "cpu* 64" and "gpu 16" give 64
// for "", 16 for "gpu" and 0 for "big".
int largestNodeCpus(const std::string& sinfoText, const std::string& partition) {
    int largest = 0;
    for (const std::string& line : linesOf(sinfoText)) {
        std::istringstream fields(line);
        std::string name, cpus;
        if (!(fields >> name >> cpus)) continue;
        const bool isDefault = !name.empty() && name.back() == '*';
        if (isDefault) name.pop_back();
        if (partition.empty() ? !isDefault : name != partition) continue;
        try {
            // stoi stops at the first non-digit; a count that is not a number is skipped.
            largest = std::max(largest, std::stoi(cpus));  // "2" (a trailing '+' ignored)
        } catch (const std::exception&) {
        }
    }
    return largest;
}

// Maps the task indexes of lines "ARRAY_i|STATE" to their states, keeping the state up to the
// first blank or bar, so "CANCELLED by 1000" gives CANCELLED. Other jobs' lines are skipped, and a
// later line for the same index replaces an earlier one.
std::map<long, std::string> sacctTaskStates(const std::string& sacctText, const std::string& arrayJob) {
    std::map<long, std::string> states;
    const std::string prefix = arrayJob + "_";
    for (const std::string& line : linesOf(sacctText)) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos || line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string task = line.substr(prefix.size(), bar - prefix.size());
        std::string state = line.substr(bar + 1);
        state = state.substr(0, state.find_first_of(" |"));
        if (task.empty()) continue;
        if (task.front() == '[') {
            // Tasks not started yet: "[4-6]", "[4,7-9%2]".
            std::istringstream ranges(task.substr(1, task.find_first_of("]%") - 1));
            for (std::string range; std::getline(ranges, range, ',');) {
                try {
                    const std::size_t dash = range.find('-');
                    const long first = std::stol(range.substr(0, dash));
                    const long last = dash == std::string::npos ? first : std::stol(range.substr(dash + 1));
                    // At most 100000 indexes per range, which bounds the loop on an odd range.
                    for (long i = first; i <= last && i - first < 100000; ++i) states[i] = state;
                } catch (const std::exception&) {
                }
            }
            continue;
        }
        if (task.find('.') != std::string::npos) continue;  // a step of the task
        try {
            std::size_t used = 0;
            const long index = std::stol(task, &used);
            // Only a task field that is entirely a number counts.
            if (used == task.size()) states[index] = state;
        } catch (const std::exception&) {
        }
    }
    return states;
}

// Lists the rows whose SLURM task ended without writing an exit status, each with a reason. A
// missing or non-numeric array id gives none. sacct's states are used when it lists any task.
// Otherwise squeue is used: a task no longer listed has ended, and "Invalid job id" means the
// whole array is gone. Any other squeue failure gives none.
std::map<std::string, std::string> slurmTasksEndedWithoutRecord(const fs::path& outdir) {
    std::map<std::string, std::string> ended;
    std::ifstream jobs(outdir / ".sweep" / kSlurmJobsFile);
    std::string word, array;
    // Reads word and id pairs; the last "array" line wins.
    while (jobs >> word) {
        std::string id;
        jobs >> id;
        if (word == "array") array = id;
    }
    if (array.empty() || array.find_first_not_of("0123456789") != std::string::npos) return ended;
    std::vector<std::string> tasks;
    {
        std::ifstream in(outdir / ".sweep" / "tasks.txt");
        for (std::string name; std::getline(in, name);) tasks.push_back(name);
    }
    const auto withoutRecord = [&](long index, const std::string& why) {
        // An index outside tasks.txt is ignored.
        if (index < 0 || index >= static_cast<long>(tasks.size())) return;
        if (fs::exists(outdir / tasks[static_cast<std::size_t>(index)] / kExitStatusFile)) return;
        ended[tasks[static_cast<std::size_t>(index)]] = why;
    };
    std::string text, errors;
    if (slurmQuery(outdir, {"sacct", "-n", "-P", "-X", "-j", array, "-o", "JobID,State"}, text) == 0 &&
        !sacctTaskStates(text, array).empty()) {
        // States in which a task has not ended yet.
        static const std::set<std::string> waiting = {"PENDING", "RUNNING", "REQUEUED", "RESIZING", "SUSPENDED",
                                                      "CONFIGURING", "COMPLETING", "REQUEUE_HOLD", "REQUEUE_FED"};
        for (const auto& [index, state] : sacctTaskStates(text, array)) {
            if (waiting.count(state) == 0) withoutRecord(index, "the SLURM task ended as " + state + " without a record");
        }
        return ended;
    }
    // Without accounting: a task squeue no longer lists has ended.
    const int status = slurmQuery(outdir, {"squeue", "-h", "-r", "-j", array, "-o", "%i"}, text, &errors);
    const bool gone = status != 0 && errors.find("Invalid job id") != std::string::npos;
    if (status != 0 && !gone) return ended;
    std::set<long> listed;
    // squeue's ids, such as "123_4" or "123_[5-9]", are rewritten as sacct lines marked PENDING so
    // that sacctTaskStates parses them. For an array that is gone, the empty text lists no task.
    for (const auto& [index, state] : sacctTaskStates(gone ? std::string() : [&] {
             std::string asSacct;
             for (const std::string& line : linesOf(text)) asSacct += line + "|PENDING\n";
             return asSacct;
         }(), array)) {
        listed.insert(index);
    }
    for (long i = 0; i < static_cast<long>(tasks.size()); ++i) {
        if (listed.count(i) == 0) withoutRecord(i, "the SLURM task ended without a record");
    }
    return ended;
}

// Line `index` of tasks.txt, counted from 0, is the task that SLURM_ARRAY_TASK_ID names in the
// script. Throws when the file is missing, when the index is negative or past the last line, or
// when the line is not a name taskOf accepts.
std::string taskName(const fs::path& outdir, long index) {
    std::ifstream in(outdir / ".sweep" / "tasks.txt");
    if (!in) throw SweepError((outdir / ".sweep" / "tasks.txt").string() + ": cannot be opened");
    std::string name;
    for (long i = 0; std::getline(in, name); ++i) {
        if (i == index) {
            if (!taskOf(name)) throw SweepError("task " + std::to_string(index) + ": not a row name");
            return name;
        }
    }
    throw SweepError((outdir / ".sweep" / "tasks.txt").string() + ": no task " + std::to_string(index));
}

}  // namespace sweep
