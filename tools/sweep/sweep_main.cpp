/*
 * The command-line front end of corvane-sweep: parse turns the arguments into one Arguments value
 * with a Mode, and sweepMain acts on that mode. The console modes print and return at once;
 * --run-row and --run-task run one row's engine run through runRow, and --collect takes the output
 * folder's lock and writes the summary. A sweep locks OUTDIR, builds the plan from a table or the
 * RQR preset, gives each runnable row its replicas and forced flag, and writes the plan. It then
 * writes a SLURM array, or runs the pending rows locally or with GNU parallel, in rounds while
 * --until-u needs them. It ends by collecting the summary and reporting; usage errors return
 * kUsage and other exceptions kSweepFailed.
 */
#include "sweep_main.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "conditions.h"
#include "record/data_files.h"
#include "record/engine_error.h"
#include "executors.h"
#include "process.h"
#include "rows.h"
#include "rqr.h"
#include "until.h"
#include "run/engine.h"

#ifndef CORVANE_VERSION
// Used when the build defines no version; it is what --version prints.
#define CORVANE_VERSION "unknown"
#endif
#ifndef CORVANE_INSTALLED_DATA_DIR
// Used only as a string literal joined into the --data help text, so it must stay a literal.
#define CORVANE_INSTALLED_DATA_DIR "share/corvane"
#endif

namespace sweep {
namespace {

namespace fs = std::filesystem;

// A separate type so that sweepMain can tell command-line mistakes (kUsage, with a pointer to
// --help) from a sweep that cannot run (kSweepFailed).
struct UsageError : SweepError {
    using SweepError::SweepError;
};

// What the command line asks for: a sweep, one of its parts (a row's run, an
// array task's, the collection of the summary), an answer on the console, or
// one of the build's lists.
enum class Mode { Sweep, RunRow, RunTask, Collect, Help, Version, ManOptions, BashCompletion };

// The option that asks for each mode but the sweep itself.
const std::map<std::string, Mode>& modeOptions() {
    // Built once, on first use. Mode::Sweep has no entry because a sweep is what runs when no mode
    // option is given.
    static const std::map<std::string, Mode> options = {
        {"--run-row", Mode::RunRow},   {"--run-task", Mode::RunTask},
        {"--collect", Mode::Collect},  {"--help", Mode::Help},
        {"--version", Mode::Version},  {"--generate-man-options", Mode::ManOptions},
        {"--generate-bash-completion", Mode::BashCompletion}};
    return options;
}

// The reverse lookup, for error messages. Mode::Sweep is in no entry, so it falls through to "a
// sweep".
std::string optionOf(Mode mode) {
    for (const auto& [option, m] : modeOptions()) {
        if (m == mode) return option;
    }
    return "a sweep";
}

// Where the rows run (--executor).
enum class Executor { Local, Parallel, Slurm };

Executor executorNamed(const std::string& word) {
    // Any word other than parallel or slurm gives Local. parse checks the word against the
    // option's declared words before this call, so only local reaches that branch.
    return word == "parallel" ? Executor::Parallel : word == "slurm" ? Executor::Slurm : Executor::Local;
}

struct Arguments {
    // Fields left at their zero or empty value mean "not given"; sweepMain puts in the defaults.
    Mode mode = Mode::Sweep;
    std::vector<std::string> positional;
    std::string preset;
    Executor executor = Executor::Local;
    RqrSettings rqr;
    // 0 means not given. Given values are at least 1, which is what the duplicate check on
    // --max-replicas relies on.
    int threads = 0, jobs = 0, cpusPerTask = 0, replicas = 0, maxReplicas = 0;
    // Rounds of replicas until a figure's uncertainty reaches a target.
    std::optional<UncertaintyTarget> untilU;
    // Kept as typed; absoluteNormal resolves them later against the working folder.
    std::string sshLoginFile, corvane, data;
    bool transfer = false, submit = false;
    // Every row's runs score forced detection (a table's forced column adds
    // it row by row).
    bool forced = false;
    SlurmRequest slurm;
    // Options given that belong to the RQR preset, to GNU parallel and to
    // SLURM: refused where they would not apply.
    std::vector<std::string> presetOptions, parallelOptions, slurmOptions;
};

// Refuses empty text, anything left after the digits, and values outside lowest..highest; "12x"
// stops at 'x' and is refused. A value too large for long comes back from strtol as its largest
// value, which is above highest, so it is refused too. The range check keeps the result within
// int.
int wholeNumber(const std::string& option, const std::string& text, int lowest, int highest = 4096) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < lowest || value > highest) {
        throw UsageError(option + " \"" + shown(text) + "\" is not a whole number from " + std::to_string(lowest) +
                         " to " + std::to_string(highest));
    }
    return static_cast<int>(value);
}

// A number as the table takes it (plain decimal, as the engine reads it);
// its limits are the engine's, checked with the conditions it makes.
std::string plainNumberOption(const std::string& option, const std::string& text) {
    // Only the form is checked here; the text is passed on unchanged, so the engine reads the
    // number exactly as it was typed.
    if (!plainNumber(text)) throw UsageError(option + " \"" + shown(text) + "\" is not a number");
    return text;
}

// A value of an #SBATCH line, refused when the job script cannot hold it
// safely.
std::string slurmValue(const std::string& option, const std::string& text) {
    // An empty value could not make a valid #SBATCH line.
    if (text.empty()) throw UsageError(option + " needs a value");
    // jobScriptValueProblem gives its own message, passed on as a usage error.
    if (const std::string problem = jobScriptValueProblem(option, text); !problem.empty()) throw UsageError(problem);
    return text;
}

// The output folder held for one sweep at a time: an exclusive lock on
// OUTDIR/.sweep/lock, released by the kernel when the process ends.
class OutdirLock {
public:
    // Creating .sweep may fail (for example when it already exists); its outcome is judged by the
    // status check that follows. symlink_status does not follow links, so a symlink named .sweep
    // is refused, not used.
    explicit OutdirLock(const fs::path& outdir) {
        const fs::path folder = outdir / ".sweep";
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (!fs::is_directory(fs::symlink_status(folder, ec))) {
            throw SweepError(folder.string() + ": is not a folder of this sweep; it is left as it is");
        }
        const fs::path file = folder / "lock";
        // O_NOFOLLOW refuses a symlink as the lock file. O_NONBLOCK keeps open from waiting.
        // O_CLOEXEC keeps the engine and the executors started later from inheriting the
        // descriptor, and so the lock.
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd_ < 0) throw SweepError(file.string() + ": cannot be opened: " + std::strerror(errno));
        // LOCK_NB makes a held lock fail at once instead of waiting for the other sweep to end.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw SweepError(outdir.string() + ": another corvane-sweep is running in this folder; wait for it to end");
        }
    }
    // Closing the descriptor releases the flock.
    ~OutdirLock() { ::close(fd_); }
    // Copying is deleted because two copies would close the same descriptor twice.
    OutdirLock(const OutdirLock&) = delete;
    OutdirLock& operator=(const OutdirLock&) = delete;

private:
    // Holds the lock file's descriptor for as long as the object lives.
    int fd_ = -1;
};

// Options are handled in the order given, so a mistake is reported at the first argument that has
// one. The checks that need every option come after the loop.
Arguments parse(const std::vector<std::string>& args) {
    Arguments a;
    using K = corvane::GivenArgument::Kind;
    for (const corvane::GivenArgument& given : corvane::readArguments(
             sweepOptions(), args, {"--help", "--version", "--generate-man-options", "--generate-bash-completion"})) {
        if (given.kind == K::Operand) {
            // Operands are collected in order. Their number is checked after the loop, and their
            // meaning depends on the mode.
            a.positional.push_back(given.text);
            continue;
        }
        if (given.kind == K::Unknown) throw UsageError("unknown option \"" + shown(given.text) + "\"");
        const std::string& o = given.option->name;
        if (given.kind == K::ValueMissing) throw UsageError(o + " needs " + given.option->missing);
        if (given.kind == K::ValueUnwanted) throw UsageError(o + " takes no value");
        const std::string& text = given.text;
        // --help, --version and the two generator options end parsing at once and return only the
        // mode. Arguments after them are not read, and the operand count is not checked, so
        // "corvane-sweep --help" needs no folder.
        if (const auto mode = modeOptions().find(o); mode != modeOptions().end() &&
                                                      mode->second != Mode::RunRow && mode->second != Mode::RunTask &&
                                                      mode->second != Mode::Collect) {
            Arguments only;
            only.mode = mode->second;
            return only;
        }
        static const std::set<std::string> presetOnly = {"--formula", "--material", "--angle", "--photons",
                                                         "--inherent", "--field"};
        static const std::set<std::string> parallelOnly = {"--jobs", "--sshloginfile", "--transfer"};
        static const std::set<std::string> slurmOnly = {"--cpus-per-task", "--submit", "--time", "--partition",
                                                        "--account", "--mem", "--qos"};
        // An option may be kept in these lists and also stored below; the lists serve only to
        // refuse options that do not apply.
        if (presetOnly.count(o) != 0) a.presetOptions.push_back(o);
        if (parallelOnly.count(o) != 0) a.parallelOptions.push_back(o);
        if (slurmOnly.count(o) != 0) a.slurmOptions.push_back(o);
        // Word options are checked against their declared words before their text is used.
        if (!given.option->words.empty()) {
            if (const std::string problem = corvane::wordProblem(*given.option, text); !problem.empty()) {
                throw UsageError(problem);
            }
        }
        // These three set the mode and go on parsing, unlike the console modes above.
        if (o == "--run-row" || o == "--run-task" || o == "--collect") {
            a.mode = modeOptions().at(o);
        } else if (o == "--preset") {
            a.preset = text;
        } else if (o == "--formula") {
            a.rqr.formula = text;
        } else if (o == "--material") {
            a.rqr.material = text;
        } else if (o == "--angle") {
            a.rqr.angle = plainNumberOption(o, text);
        } else if (o == "--photons") {
            a.rqr.photons = plainNumberOption(o, text);
        } else if (o == "--inherent") {
            a.rqr.inherent = plainNumberOption(o, text);
        } else if (o == "--field") {
            a.rqr.field = plainNumberOption(o, text);
        } else if (o == "--executor") {
            a.executor = executorNamed(text);
        } else if (o == "--threads") {
            a.threads = wholeNumber(o, text, 1);
        } else if (o == "--replicas") {
            a.replicas = wholeNumber(o, text, 1, kLargestReplicas);
        } else if (o == "--until-u") {
            // Refused when given twice, since one target would otherwise replace the other
            // silently.
            if (a.untilU) throw UsageError("--until-u is given twice; a sweep runs until one figure's uncertainty");
            try {
                a.untilU = readUncertaintyTarget(text);
            } catch (const SweepError& e) {
                throw UsageError("--until-u \"" + shown(text) + "\": " + e.what());
            }
        } else if (o == "--max-replicas") {
            // A given value is at least 1, so a value above 0 means the option was already given.
            if (a.maxReplicas > 0) throw UsageError("--max-replicas is given twice");
            a.maxReplicas = wholeNumber(o, text, 1, kLargestReplicas);
        } else if (o == "--jobs") {
            a.jobs = wholeNumber(o, text, 1);
        } else if (o == "--cpus-per-task") {
            a.cpusPerTask = wholeNumber(o, text, 1);
        } else if (o == "--sshloginfile") {
            a.sshLoginFile = text;
        } else if (o == "--transfer") {
            a.transfer = true;
        } else if (o == "--forced") {
            a.forced = true;
        } else if (o == "--submit") {
            a.submit = true;
        } else if (o == "--time") {
            a.slurm.time = slurmValue(o, text);
        } else if (o == "--partition") {
            a.slurm.partition = slurmValue(o, text);
        } else if (o == "--account") {
            a.slurm.account = slurmValue(o, text);
        } else if (o == "--mem") {
            a.slurm.mem = slurmValue(o, text);
        } else if (o == "--qos") {
            a.slurm.qos = slurmValue(o, text);
        } else if (o == "--corvane") {
            a.corvane = text;
        } else if (o == "--data") {
            a.data = text;
        }
    }
    // --run-task takes OUTDIR and INDEX, and a table sweep takes CONDITIONS.csv and OUTDIR. Every
    // other mode takes one operand: a preset sweep (OUTDIR), --run-row (FOLDER) and --collect
    // (OUTDIR). For example, "--preset rqr out" wants 1.
    const std::size_t wanted = a.mode == Mode::RunTask ? 2 : a.mode == Mode::Sweep && a.preset.empty() ? 2 : 1;
    if (a.positional.size() != wanted) {
        throw UsageError("expected " + std::to_string(wanted) + " folder or file argument" + (wanted == 1 ? "" : "s") +
                         ", got " + std::to_string(a.positional.size()));
    }
    // Copying files back needs the remote machines named by the login file.
    if (a.transfer && a.sshLoginFile.empty()) throw UsageError("--transfer needs --sshloginfile");
    if (a.mode == Mode::Collect) {
        // The summary of a sweep run already: nothing of how it runs applies.
        for (const std::vector<std::string>* given : {&a.presetOptions, &a.parallelOptions, &a.slurmOptions}) {
            if (!given->empty()) throw UsageError(given->front() + " does not apply to --collect");
        }
        if (!a.preset.empty()) throw UsageError("--preset does not apply to --collect");
        if (a.replicas > 0) throw UsageError("--replicas does not apply to --collect; the plan holds it");
        if (a.forced) throw UsageError("--forced does not apply to --collect; the plan holds each row's");
    }
    // A replica's run takes its replica from its folder name (replicaOfFolder), so the option
    // would have no effect.
    if ((a.mode == Mode::RunRow || a.mode == Mode::RunTask) && a.replicas > 0) {
        throw UsageError("--replicas does not apply to " + optionOf(a.mode) + "; a replica's folder names its replica");
    }
    // Rounds are chosen only within a sweep; the other modes read each row's replicas from the
    // plan.
    if (a.mode != Mode::Sweep && (a.untilU || a.maxReplicas > 0)) {
        throw UsageError(std::string(a.untilU ? "--until-u" : "--max-replicas") + " does not apply to " +
                         optionOf(a.mode) + "; the plan holds each row's replicas");
    }
    if (a.mode == Mode::Sweep) {
        // An option that would change nothing is refused, not dropped.
        if (a.preset.empty() && !a.presetOptions.empty()) {
            throw UsageError(a.presetOptions.front() +
                             " applies to --preset rqr only; a conditions table gives it in its own column");
        }
        if (a.executor != Executor::Parallel && !a.parallelOptions.empty()) {
            throw UsageError(a.parallelOptions.front() + " applies to --executor parallel only");
        }
        if (a.executor != Executor::Slurm && !a.slurmOptions.empty()) {
            throw UsageError(a.slurmOptions.front() + " applies to --executor slurm only");
        }
        // --max-replicas only bounds the rounds of --until-u.
        if (a.maxReplicas > 0 && !a.untilU) throw UsageError("--max-replicas applies to --until-u only");
        // Each round is chosen from the merge of the round before, so the whole array cannot be
        // written ahead of time.
        if (a.untilU && a.executor == Executor::Slurm) {
            throw UsageError("--until-u cannot run with --executor slurm: each round's replicas are chosen from the "
                             "merge of the round before, and a SLURM job array is written whole before any task "
                             "runs; use --executor parallel, or a fixed --replicas K");
        }
        // For example, --replicas 5 with --max-replicas 3 is refused: the first round would
        // already pass the cap.
        if (a.untilU && a.maxReplicas > 0 && a.replicas > a.maxReplicas) {
            throw UsageError("--replicas " + std::to_string(a.replicas) + " (the first round) is more than --max-replicas " +
                             std::to_string(a.maxReplicas));
        }
    }
    return a;
}

fs::path absoluteNormal(const fs::path& p) {
    // lexically_normal keeps a trailing separator as an empty filename ("out/" becomes
    // ".../out/"). Dropping it lets filename() name the folder, which runRow and the task names
    // depend on.
    fs::path a = fs::absolute(p).lexically_normal();
    if (a.filename().empty()) a = a.parent_path();  // a trailing '/'
    return a;
}

// The engine: the path given, else Corvane beside this program, else in the PATH.
fs::path engineOf(const Arguments& a, const fs::path& self) {
    // A given path is used as it is, with no check that it exists.
    if (!a.corvane.empty()) return absoluteNormal(a.corvane);
    const fs::path beside = self.parent_path() / "Corvane";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    if (const char* path = std::getenv("PATH")) {
        std::string dirs = path;
        // at runs to size() inclusive, so the last entry is read. For PATH "/usr/bin:/bin" (size
        // 13): at 0 gives colon 8 and /usr/bin/Corvane, at 9 gives colon 13 and /bin/Corvane, and
        // then at 14 ends the loop.
        for (std::size_t at = 0; at <= dirs.size();) {
            const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
            const fs::path candidate = fs::path(dirs.substr(at, colon - at)) / "Corvane";
            // colon > at skips empty entries (a leading, doubled or trailing colon), so the
            // current folder is never searched.
            if (colon > at && fs::is_regular_file(candidate, ec)) return candidate;
            at = colon + 1;
        }
    }
    // When nothing is found, the path beside this program is still returned, so the error that
    // follows names that path.
    return beside;
}

// The data files: the folder given, else this program's folder when it holds
// them all (a build tree), else the folder they were installed in, which the
// console names.
fs::path dataFolderOf(const Arguments& a, const fs::path& self, std::ostream& err) {
    // A given folder is used as it is; the files are not checked here.
    if (!a.data.empty()) return absoluteNormal(a.data);
    const fs::path own = self.parent_path();
    // The first data file that is found only in the installed folder decides for all of them. If
    // none is, the program's own folder is used.
    for (const char* name : kDataFiles) {
        corvane::DataFileLocation located;
        try {
            located = corvane::locateDataFile(own, name);
        } catch (const corvane::EngineError&) {
            continue;  // two spellings beside the program: the row's link says so
        }
        if (located.origin == corvane::DataFileOrigin::InstalledFolder) {
            const fs::path installed = located.path.parent_path();
            // Named on standard error so the user can see which copy of the data is in use.
            err << "corvane-sweep: data files taken from " << installed.string() << " (" << name
                << " is not beside this program)\n";
            return installed;
        }
    }
    return own;
}

// The replica a folder given to --run-row holds: "replica-R" within a row's
// folder (not within the output folder, where a row may bear that name); -1
// for a row's own folder.
int replicaOfFolder(const fs::path& folder) {
    // The folder name is read as a task name of a row called "row", so a folder named replica-R
    // gives replica R.
    const std::optional<Task> task = taskOf("row/" + folder.filename().string());
    std::error_code ec;
    // A parent that holds .sweep is the output folder itself, so the folder is a row, even one
    // named like a replica.
    if (!task || fs::exists(folder.parent_path() / ".sweep", ec)) return -1;
    return task->replica;
}

int runRow(const fs::path& folder, const Arguments& a, const fs::path& self) {
    const fs::path row = absoluteNormal(folder);
    // Forced detection as the plan of the output folder has it for the row
    // (a replica's row is the folder above it), or as --forced asks.
    const int replica = replicaOfFolder(row);
    // A replica's folder sits inside its row's folder, and the output folder, which holds the
    // plan, is one level above that.
    const fs::path rowFolder = replica >= 0 ? row.parent_path() : row;
    // --forced only adds forced detection; without it, the plan's flag for the row decides.
    const bool forced = a.forced || plannedForced(rowFolder.parent_path(), rowFolder.filename().string());
    // Set up around the engine run, so an interrupt reaches the engine. endByEndingSignal then
    // ends this process by that signal; with no signal, the run's status is returned.
    forwardEndingSignals();
    // The row is passed as its parent folder plus its name; a replica's run names its replica
    // folder, and its replica number goes alongside.
    const int status = runCorvaneInRow(row.parent_path(), row.filename().string(), engineOf(a, self), a.threads, {},
                                       replica, forced);
    endByEndingSignal();
    return status;
}

// The replicas of a row's first round with --until-u unless --replicas says.
constexpr int kFirstRoundReplicas = 2;

// Counts by status word in a std::map, so the line lists the words in alphabetical order: three ok
// rows and one failed row print "1 failed, 3 ok".
int report(const std::vector<SummaryRow>& rows, const fs::path& outdir, std::ostream& out) {
    std::map<std::string, int> counts;
    for (const SummaryRow& r : rows) ++counts[rowStatusWord(r.status)];
    std::string line;
    for (const auto& [status, n] : counts) line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + status;
    out << "corvane-sweep: " << line << "; summary: " << (outdir / "summary.csv").string() << "\n";
    // An empty plan counts as all done, since 0 ok rows equals 0 rows. counts["ok"] adds a key,
    // but only after the line is built.
    return counts["ok"] == static_cast<int>(rows.size()) ? kAllDone : kSomeRowsNotDone;
}

}  // namespace

// Built once, on first use. This list drives the parsing, the help text, the man page and the bash
// completion, and its order is the order in which help lists the options.
const std::vector<corvane::OptionDeclaration>& sweepOptions() {
    using O = corvane::OptionDeclaration;
    using C = corvane::ValueCompletion;
    static const std::vector<O> options = {
        O::wordOption("--preset", {"rqr"}, "Run the RQR qualities in place of a table."),
        O::wordOption("--formula", {"birch", "tucker"}, "RQR: the spectrum's formula (default birch)."),
        O::valueOption("--angle", "A", "RQR: the target angle in degrees (default 12)."),
        O::wordOption("--material", {"water", "tissue"}, "RQR: the phantom's material (default water)."),
        O::valueOption("--photons", "N", "RQR: photons per cm2 (default 1000000)."),
        O::valueOption("--inherent", "MM", "RQR: inherent filtration in mm Al (default 1)."),
        O::valueOption("--field", "CM", "RQR: field diameter in cm (default 10)."),
        O::wordOption("--executor", {"local", "parallel", "slurm"},
                      "How the conditions run: local (default, one at a time), parallel (GNU parallel) or slurm "
                      "(a job array)."),
        O::valueOption("--threads", "N",
                       "Engine threads per condition, 1 to 4096 (default: the allowed processors; with "
                       "--executor parallel on this machine, shared among the conditions running at once)."),
        O::valueOption("--replicas", "K",
                       "Run each condition as K replicas of the random stream (Corvane --replica 0 to K-1, each in "
                       "OUTDIR/NAME/replica-R/ and each a task of the executor), merged into the row's result as "
                       "one run of K times the photons; K from 1 to 300, default 1 (one run in the row's folder). "
                       "A failed replica fails its row, named in the message; a resumed sweep runs only the "
                       "replicas not complete. With --until-u, the replicas of the first round (default 2)."),
        O::valueOption("--until-u", "FIGURE=VALUE",
                       "Run each condition in rounds of replicas until the standard uncertainty of FIGURE (a "
                       "column of summary.csv with a u_ column, as backscatter_water_disc or factor_0cm) is at "
                       "most VALUE, absolute or with '%' relative to the figure (0.002, 0.3%); each round after "
                       "the first runs ceil(K * (u / VALUE)^2) replicas in all, at least one more. Not with "
                       "--executor slurm."),
        O::valueOption("--max-replicas", "K",
                       "--until-u: the most replicas a condition may reach, 1 to 300 (default 300); a condition "
                       "stopped there is ok, its until_u_reached no."),
        O::switchOption("--forced",
                        "Run every condition with Corvane --forced: forced detection scored beside the analog "
                        "tallies, in the companion's forced rows (the result file is the same); the summary takes "
                        "each dosimetric figure from the estimator of the smaller uncertainty. A table's forced "
                        "column (yes/no, true/false, 1/0, empty no) asks for it row by row."),
        O::valueOption("--jobs", "N", "parallel: conditions at a time per machine (default 1)."),
        O::valueOption("--sshloginfile", "FILE", "parallel: run on the machines of GNU parallel's login file.")
            .withCompletion(C::Files),
        O::switchOption("--transfer", "parallel: copy each row's files to the machine and the results back."),
        O::valueOption("--cpus-per-task", "N", "slurm: processors (and engine threads) per array task (default 1)."),
        O::valueOption("--time", "T",
                       "slurm: the time limit of each task, passed to sbatch in the job script's #SBATCH lines, "
                       "as --partition, --account, --mem and --qos are; sbatch also honours its own SBATCH_* "
                       "variables."),
        O::valueOption("--partition", "P", "slurm: the partition, passed to sbatch."),
        O::valueOption("--account", "A", "slurm: the account charged, passed to sbatch."),
        O::valueOption("--mem", "M", "slurm: the memory of each task, passed to sbatch."),
        O::valueOption("--qos", "Q", "slurm: the quality of service, passed to sbatch."),
        O::switchOption("--submit", "slurm: submit the job array and the collecting job with sbatch."),
        O::valueOption("--corvane", "PATH", "The engine (default: Corvane beside this program, else in the PATH).")
            .withCompletion(C::Files),
        O::valueOption("--data", "DIR",
                       "The data files (default: the folder of this program when it holds them all, else the "
                       "installed folder " CORVANE_INSTALLED_DATA_DIR ", which is then named on standard error).")
            .withCompletion(C::Folders),
        O::switchOption("--collect", "Write the summary of a sweep in OUTDIR, a SLURM sweep once its tasks ended."),
        O::switchOption("--version", "Print the version."),
        O::switchOption("--help", "Print this help.").withAlias("-h"),
        // What the executors start: one row's run, one task of a SLURM array.
        O::switchOption("--run-row", "Run the row in FOLDER.").asHidden(),
        O::switchOption("--run-task", "Run task INDEX of OUTDIR.").asHidden(),
        O::switchOption("--generate-man-options", "The man page's option list, for the build.").asHidden(),
        O::switchOption("--generate-bash-completion", "The bash completion, for the build.").asHidden(),
    };
    return options;
}

std::string sweepHelpText() {
    // The help text; its option list is built from sweepOptions, so the help cannot leave out an
    // option that is declared.
    return "Usage: corvane-sweep [options] CONDITIONS.csv OUTDIR\n"
           "       corvane-sweep --preset rqr [--formula birch|tucker] [--angle A] [--material water|tissue]\n"
           "                     [--photons N] [--inherent MM] [--field CM] [options] OUTDIR\n"
           "       corvane-sweep --collect OUTDIR\n"
           "\n"
           "Runs Corvane --batch once per condition, each in its own folder OUTDIR/<name>/, and writes\n"
           "OUTDIR/summary.csv. A row whose result and companion are complete is not run again.\n"
           "CONDITIONS.csv starts with a header naming these columns, in any order:\n"
           "  " + std::string(kConditionsHeader) + "\n"
           "(formula birch|tucker, rectification constant|3phase|1phase, material water|tissue),\n"
           "and optionally forced (yes|no, true|false, 1|0, empty no: the row runs Corvane --forced).\n"
           "The RQR preset runs RQR2 to RQR10 of IEC 61267 with the aluminium that gives each first HVL.\n"
           "\n"
           "Options:\n" +
           corvane::helpOptionList(sweepOptions()) +
           "\n"
           "Exit statuses: 0 every row ok (or the SLURM array written), 1 some row not ok,\n"
           "2 the sweep could not run, 64 command line not understood,\n"
           "130 / 143 interrupted by Ctrl+C / SIGTERM (the same command resumes).\n";
}

int sweepMain(const std::vector<std::string>& arguments, const std::string& selfPath, std::ostream& out,
              std::ostream& err, bool errIsTerminal, const Analyser& analyse) {
    Arguments a;
    try {
        a = parse(arguments);
    } catch (const UsageError& e) {
        // Only usage errors come out of parse, so every other failure below is a sweep failure.
        err << "corvane-sweep: " << e.what() << "; see corvane-sweep --help\n";
        return kUsage;
    }
    if (a.mode == Mode::Help) {
        out << sweepHelpText();
        return kAllDone;
    }
    if (a.mode == Mode::Version) {
        out << "corvane-sweep " << CORVANE_VERSION << "\n";
        return kAllDone;
    }
    if (a.mode == Mode::ManOptions) {
        out << corvane::manOptionList(sweepOptions());
        return kAllDone;
    }
    if (a.mode == Mode::BashCompletion) {
        out << corvane::bashCompletion(sweepOptions(), "corvane-sweep", "_corvane_sweep", true);
        return kAllDone;
    }
    // Made absolute before any mode runs, so the paths found next to this program do not depend on
    // later changes of folder.
    const fs::path self = absoluteNormal(selfPath);
    try {
        if (a.mode == Mode::RunRow) return runRow(a.positional[0], a, self);
        if (a.mode == Mode::RunTask) {
            const fs::path outdir = absoluteNormal(a.positional[0]);
            const std::string& given = a.positional[1];
            char* end = nullptr;
            errno = 0;
            // errno is cleared first because strtol sets it only when the value is out of range.
            // An out-of-range number is then reported with the text as it was typed.
            const long index = std::strtol(given.c_str(), &end, 10);
            // Empty text, text left after the digits and negative numbers are refused; an index
            // past the list is left to taskName to reject.
            if (given.empty() || *end != '\0' || index < 0) {
                throw SweepError("task index \"" + shown(given) + "\" is not a whole number of 0 or more");
            }
            // Beyond any list of tasks: named as given, not as the largest
            // number strtol could hold.
            if (errno == ERANGE) {
                throw SweepError((outdir / ".sweep" / "tasks.txt").string() + ": no task " + shown(given));
            }
            // The task's name (a row, or a row's replica folder) is looked up in the output folder
            // and run as any row is.
            return runRow(outdir / taskName(outdir, index), a, self);
        }
        if (a.mode == Mode::Collect) {
            const fs::path outdir = absoluteNormal(a.positional[0]);
            std::error_code ec;
            // The plan's contents are not needed here; readPlan is called only so that its error
            // says what is missing.
            if (!fs::is_regular_file(planPath(outdir), ec)) readPlan(outdir);  // says what is missing
            // Held until the summary is written, so a collect never runs while a sweep in the same
            // folder is running.
            const OutdirLock lock(outdir);
            return report(collectSummary(outdir, analyse, slurmTasksEndedWithoutRecord(outdir)), outdir, out);
        }

        SweepSettings s;
        // OUTDIR is the last operand in both the table form and the preset form.
        s.outdir = absoluteNormal(a.positional.back());
        s.self = self;
        s.corvane = engineOf(a, self);
        // May print the installed data folder on err, before anything runs.
        s.dataDir = dataFolderOf(a, self, err);
        s.threads = a.threads;
        s.jobs = a.jobs > 0 ? a.jobs : 1;
        s.sshLoginFile = a.sshLoginFile.empty() ? fs::path() : absoluteNormal(a.sshLoginFile);
        s.transfer = a.transfer;
        // One processor per task unless asked, as SLURM itself gives.
        s.cpusPerTask = a.cpusPerTask > 0 ? a.cpusPerTask : a.threads > 0 ? a.threads : 1;
        s.submit = a.submit;
        s.slurm = a.slurm;
        // Only for rows on this machine: with a login file, the remote machines' processors are
        // not known here. For example, 16 allowed processors and --jobs 3 give 5 threads each, and
        // never fewer than 1.
        if (a.executor == Executor::Parallel && s.threads == 0 && s.sshLoginFile.empty()) {
            // The allowed processors shared among the conditions running at once.
            s.threads = std::max(1, corvane::allowedCoresOfThisProcess() / s.jobs);
        }

        if (a.executor == Executor::Slurm) {
            // Refused before anything is written.
            for (const std::string& problem : {jobScriptPathProblem("the output folder", s.outdir, true),
                                               jobScriptPathProblem("the program", s.self, false),
                                               jobScriptPathProblem("the engine", s.corvane, false)}) {
                if (!problem.empty()) throw SweepError(problem);
            }
        }
        // Two error codes are kept because either call can hold the system's reason.
        std::error_code made;
        fs::create_directories(s.outdir, made);
        std::error_code ec;
        if (!fs::is_directory(s.outdir, ec)) {
            // The system's reason: a read-only file system, a permission, a
            // file where a folder of the path belongs.
            const std::error_code why = made ? made : ec ? ec : std::make_error_code(std::errc::not_a_directory);
            throw SweepError(s.outdir.string() + ": cannot be created as a folder: " + why.message());
        }
        // Taken only once the folder exists. It is held until sweepMain returns, across every
        // round and the summary.
        const OutdirLock lock(s.outdir);
        const fs::path scratch = s.outdir / ".sweep";

        std::vector<PlannedRow> plan;
        {
            // Scoped, so this calculator is gone before the plan is used; a second one is made
            // below for the histories.
            const HvlCalculator hvl(s.dataDir / kDataFiles[0]);
            if (a.preset == "rqr") {
                // The settings every quality shares, checked by the engine's
                // rules on each tube voltage without added aluminium, where
                // the search for the aluminium starts.
                for (const RqrQuality& q : rqrQualities()) {
                    // Checked on every quality before rqrPlan searches for its aluminium, so a bad
                    // shared setting stops the sweep with one message.
                    const Condition c{std::to_string(static_cast<int>(q.kV)), a.rqr.angle, a.rqr.inherent, "0", "0",
                                      a.rqr.field, a.rqr.photons, a.rqr.formula, "constant", a.rqr.material};
                    if (const std::string problem = hvl.runProblem(c, scratch); !problem.empty()) {
                        throw SweepError("the RQR preset: " + problem);
                    }
                }
                // After planning, each runnable row is checked again with the aluminium it was
                // given; any problem stops the whole preset.
                plan = rqrPlan(hvl, a.rqr);
                for (PlannedRow& row : plan) {
                    if (!row.runnable()) continue;
                    if (const std::string problem = hvl.runProblem(*row.condition, scratch); !problem.empty()) {
                        throw SweepError("the RQR preset: " + row.name + ": " + problem);
                    }
                }
            } else {
                // For a table, a problem marks only its own row Refused; the other rows still run.
                plan = planOf(readConditions(a.positional[0]));
                // A row the engine would run to no history at all is refused
                // now; what its checks refuse it reports itself.
                for (PlannedRow& row : plan) {
                    // Rows that conditionsProblem rejects are skipped here and left to report
                    // themselves.
                    if (!row.runnable() || !HvlCalculator::conditionsProblem(*row.condition, scratch).empty()) continue;
                    if (const std::string problem = hvl.runProblem(*row.condition, scratch); !problem.empty()) {
                        row.status = RowStatus::Refused;
                        row.message = problem;
                    }
                }
            }
        }
        // Each row that runs runs as the replicas asked for; run until a
        // figure's uncertainty, as those of its first round.
        for (PlannedRow& row : plan) {
            if (!row.runnable()) continue;
            // Without --until-u every runnable row gets --replicas, or 1.
            row.replicas = a.replicas > 0 ? a.replicas : 1;
            if (a.untilU) {
                row.untilU = a.untilU->text;
                row.maxReplicas = a.maxReplicas > 0 ? a.maxReplicas : kLargestReplicas;
                // The first round is --replicas when given, else 2, capped by the maximum:
                // --max-replicas 1 gives a first round of 1.
                row.replicas = a.replicas > 0 ? a.replicas : std::min(kFirstRoundReplicas, row.maxReplicas);
            }
        }
        // Forced detection: --forced for every row, the table's column for its
        // own. A row the plan of an earlier sweep in OUTDIR has forced, with
        // the same conditions, stays forced: resuming keeps its flag, and
        // never drops the forced rows of runs already made.
        std::vector<PlannedRow> earlier;
        try {
            std::error_code planned;
            // symlink_status counts even a dangling link as present, so readPlan is tried; its
            // failure is caught below.
            if (fs::exists(fs::symlink_status(planPath(s.outdir), planned))) earlier = readPlan(s.outdir);
        } catch (const SweepError&) {
            // A plan that does not read back holds no flag to keep; it is replaced below.
        }
        for (PlannedRow& row : plan) {
            if (!row.runnable()) continue;
            row.forced = row.forced || a.forced;
            for (const PlannedRow& before : earlier) {
                // A flag is carried over only from an earlier forced row with the same name and
                // the same run parameters. A row already forced is skipped, so the notice is
                // printed once.
                if (row.forced || !before.forced || before.name != row.name || !before.condition ||
                    runParameterText(*before.condition) != runParameterText(*row.condition)) {
                    continue;
                }
                row.forced = true;
                err << "corvane-sweep: " << row.name
                    << ": runs with forced detection, as the plan of the earlier sweep in this folder has it\n";
            }
        }
        // The histories of each bin of every row, for the progress within a
        // condition.
        std::map<std::string, std::vector<std::int64_t>> histories;
        // Skipped for SLURM, whose tasks do not report progress to this process.
        if (a.executor != Executor::Slurm) {
            const HvlCalculator hvl(s.dataDir / kDataFiles[0]);
            for (const PlannedRow& row : plan) {
                if (row.runnable()) histories[row.name] = hvl.historiesInBins(*row.condition);
            }
        }
        // Captures histories by reference, so this must not outlive this try block. A replica's
        // task name is mapped to its row; an unknown name gives no bins.
        s.historiesOfRow = [&histories](const std::string& name) {
            const std::optional<Task> task = taskOf(name);
            const auto found = histories.find(task ? task->row : name);
            return found == histories.end() ? std::vector<std::int64_t>() : found->second;
        };
        // Returns the pending tasks and the rows whose preparation failed. Those rows are marked
        // Failed before the plan is written.
        Preparation preparation = prepareRows(s, plan);
        const auto markFailed = [&plan](const std::map<std::string, std::string>& failures) {
            for (PlannedRow& row : plan) {
                const auto failure = failures.find(row.name);
                // Only runnable rows change, so Refused and Unreachable rows keep their own
                // reason.
                if (failure != failures.end() && row.runnable()) {
                    row.status = RowStatus::Failed;
                    row.message = failure->second;
                }
            }
        };
        markFailed(preparation.failures);
        // Written before any run starts, so a row's run (runRow reads plannedForced) sees the
        // final forced flags and replicas.
        writePlan(s.outdir, plan);
        // Counted after writing, over every row in the plan.
        const int complete = static_cast<int>(std::count_if(plan.begin(), plan.end(), [&](const PlannedRow& r) {
            return rowComplete(s.outdir, r);
        }));
        if (complete > 0) out << "corvane-sweep: " << complete << " condition(s) already complete, not run again\n";

        if (a.executor == Executor::Slurm) {
            if (!preparation.pending.empty()) {
                // Writes the array (and submits it with --submit). The summary written next shows
                // the rows as their tasks left them; the status is kAllDone, as help says.
                prepareSlurm(s, preparation.pending, out);
                collectSummary(s.outdir, analyse);
                return kAllDone;
            }
        } else {
            forwardEndingSignals();
            // One round, or with --until-u rounds until no row needs another.
            for (;;) {
                if (!preparation.pending.empty()) {
                    SweepProgress progress(err, static_cast<int>(preparation.pending.size()), errIsTerminal,
                                           corvane::steadySeconds);
                    if (a.executor == Executor::Parallel) {
                        runParallel(s, preparation.pending, progress);
                    } else {
                        // runLocal returns failures by row, and they go into the plan at once.
                        // Parallel runs return nothing here and are judged later from their
                        // records.
                        const std::map<std::string, std::string> failures = runLocal(s, preparation.pending, progress);
                        if (!failures.empty()) {
                            markFailed(failures);
                            writePlan(s.outdir, plan);
                        }
                    }
                    progress.finish();
                }
                // Without --until-u there is exactly one round. An interrupt also stops the
                // rounds, leaving the summary to show what ended.
                if (!a.untilU || endingSignal() != 0) break;
                // The rows whose merge leaves the figure's u above its target,
                // each with the replicas of its next round. Only the merged
                // results decide, so the same sweep takes the same rounds.
                std::vector<PlannedRow> next;
                for (PlannedRow& row : plan) {
                    if (!row.runnable() || row.untilU.empty()) continue;
                    // The replicas are merged first, and the merge's problem, if any, is passed
                    // in. summaryRow then decides whether a further round is due.
                    const SummaryRow judged = summaryRow(s.outdir, row, analyse, {}, mergeRowReplicas(s.outdir, row));
                    if (!judged.anotherRound) continue;
                    // Sized as the --until-u help text states, ceil(K * (u / VALUE)^2) in all and
                    // at least one more, capped at the maximum. For example, K 2, u 0.004 and
                    // target 0.002 give 8.
                    const int replicas =
                        nextRoundReplicas(row.replicas, judged.untilUncertainty, judged.untilTarget, row.maxReplicas);
                    // snprintf cuts the text to the buffer, so a very long number cannot overrun
                    // it.
                    char line[96];
                    std::snprintf(line, sizeof line, "u = %.3g after %d replicas, above the target %.3g",
                                  judged.untilUncertainty, row.replicas, judged.untilTarget);
                    err << "corvane-sweep: " << row.name << ": " << a.untilU->figure << " " << line
                        << "; the next round runs to " << replicas << " replicas\n";
                    // Updated in plan itself, and the copy in next carries the new count to
                    // prepareRows.
                    row.replicas = replicas;
                    next.push_back(row);
                }
                // The rounds end when no row needs another.
                if (next.empty()) break;
                // Written before preparing, so the new replica counts are on disk for the tasks.
                // It is written again after any preparation failures are marked.
                writePlan(s.outdir, plan);
                preparation = prepareRows(s, next);
                markFailed(preparation.failures);
                writePlan(s.outdir, plan);
            }
        }
        // The final summary comes after every round, interrupted or not.
        const std::vector<SummaryRow> rows = collectSummary(s.outdir, analyse);
        const int status = report(rows, s.outdir, out);
        // Interrupted: the summary tells what ended; the sweep ends by the signal.
        if (endingSignal() != 0) {
            const auto ok = std::count_if(rows.begin(), rows.end(), [](const SummaryRow& r) { return r.status == RowStatus::Ok; });
            err << "corvane-sweep: interrupted with " << ok << " of " << rows.size()
                << " conditions complete; the same command resumes the rest\n"
                << std::flush;
        }
        // Ends the process by the signal when one arrived; otherwise the report's status is
        // returned.
        endByEndingSignal();
        return status;
    } catch (const std::exception& e) {
        err << "corvane-sweep: " << e.what() << "\n";
        // A write cut short by Ctrl+C, SIGTERM or SIGHUP (the summary, the
        // plan): the file stays as it was, and the sweep ends by the signal
        // as at any other moment.
        if (endingSignal() != 0) {
            err << "corvane-sweep: interrupted; the same command resumes the rest\n" << std::flush;
            endByEndingSignal();
        }
        // Reached only when no signal ended the process above.
        return kSweepFailed;
    }
}

}  // namespace sweep
