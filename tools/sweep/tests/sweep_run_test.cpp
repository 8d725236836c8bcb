// corvane-sweep end to end on three tiny conditions, one of them refused by
// the engine: the summary's rows and statuses, resumption, the GNU parallel
// executor, the SLURM array's tasks, and the RQR preset through real runs.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "analysis/result_analysis.h"
#include "conditions.h"
#include "record/companion_file.h"
#include "rows.h"
#include "rqr.h"
#include "sweep_main.h"
#include "sweep_support.h"

namespace sweep {
namespace {

using testing::Outcome;
using testing::ScratchFolder;
using testing::sweepCommand;
using testing::csvRows;
using testing::readFile;
using testing::writeFile;

// Two runs of a few thousand histories and one the engine refuses (200 kV).
const std::string kConditions = std::string(kConditionsHeader) +
                                "\r\n"
                                "w40,40,12,1,0,0,4,200,birch,constant,water\r\n"
                                "t60,60,15,1,0.5,0.05,3,300,tucker,3phase,tissue\r\n"
                                "over,200,12,1,0,0,4,200,birch,constant,water\r\n";

// A summary figure as written: empty where the figure could not be formed.
double figure(const std::string& text) { return text.empty() ? NAN : std::stod(text); }

// Equal numbers, or both not formed.
::testing::AssertionResult sameFigure(const std::string& text, double value) {
    const double written = figure(text);
    if (written == value || (std::isnan(written) && std::isnan(value))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "written \"" << text << "\", computed " << value;
}

// Checks the summary of kConditions in `out` and returns its rows.
std::vector<std::map<std::string, std::string>> checkedSummary(const std::filesystem::path& out) {
    const std::string text = readFile(out / "summary.csv");
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    const auto rows = csvRows(text);
    EXPECT_EQ(rows.size(), 3u);
    if (rows.size() != 3u) return rows;
    const char* names[] = {"w40", "t60", "over"};
    const std::string header = text.substr(0, text.find("\r\n"));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].at("name"), names[i]);
        EXPECT_EQ(rows[i].at("#fields"), std::to_string(std::count(header.begin(), header.end(), ',') + 1));
    }
    for (const auto& ok : {rows[0], rows[1]}) {
        EXPECT_EQ(ok.at("status"), "ok") << ok.at("message");
        EXPECT_EQ(ok.at("exit_status"), "0");
        EXPECT_EQ(ok.at("result_file"), ok.at("name") + "/result.csv");
        // The figures are those of the analysis library on the row's files.
        const std::filesystem::path result = out / ok.at("result_file");
        const analysis::ResultAnalysis a =
            analysis::analyseResult(result, analysis::readCoefficientTable(result.parent_path() / "Att_Coeff2023.dat"));
        const char* depths[] = {"incident", "0cm", "2cm", "5cm", "10cm", "15cm", "20cm"};
        for (std::size_t d = 0; d < 7; ++d) {
            EXPECT_TRUE(sameFigure(ok.at(std::string("factor_") + depths[d]), a.counted[d].ratioOfSums.value))
                << depths[d];
            EXPECT_TRUE(sameFigure(ok.at(std::string("u_factor_") + depths[d]), a.counted[d].ratioOfSums.uncertainty))
                << depths[d];
        }
        EXPECT_NE(ok.at("factor_5cm"), "");
        EXPECT_GT(a.counted[0].ratioOfSums.value, 1.0);
        EXPECT_GT(a.counted[0].ratioOfSums.uncertainty, 0.0);  // batches of a real run differ
        EXPECT_TRUE(sameFigure(ok.at("hvl1_mm_al"), a.incidentBeam.hvl1MmAl));
        EXPECT_TRUE(sameFigure(ok.at("hvl2_mm_al"), a.incidentBeam.hvl2MmAl));
        EXPECT_TRUE(sameFigure(ok.at("mean_energy_keV"), a.incidentBeam.meanEnergyKeV));
        EXPECT_TRUE(a.surfaceRatio());
        if (a.surfaceRatio()) {
            EXPECT_TRUE(sameFigure(ok.at("surface_ratio"), a.surfaceRatio()->value));
            EXPECT_TRUE(sameFigure(ok.at("u_surface_ratio"), a.surfaceRatio()->uncertainty));
            EXPECT_GT(a.surfaceRatio()->value, 1.0);  // scatter adds to the primary at the surface
        }
        // The dosimetric figures of the engine's dosimetric sums.
        EXPECT_TRUE(a.dosimetry);
        if (a.dosimetry) {
            const analysis::DoseRow& disc = a.dosimetry->disc();
            EXPECT_TRUE(sameFigure(ok.at("backscatter_water_disc"), disc.backscatterWater.value));
            EXPECT_TRUE(sameFigure(ok.at("u_backscatter_water_disc"), disc.backscatterWater.uncertainty));
            EXPECT_GT(disc.backscatterWater.value, 1.0);
            EXPECT_GT(disc.backscatterWater.uncertainty, 0.0);
            EXPECT_TRUE(sameFigure(ok.at("water_to_air_kerma_10cm"), a.dosimetry->sphere(3).waterToAirKerma.value));
            EXPECT_EQ(ok.at("hvl_source"), "tube spectrum");
        }
    }
    EXPECT_EQ(rows[0].at("kV"), "40");
    EXPECT_EQ(rows[2].at("status"), "refused");
    EXPECT_EQ(rows[2].at("exit_status"), "4");
    EXPECT_NE(rows[2].at("message").find("tubePotential = 200 kV is above the limit of 150 kV"), std::string::npos)
        << rows[2].at("message");
    EXPECT_EQ(rows[2].at("factor_incident"), "");
    EXPECT_EQ(rows[2].at("result_file"), "");
    return rows;
}

TEST(SweepRun, LocalRunsEveryRowReportsTheRefusedOneAndResumes) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    const Outcome first = sweepCommand(folder.path(), "--threads 2 conditions.csv out");
    EXPECT_EQ(first.status, 1) << first.err;  // one row is not ok
    EXPECT_NE(first.out.find("2 ok, 1 refused"), std::string::npos) << first.out;
    // Standard error is no terminal: one progress line per condition done.
    EXPECT_NE(first.err.find("corvane-sweep: 3 / 3 conditions done, time left 0:00:00\n"), std::string::npos)
        << first.err;
    checkedSummary(folder / "out");
    const std::string summary = readFile(folder / "out/summary.csv");

    // Each row ran in its own folder with its own run-parameter file.
    EXPECT_EQ(readFile(folder / "out/t60/B2F.dat"),
              "60\r\n15\r\n1\r\n0.5\r\n0.05\r\n3\r\n300\r\n2\r\n2\r\n2\r\nresult.csv\r\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out/w40/result.json"));

    // Delete one row's result: only that row runs again, to the same bytes.
    const std::string t60 = readFile(folder / "out/t60/result.csv");
    struct stat before {};
    ASSERT_EQ(::stat((folder / "out/w40/result.csv").c_str(), &before), 0);
    std::filesystem::remove(folder / "out/t60/result.csv");
    const Outcome second = sweepCommand(folder.path(), "--threads 1 conditions.csv out");
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.out.find("1 condition(s) already complete, not run again"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("2 / 2 conditions done"), std::string::npos) << second.err;  // t60 and over
    struct stat after {};
    ASSERT_EQ(::stat((folder / "out/w40/result.csv").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(folder / "out/t60/result.csv"), t60);
    EXPECT_EQ(readFile(folder / "out/summary.csv"), summary);
}

TEST(SweepRun, GnuParallelGivesTheSameSummary) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    const Outcome local = sweepCommand(folder.path(), "--threads 1 conditions.csv local");
    ASSERT_EQ(local.status, 1) << local.err;
    const Outcome parallel = sweepCommand(folder.path(), "--executor parallel --jobs 2 conditions.csv par");
    ASSERT_EQ(parallel.status, 1) << parallel.err;
    checkedSummary(folder / "par");
    // The results are the same to the bit, so is the summary.
    EXPECT_EQ(readFile(folder / "par/summary.csv"), readFile(folder / "local/summary.csv"));
    // The companions too, but for when and on how many threads each ran.
    corvane::CompanionFile parCompanion = corvane::readCompanionFile(folder / "par/w40/result.json");
    corvane::CompanionFile localCompanion = corvane::readCompanionFile(folder / "local/w40/result.json");
    ASSERT_TRUE(parCompanion.provenance && localCompanion.provenance);
    EXPECT_EQ(localCompanion.provenance->threads, 1);
    for (corvane::CompanionFile* c : {&parCompanion, &localCompanion}) {
        c->provenance->startTime = c->provenance->endTime = "";
        c->provenance->wallSeconds = c->provenance->processorSeconds = c->provenance->historiesPerSecond = 0;
        c->provenance->threads = 0;
    }
    EXPECT_TRUE(parCompanion == localCompanion);
}

TEST(SweepRun, EachSlurmArrayTaskRunsItsRow) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    const Outcome planned = sweepCommand(folder.path(), "--executor slurm --cpus-per-task 2 conditions.csv out");
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find("sbatch '" + (folder / "out/sweep.sbatch").string() + "'"), std::string::npos)
        << planned.out;
    EXPECT_EQ(readFile(folder / "out/.sweep/tasks.txt"), "w40\nt60\nover\n");
    const std::string script = readFile(folder / "out/sweep.sbatch");
    EXPECT_NE(script.find("#SBATCH --array=0-2\n#SBATCH --cpus-per-task=2\n"), std::string::npos) << script;
    // Nothing ran yet: every row is pending.
    for (const auto& row : csvRows(readFile(folder / "out/summary.csv"))) EXPECT_EQ(row.at("status"), "pending");
    // Unless asked, one processor per task, as SLURM gives.
    ASSERT_EQ(sweepCommand(folder.path(), "--executor slurm conditions.csv one").status, 0);
    EXPECT_NE(readFile(folder / "one/sweep.sbatch").find("#SBATCH --cpus-per-task=1\n"), std::string::npos);

    // Array task 1 as SLURM would start it: the second row, and only that.
    const std::string task = "cd / && SLURM_ARRAY_TASK_ID=1 SLURM_CPUS_PER_TASK=2 bash '" +
                             (folder / "out/sweep.sbatch").string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(task.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "out/t60/result.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/w40/exit-status"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/over/exit-status"));

    const Outcome collected = sweepCommand(folder.path(), "--collect out");
    EXPECT_EQ(collected.status, 1);
    const auto rows = csvRows(readFile(folder / "out/summary.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("status"), "pending");
    EXPECT_EQ(rows[1].at("status"), "ok");
    EXPECT_EQ(rows[2].at("status"), "pending");
}

TEST(SweepRun, CommandLineAndTableErrors) {
    ScratchFolder folder;
    writeFile(folder / "bad.csv", "name,kV\nx,80\n");
    const struct {
        const char* arguments;
        int status;
        const char* err;
    } cases[] = {
        {"", 64, "expected 2 folder or file arguments, got 0"},
        {"--executor pbs c.csv out", 64, "--executor \"pbs\" is not one of local, parallel, slurm"},
        {"--preset rqr --formula kramers out", 64, "--formula \"kramers\" is not one of birch, tucker"},
        {"--threads 0 c.csv out", 64, "--threads \"0\" is not a whole number from 1 to 4096"},
        {"--transfer --executor parallel c.csv out", 64, "--transfer needs --sshloginfile"},
        {"missing.csv out", 2, "missing.csv: no such file"},
        {"bad.csv out", 2, "bad.csv: line 1: the header: missing columns angle, inherent"},
        // Options that would change nothing are refused, not dropped.
        {"--photons 1e6 c.csv out", 64, "--photons applies to --preset rqr only"},
        {"--formula tucker c.csv out", 64, "--formula applies to --preset rqr only"},
        {"--field 5 --material tissue c.csv out", 64, "--field applies to --preset rqr only"},
        {"--jobs 2 c.csv out", 64, "--jobs applies to --executor parallel only"},
        {"--executor slurm --sshloginfile m c.csv out", 64, "--sshloginfile applies to --executor parallel only"},
        {"--executor parallel --submit c.csv out", 64, "--submit applies to --executor slurm only"},
        {"--partition debug c.csv out", 64, "--partition applies to --executor slurm only"},
        {"--preset rqr --cpus-per-task 2 out", 64, "--cpus-per-task applies to --executor slurm only"},
        {"--collect --photons 5 out", 64, "--photons does not apply to --collect"},
        {"--replicas 0 c.csv out", 64, "--replicas \"0\" is not a whole number from 1 to 300"},
        {"--replicas 301 c.csv out", 64, "--replicas \"301\" is not a whole number from 1 to 300"},
        {"--collect --replicas 2 out", 64, "--replicas does not apply to --collect"},
        {"--collect --forced out", 64, "--forced does not apply to --collect; the plan holds each row's"},
        {"--run-row out/a --replicas 2", 64, "--replicas does not apply to --run-row"},
        // What an #SBATCH line cannot hold.
        {"--executor slurm --time '1:00 --uid=0' c.csv out", 64,
         "--time \"1:00 --uid=0\" holds ' ', which an #SBATCH line of the job script cannot hold safely"},
        {"--executor slurm --account 'a\nb' c.csv out", 64, "--account \"a\\x0Ab\" holds a control"},
        {"--collect nowhere", 2, "no sweep plan"},
        // A task number beyond any list is echoed as given.
        {"--run-task out 99999999999999999999", 2, "no task 99999999999999999999"},
        // The RQR settings by the engine's own limits and words, before anything runs.
        {"--preset rqr --angle 90 rqr90", 2, "targetAngle = 90 degrees is outside the limits"},
        {"--preset rqr --angle 1e30 rqr30", 2, "targetAngle = 1e+30 degrees is outside the limits"},
        {"--preset rqr --angle 1e-45 rqr45", 2, "the spectrum cannot be computed at tubePotential = 40 kV, targetAngle = 1e-45"},
        {"--preset rqr --photons 1e30 rqrp", 2, "would run"},
        {"--preset rqr --photons 0x10 rqrx", 64, "--photons \"0x10\" is not a number"},
        {"--preset rqr --photons 0 rqr0", 2, "give no photon history"},
        // A job script refuses what it cannot hold safely.
        {"--executor slurm c.csv 'o\ntouch PWNED\n#'", 2, "holds a control byte"},
        {"--executor slurm c.csv 'o%j'", 2, "holds '%'"},
    };
    for (const auto& c : cases) {
        const Outcome o = sweepCommand(folder.path(), c.arguments);
        EXPECT_EQ(o.status, c.status) << c.arguments;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << c.arguments << ": " << o.err;
    }
    // Nothing ran, nothing was submitted.
    for (const char* out : {"rqr90", "rqr30", "rqr45", "rqrp", "rqr0"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / out / "RQR2")) << out;
        EXPECT_FALSE(std::filesystem::exists(folder / out / "summary.csv")) << out;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "PWNED"));
    // An output folder that cannot be made says why, in the system's words.
    const Outcome below = sweepCommand(folder.path(), "bad.csv bad.csv/out");
    EXPECT_EQ(below.status, 2);
    EXPECT_NE(below.err.find("bad.csv/out: cannot be created as a folder: " + std::string(std::strerror(ENOTDIR))),
              std::string::npos)
        << below.err;
    const Outcome help = sweepCommand(folder.path(), "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: corvane-sweep", 0), 0u);
}

// Every option takes its value as "--name value" or "--name=value"; the
// first problem of the line, in the order given, is the one reported.
TEST(SweepRun, OptionsTakeTheirValueEitherWayAndTheFirstProblemIsReported) {
    ScratchFolder folder;
    const struct {
        const char* arguments;
        int status;
        const char* err;
    } cases[] = {
        {"--threads=0 c.csv out", 64, "--threads \"0\" is not a whole number from 1 to 4096"},
        {"--executor=pbs c.csv out", 64, "--executor \"pbs\" is not one of local, parallel, slurm"},
        {"--preset=rqr --formula=kramers out", 64, "--formula \"kramers\" is not one of birch, tucker"},
        {"--replicas=301 c.csv out", 64, "--replicas \"301\" is not a whole number from 1 to 300"},
        {"--jobs=2 c.csv out", 64, "--jobs applies to --executor parallel only"},
        {"--executor=slurm --time= c.csv out", 64, "--time needs a value"},
        {"c.csv out --threads", 64, "--threads needs a value"},
        {"--collect=yes out", 64, "--collect takes no value"},
        {"--bogus --help", 64, "unknown option \"--bogus\""},
        {"--executor pbs --bogus c.csv out", 64, "--executor \"pbs\""},
        // Values taken either way reach the run: the table is read, and is missing.
        {"--threads=2 --executor=local --corvane=/bin/false --data=" SHIPPED_DATA " missing.csv out", 2,
         "missing.csv: no such file"},
    };
    for (const auto& c : cases) {
        const Outcome o = sweepCommand(folder.path(), c.arguments);
        EXPECT_EQ(o.status, c.status) << c.arguments << ": " << o.err;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << c.arguments << ": " << o.err;
        if (c.status == 64) {
            EXPECT_NE(o.err.find("; see corvane-sweep --help\n"), std::string::npos) << o.err;
        }
    }
}

TEST(SweepRun, HelpListsEveryOptionAndTheInstalledDataFolder) {
    ScratchFolder folder;
    const Outcome help = sweepCommand(folder.path(), "-h");
    ASSERT_EQ(help.status, 0) << help.err;
    for (const corvane::OptionDeclaration& option : sweepOptions()) {
        EXPECT_EQ(help.out.find("  " + option.tag()) != std::string::npos, !option.hidden) << option.name;
    }
    EXPECT_NE(help.out.find("  -h, --help"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  --version"), std::string::npos) << help.out;
    // The text as one line, whatever its wrapping.
    std::string words;
    for (const char ch : help.out) {
        if (ch != ' ' && ch != '\n') words += ch;
        else if (!words.empty() && words.back() != ' ') words += ' ';
    }
    EXPECT_NE(words.find("else the installed folder " INSTALLED_DATA), std::string::npos)
        << help.out;
}

// Rows the sweep refuses or cannot lay out do not stop the others: each is
// listed with its reason, and the sweep ends with status 1.
TEST(SweepRun, RefusedNamesAndOddRowFoldersAreReportedAndTheRestRun) {
    ScratchFolder folder;
    writeFile(folder / "c.csv", std::string(kConditionsHeader) +
                                    "\r\n"
                                    "w40,40,12,1,0,0,4,200,birch,constant,water\r\n"
                                    "../evil,40,12,1,0,0,4,200,birch,constant,water\r\n"
                                    "\"q40\",40,12,1,0,0,4,200,birch,constant,water\r\n"
                                    "\"a,b\",40,12,1,0,0,4,200,birch,constant,water\r\n"
                                    "\"e\x1b]0;x\a\",40,12,1,0,0,4,200,birch,constant,water\r\n"
                                    "zero,40,12,1,0,0,4,0,birch,constant,water\r\n"
                                    "dir,40,12,1,0,0,4,200,birch,constant,water\r\n"
                                    "link,40,12,1,0,0,4,200,birch,constant,water\r\n");
    std::filesystem::create_directories(folder / "out/dir/exit-status");
    std::filesystem::create_directories(folder / "out/link");
    std::filesystem::create_symlink("/dev/null", folder / "out/link/corvane.log");
    for (const char* executor : {"local", "parallel"}) {
        const Outcome o = sweepCommand(folder.path(), std::string("--executor ") + executor + " --threads 1 c.csv out");
        EXPECT_EQ(o.status, 1) << executor << ": " << o.err;
        EXPECT_NE(o.out.find("2 failed, 2 ok, 4 refused"), std::string::npos) << executor << ": " << o.out;
        const auto rows = csvRows(readFile(folder / "out/summary.csv"));
        ASSERT_EQ(rows.size(), 8u) << executor;
        const struct {
            const char* name;
            const char* status;
            const char* message;
        } expected[] = {
            {"w40", "ok", ""},
            {"../evil", "refused", "the name \"../evil\" is not a folder name"},
            {"q40", "ok", ""},
            {"a,b", "refused", "the name \"a,b\" is not a folder name"},
            {"e\\x1B]0;x\\x07", "refused", "the name \"e\\x1B]0;x\\x07\" is not a folder name"},
            {"zero", "refused", "the conditions give no photon history"},
            {"dir", "failed", "dir/exit-status: exists but is not a regular file"},
            {"link", "failed", "link/corvane.log: exists but is not a regular file"},
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].at("name"), expected[i].name) << executor;
            EXPECT_EQ(rows[i].at("status"), expected[i].status) << executor << " " << expected[i].name;
            EXPECT_NE(rows[i].at("message").find(expected[i].message), std::string::npos)
                << executor << " " << rows[i].at("message");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "out/link/corvane.log"));
        EXPECT_FALSE(std::filesystem::exists(folder / "evil"));
        // The summary is collected again from the same plan.
        EXPECT_EQ(sweepCommand(folder.path(), "--collect out").status, 1);
        EXPECT_EQ(csvRows(readFile(folder / "out/summary.csv")).size(), 8u);
    }
}

// GNU parallel's replacement strings in the output folder and the engine's
// path are never read as such: every row runs in its own folder.
TEST(SweepRun, GnuParallelReadsNoPlaceholderInAPath) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    std::filesystem::create_directories(folder / "e{#}{}");
    std::filesystem::create_symlink(CORVANE_EXE, folder / "e{#}{}/Corvane");
    const std::string outdir = "o{}x{#}{.}{= $_=\"evil\" =}";
    const Outcome o = sweepCommand(folder.path(), "--executor parallel --jobs 2 --threads 1 --corvane 'e{#}{}/Corvane' "
                                                  "conditions.csv '" + outdir + "'");
    EXPECT_EQ(o.status, 1) << o.err;
    checkedSummary(folder / outdir);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) entries.push_back(e.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"conditions.csv", "e{#}{}", outdir})) << o.err;
}

// A second sweep on the same output folder while one runs is refused.
TEST(SweepRun, OneSweepAtATimeInAnOutputFolder) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    writePlan(folder / "out", {});
    const int fd = ::open((folder / "out/.sweep/lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const char* arguments : {"conditions.csv out", "--collect out"}) {
        const Outcome o = sweepCommand(folder.path(), arguments);
        EXPECT_EQ(o.status, 2) << arguments;
        EXPECT_NE(o.err.find("another corvane-sweep is running in this folder"), std::string::npos) << o.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out/w40"));
    ::close(fd);  // released: the sweep runs
    EXPECT_EQ(sweepCommand(folder.path(), "--threads 1 conditions.csv out").status, 1);
}

// SIGINT to the sweep alone ends the row's run too, and leaves no temporary file.
TEST(SweepRun, AnInterruptedSweepLeavesNoRunBehind) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    // An engine that says where it runs and waits.
    writeFile(folder / "engine", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 60\n");
    ::chmod((folder / "engine").c_str(), 0755);
    const std::string command = "cd '" + folder.path().string() + "' && exec '" SWEEP_EXE
                                "' --corvane engine conditions.csv out > /dev/null 2> sweep.err";
    const pid_t sweep = ::fork();
    ASSERT_GE(sweep, 0);
    if (sweep == 0) {
        ::setpgid(0, 0);  // a process group of its own: the signal reaches the sweep alone
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_t engine = 0;
    for (int i = 0; i < 200 && engine == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string pid = readFile(folder / "engine.pid");
        if (!pid.empty()) engine = std::stoi(pid);
    }
    ASSERT_GT(engine, 0);
    ASSERT_EQ(::kill(sweep, SIGINT), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(sweep, &raw, 0), sweep);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    // The engine ended with the sweep; its row is recorded as ended by the signal.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = ::kill(engine, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) ::kill(engine, SIGKILL);
    EXPECT_TRUE(gone);
    EXPECT_EQ(readFile(folder / "out/w40/exit-status"), "130\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out/t60/exit-status"));  // no further row started
    const auto rows = csvRows(readFile(folder / "out/summary.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("status"), "failed");
    EXPECT_EQ(rows[0].at("message"), "Corvane was ended by SIGINT (status 130)");
    EXPECT_EQ(rows[1].at("status"), "pending");
    // One line says what is complete and how to go on.
    const std::string err = readFile(folder / "sweep.err");
    EXPECT_NE(err.find("\ncorvane-sweep: interrupted with 0 of 3 conditions complete; the same command resumes the "
                       "rest\n"),
              std::string::npos)
        << err;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder / "out")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A read-only output place, as a mounted CD or a locked share: the sweep
// names the system's reason. The read-only mount is made in a private mount
// namespace of the command alone and ends with it; skipped where the
// machine allows none.
TEST(SweepRun, AReadOnlyOutputPlaceIsNamedWithTheSystemsReason) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    std::filesystem::create_directories(folder / "ro");
    const std::string mount = "mount --bind ro ro && mount -o remount,bind,ro ro";
    if (std::system(("cd '" + folder.path().string() + "' && unshare -m sh -c '" + mount + "' > /dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "no private mount namespace here (unshare -m needs root)";
    }
    const std::string command = "cd '" + folder.path().string() + "' && unshare -m sh -c '" + mount + " && exec '\\''" SWEEP_EXE
                                "'\\'' conditions.csv ro/out' < /dev/null > sweep.out 2> sweep.err";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
    const std::string err = readFile(folder / "sweep.err");
    EXPECT_NE(err.find("ro/out: cannot be created as a folder: " + std::string(std::strerror(EROFS))), std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(folder / "ro/out"));
}

// SIGINT while the summary is written: the summary stays as it was (never a
// part of one, no temporary file left), and the sweep ends by the signal,
// status 130, as at any other moment. The signal is sent by a library
// preloaded into the sweep from within the flush of the summary's temporary
// file, so it arrives during the write every time.
TEST(SweepRun, SigintDuringTheSummaryWriteEndsByTheSignal) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kConditions);
    ASSERT_EQ(sweepCommand(folder.path(), "--threads 1 conditions.csv out").status, 1);
    const std::string before = readFile(folder / "out/summary.csv");
    ASSERT_EQ(csvRows(before).size(), 3u);
    // One row more, so that the sweep runs (and takes the signals over) again.
    writeFile(folder / "conditions.csv", kConditions + "w45,45,12,1,0,0,4,200,birch,constant,water\r\n");
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string preload = "SWEEP_TEST_INTERRUPT_IN='" + (folder / "out").string() + "' LD_PRELOAD='" INTERRUPT_SHIM
                                "' ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":verify_asan_link_order=0' ";
    const std::string command = "cd '" + folder.path().string() + "' && " + preload + "exec '" SWEEP_EXE
                                "' --threads 1 conditions.csv out < /dev/null > sweep.out 2> sweep.err";
    const int raw = std::system(command.c_str());
    const std::string err = readFile(folder / "sweep.err");
    // Ended by SIGINT itself: status 130 to the shell that started it.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw << ": " << err;
    EXPECT_NE(err.find("summary.csv: cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("corvane-sweep: interrupted"), std::string::npos) << err;
    EXPECT_EQ(readFile(folder / "out/summary.csv"), before);
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder / "out")) {
        EXPECT_EQ(e.path().filename().string().find(".corvane-result-"), std::string::npos) << e.path();
    }
    // The run itself was complete: the same command only writes the summary.
    const Outcome again = sweepCommand(folder.path(), "--threads 1 conditions.csv out");
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.out.find("3 condition(s) already complete"), std::string::npos) << again.out;
    const auto rows = csvRows(readFile(folder / "out/summary.csv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].at("status"), "ok") << rows[3].at("message");
}

TEST(SweepRun, RqrPresetRunsEachQualityAtItsFirstHvl) {
    ScratchFolder folder;
    // One photon per cm2: about 80 histories a quality, the beam quality
    // comes from the run's own incident spectrum.
    const Outcome o = sweepCommand(folder.path(), "--preset rqr --formula tucker --photons 1 --threads 1 rqr");
    const auto rows = csvRows(readFile(folder / "rqr/summary.csv"));
    ASSERT_EQ(rows.size(), 9u) << o.err;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RqrQuality& q = rqrQualities()[i];
        EXPECT_EQ(rows[i].at("name"), q.name);
        ASSERT_NE(rows[i].at("hvl1_mm_al"), "") << q.name << ": " << rows[i].at("status") << " " << rows[i].at("message");
        EXPECT_NEAR(std::stod(rows[i].at("hvl1_mm_al")), q.hvl1, 0.01) << q.name;
        EXPECT_EQ(std::stod(rows[i].at("kV")), q.kV);
        EXPECT_EQ(readFile(folder / "rqr" / q.name / "B2F.dat"),
                  rows[i].at("kV") + "\r\n12\r\n1\r\n" + rows[i].at("al_mm") + "\r\n0\r\n10\r\n1\r\n2\r\n1\r\n1\r\nresult.csv\r\n");
    }
}

}  // namespace
}  // namespace sweep
