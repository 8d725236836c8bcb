// corvane-sweep with forced detection end to end: a table's forced column
// and --forced, each executor running a forced row's runs (replicas
// included) with Corvane --forced, the summary's source of the dosimetric
// figures, and --until-u judging the uncertainty of the figure chosen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "conditions.h"
#include "record/companion_file.h"
#include "record/tally_layout.h"
#include "sweep_support.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::ScratchFolder;
using testing::csvRows;
using testing::readFile;
using testing::sweepCommand;
using testing::writeFile;

// The same tiny conditions twice, forced by the column and not, and a row
// whose forced field is no word of the column's.
const std::string kTable = std::string(kConditionsHeader) + ",forced\r\n" +
                           "f40,40,12,1,0,0,4,30,birch,constant,water,yes\r\n"
                           "p40,40,12,1,0,0,4,30,birch,constant,water,\r\n"
                           "odd,40,12,1,0,0,4,30,birch,constant,water,maybe\r\n";

bool holdsForced(const fs::path& companion) {
    return corvane::companionHolds(corvane::readCompanionFile(companion), corvane::Estimator::ForcedScatter);
}

std::map<std::string, std::map<std::string, std::string>> summaryByName(const fs::path& outdir) {
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (const auto& row : csvRows(readFile(outdir / "summary.csv"))) rows[row.at("name")] = row;
    return rows;
}

TEST(SweepForced, TheColumnForcesItsRowOnlyAndTheResultFileIsThePlainEngines) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kTable);
    const Outcome o = sweepCommand(folder.path(), "conditions.csv out");
    ASSERT_EQ(o.status, 1) << o.err;  // the odd row is refused
    const fs::path out = folder / "out";
    EXPECT_TRUE(holdsForced(out / "f40/result.json"));
    EXPECT_FALSE(holdsForced(out / "p40/result.json"));
    // Forced detection leaves the result file as the plain engine writes it.
    EXPECT_EQ(readFile(out / "f40/result.csv"), readFile(out / "p40/result.csv"));
    EXPECT_FALSE(fs::exists(out / "odd"));

    auto rows = summaryByName(out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["f40"].at("status"), "ok") << rows["f40"].at("message");
    EXPECT_EQ(rows["f40"].at("dose_source"), "forced detection");
    EXPECT_EQ(rows["p40"].at("dose_source"), "true fluence");
    // The same analog histories: the forced row's chosen figure can only be
    // as uncertain or less, here clearly less.
    EXPECT_LT(std::stod(rows["f40"].at("u_backscatter_water_disc")),
              0.8 * std::stod(rows["p40"].at("u_backscatter_water_disc")));
    EXPECT_EQ(rows["odd"].at("status"), "refused");
    EXPECT_NE(rows["odd"].at("message").find("line 4: forced \"maybe\" is not one of yes, no, true, false, 1, 0"),
              std::string::npos)
        << rows["odd"].at("message");

    // Resumed as it was: nothing runs again.
    const Outcome again = sweepCommand(folder.path(), "conditions.csv out");
    EXPECT_NE(again.out.find("2 condition(s) already complete"), std::string::npos) << again.out;
    // --forced adds it to the plain row, whose run without it is not complete.
    const Outcome forced = sweepCommand(folder.path(), "--forced conditions.csv out");
    EXPECT_EQ(forced.status, 1) << forced.err;
    EXPECT_NE(forced.out.find("1 condition(s) already complete"), std::string::npos) << forced.out;
    EXPECT_TRUE(holdsForced(out / "p40/result.json"));
    EXPECT_EQ(readFile(out / "p40/result.csv"), readFile(out / "f40/result.csv"));
    rows = summaryByName(out);
    EXPECT_EQ(rows["p40"].at("dose_source"), "forced detection");
    EXPECT_EQ(rows["p40"].at("u_backscatter_water_disc"), rows["f40"].at("u_backscatter_water_disc"));
    // Without --forced again, the plan keeps the flag: the forced runs stay.
    const Outcome kept = sweepCommand(folder.path(), "conditions.csv out");
    EXPECT_NE(kept.out.find("2 condition(s) already complete"), std::string::npos) << kept.out;
    EXPECT_NE(kept.err.find("p40: runs with forced detection, as the plan of the earlier sweep"), std::string::npos)
        << kept.err;
    EXPECT_TRUE(holdsForced(out / "p40/result.json"));
}

// GNU parallel runs each replica with --run-row, which finds the flag in the
// plan; the replicas of every row, forced by --forced, merge.
TEST(SweepForced, GnuParallelRunsEveryReplicaForcedAndTheyMerge) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", std::string(kConditionsHeader) +
                                             "\r\nw40,40,12,1,0,0,4,30,birch,constant,water\r\n"
                                             "t50,50,12,1,0,0,4,30,tucker,constant,tissue\r\n");
    const Outcome o = sweepCommand(folder.path(), "--forced --replicas 2 --executor parallel --jobs 2 conditions.csv out");
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* name : {"w40", "t50"}) {
        const fs::path row = folder / "out" / name;
        for (const char* replica : {"replica-0", "replica-1"}) {
            EXPECT_TRUE(holdsForced(row / replica / "result.json")) << name << " " << replica;
        }
        const corvane::CompanionFile merged = corvane::readCompanionFile(row / "result.json");
        EXPECT_TRUE(corvane::companionHolds(merged, corvane::Estimator::ForcedScatter)) << name;
        ASSERT_TRUE(merged.provenance);
        EXPECT_EQ(merged.provenance->replicas, (std::vector<std::int64_t>{0, 1})) << name;
    }
    for (const auto& row : csvRows(readFile(folder / "out/summary.csv"))) {
        EXPECT_EQ(row.at("status"), "ok") << row.at("message");
        EXPECT_EQ(row.at("replicas"), "2");
        EXPECT_EQ(row.at("dose_source"), "forced detection") << row.at("name");
    }
}

// An array task finds its row's flag in the plan of the output folder.
TEST(SweepForced, ASlurmArrayTaskRunsItsForcedRowForced) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kTable);
    ASSERT_EQ(sweepCommand(folder.path(), "--executor slurm conditions.csv out").status, 0);
    EXPECT_EQ(readFile(folder / "out/.sweep/tasks.txt"), "f40\np40\n");
    for (const char* task : {"0", "1"}) {
        const std::string command = "cd / && SLURM_ARRAY_TASK_ID=" + std::string(task) + " bash '" +
                                    (folder / "out/sweep.sbatch").string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << task;
    }
    EXPECT_TRUE(holdsForced(folder / "out/f40/result.json"));
    EXPECT_FALSE(holdsForced(folder / "out/p40/result.json"));
    EXPECT_EQ(sweepCommand(folder.path(), "--collect out").status, 1);  // the odd row
    auto rows = summaryByName(folder / "out");
    EXPECT_EQ(rows["f40"].at("status"), "ok") << rows["f40"].at("message");
    EXPECT_EQ(rows["f40"].at("dose_source"), "forced detection");
}

// --until-u judges the uncertainty of the figure the summary writes, forced
// detection's where it is the smaller: the forced row reaches the target in
// the first round, the same analog histories alone need more.
TEST(SweepForced, UntilUncertaintyJudgesTheForcedFigure) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kTable);
    const Outcome o =
        sweepCommand(folder.path(), "--until-u backscatter_water_disc=10% --max-replicas 6 conditions.csv out");
    ASSERT_EQ(o.status, 1) << o.err;
    auto rows = summaryByName(folder / "out");
    EXPECT_EQ(rows["f40"].at("until_u_reached"), "yes");
    EXPECT_EQ(rows["f40"].at("replicas"), "2");
    EXPECT_EQ(rows["p40"].at("until_u_reached"), "yes");
    EXPECT_GT(std::stoi(rows["p40"].at("replicas")), 2);
    EXPECT_TRUE(holdsForced(folder / "out/f40/replica-1/result.json"));
    EXPECT_FALSE(holdsForced(folder / "out/p40/replica-1/result.json"));
}

}  // namespace
}  // namespace sweep
