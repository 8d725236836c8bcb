// corvane-sweep --replicas K end to end: each row run as K replicas of the
// random stream, each in its own folder, merged into the row's result; one
// replica is the sweep without the option to the byte.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "conditions.h"
#include "record/companion_file.h"
#include "record/result_file.h"
#include "sweep_support.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::ScratchFolder;
using testing::sweepCommand;
using testing::csvRows;
using testing::readFile;
using testing::writeFile;

// A run of a few thousand histories and one the engine refuses (200 kV).
const std::string kTable = std::string(kConditionsHeader) +
                           "\r\n"
                           "w40,40,12,1,0,0,4,200,birch,constant,water\r\n"
                           "over,200,12,1,0,0,4,200,birch,constant,water\r\n";
const std::string kOneRow = std::string(kConditionsHeader) + "\r\nw40,40,12,1,0,0,4,200,birch,constant,water\r\n";

std::map<std::string, std::string> onlyRow(const fs::path& outdir) {
    const auto rows = csvRows(readFile(outdir / "summary.csv"));
    EXPECT_GE(rows.size(), 1u);
    return rows.empty() ? std::map<std::string, std::string>() : rows[0];
}

// A companion without when, how long and on how many threads it ran.
corvane::CompanionFile timeless(const fs::path& file) {
    corvane::CompanionFile c = corvane::readCompanionFile(file);
    if (c.provenance) {
        c.provenance->startTime = c.provenance->endTime = "";
        c.provenance->wallSeconds = c.provenance->processorSeconds = c.provenance->historiesPerSecond = 0;
        c.provenance->threads = 0;
    }
    return c;
}

TEST(SweepReplicas, OneReplicaIsTheSweepWithoutTheOption) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kTable);
    ASSERT_EQ(sweepCommand(folder.path(), "conditions.csv plain").status, 1);
    const Outcome one = sweepCommand(folder.path(), "--replicas 1 conditions.csv one");
    ASSERT_EQ(one.status, 1) << one.err;
    EXPECT_EQ(readFile(folder / "one/summary.csv"), readFile(folder / "plain/summary.csv"));
    EXPECT_EQ(readFile(folder / "one/w40/result.csv"), readFile(folder / "plain/w40/result.csv"));
    EXPECT_TRUE(timeless(folder / "one/w40/result.json") == timeless(folder / "plain/w40/result.json"));
    EXPECT_FALSE(fs::exists(folder / "one/w40/replica-0"));
    const auto rows = csvRows(readFile(folder / "one/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("replicas"), "1");
    EXPECT_EQ(rows[1].at("status"), "refused");
    // The column follows every earlier one (scripts read those where they
    // were), only those of --until-u after it.
    const std::string text = readFile(folder / "one/summary.csv");
    const std::string header = text.substr(0, text.find("\r\n"));
    const std::string last = ",replicas,until_u,until_u_reached";
    EXPECT_EQ(header.substr(header.size() - last.size()), last);
}

TEST(SweepReplicas, ThreeReplicasMergeIntoTheRowAndResume) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kOneRow);
    const Outcome first = sweepCommand(folder.path(), "--replicas 3 conditions.csv three");
    ASSERT_EQ(first.status, 0) << first.err;
    // Each replica is a task of its own.
    EXPECT_NE(first.err.find("3 / 3 conditions done"), std::string::npos) << first.err;
    ASSERT_EQ(sweepCommand(folder.path(), "conditions.csv one").status, 0);
    const fs::path row = folder / "three/w40";

    const auto summary = onlyRow(folder / "three");
    EXPECT_EQ(summary.at("status"), "ok") << summary.at("message");
    EXPECT_EQ(summary.at("replicas"), "3");
    EXPECT_EQ(summary.at("exit_status"), "0");
    EXPECT_EQ(summary.at("result_file"), "w40/result.csv");

    // Every count of the merge is the sum of the replicas' counts.
    const corvane::ResultFile merged = corvane::readResultFile(row / "result.csv", corvane::ResultDialect::Strict);
    std::vector<corvane::ResultFile> replicas;
    for (int r = 0; r < 3; ++r) {
        const fs::path replica = row / ("replica-" + std::to_string(r));
        replicas.push_back(corvane::readResultFile(replica / "result.csv", corvane::ResultDialect::Strict));
        const corvane::CompanionFile c = corvane::readCompanionFile(replica / "result.json");
        ASSERT_TRUE(c.provenance);
        EXPECT_EQ(c.provenance->replica, r);
        EXPECT_EQ(readFile(replica / "B2F.dat"), readFile(row / "B2F.dat"));
    }
    ASSERT_EQ(merged.binCount, replicas[0].binCount);
    double incident = 0;
    for (int b = 1; b <= merged.binCount; ++b) {
        EXPECT_EQ(merged.incident[b], replicas[0].incident[b] + replicas[1].incident[b] + replicas[2].incident[b]) << b;
        incident += merged.incident[b];
        for (int s = 0; s < corvane::kResultSpheres; ++s) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(merged.depth[s][c][b],
                          replicas[0].depth[s][c][b] + replicas[1].depth[s][c][b] + replicas[2].depth[s][c][b])
                    << b << " " << s << " " << c;
            }
        }
    }
    EXPECT_GT(incident, 0);
    // The replicas are not the same run; replica 0 is the usual one.
    EXPECT_NE(replicas[1].incident, replicas[0].incident);
    EXPECT_EQ(readFile(row / "replica-0/result.csv"), readFile(folder / "one/w40/result.csv"));
    const corvane::CompanionFile companion = corvane::readCompanionFile(row / "result.json");
    ASSERT_TRUE(companion.provenance);
    EXPECT_EQ(companion.provenance->replicas, (std::vector<std::int64_t>{0, 1, 2}));

    // Three times the histories: each batch uncertainty about 1/sqrt(3) of
    // one run's. Each uncertainty is itself uncertain by 7 to 25 %, so the
    // geometric mean of the ratios of the disc's dosimetric figures is asked
    // to lie within a factor 1.35 of 1/sqrt(3).
    const auto single = onlyRow(folder / "one");
    double logSum = 0;
    int figures = 0;
    for (const auto& [column, value] : summary) {
        if (column.rfind("u_", 0) != 0 || column.size() < 5 || column.substr(column.size() - 5) != "_disc") continue;
        if (value.empty() || single.at(column).empty() || std::stod(single.at(column)) <= 0) continue;
        logSum += std::log(std::stod(value) / std::stod(single.at(column)));
        ++figures;
    }
    ASSERT_GE(figures, 5);
    const double ratio = std::exp(logSum / figures);
    EXPECT_GT(ratio, 1 / std::sqrt(3.0) / 1.35) << figures << " figures";
    EXPECT_LT(ratio, 1 / std::sqrt(3.0) * 1.35) << figures << " figures";

    // Resumed: only the replica whose result is gone runs again, and the
    // merge is the same to the byte.
    const std::string mergedText = readFile(row / "result.csv");
    const std::string summaryText = readFile(folder / "three/summary.csv");
    fs::remove(row / "result.csv");
    fs::remove(row / "replica-1/result.csv");
    writeFile(row / "replica-0/corvane.log", readFile(row / "replica-0/corvane.log") + "kept\n");
    const Outcome resumed = sweepCommand(folder.path(), "--replicas 3 conditions.csv three");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("1 / 1 conditions done"), std::string::npos) << resumed.err;
    EXPECT_NE(readFile(row / "replica-0/corvane.log").find("kept\n"), std::string::npos);
    EXPECT_EQ(readFile(row / "result.csv"), mergedText);
    EXPECT_EQ(readFile(folder / "three/summary.csv"), summaryText);
    // Complete: nothing runs.
    const Outcome again = sweepCommand(folder.path(), "--replicas 3 conditions.csv three");
    EXPECT_NE(again.out.find("1 condition(s) already complete, not run again"), std::string::npos) << again.out;

    // Fewer replicas asked for: the complete ones are merged again, none runs.
    const Outcome two = sweepCommand(folder.path(), "--replicas 2 conditions.csv three");
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.err.find("conditions done"), std::string::npos) << two.err;
    EXPECT_EQ(corvane::readCompanionFile(row / "result.json").provenance->replicas, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(onlyRow(folder / "three").at("replicas"), "2");
    // And one: the row runs on its own again, no merge taken for one run.
    ASSERT_EQ(sweepCommand(folder.path(), "conditions.csv three").status, 0);
    EXPECT_EQ(readFile(row / "result.csv"), readFile(folder / "one/w40/result.csv"));
    EXPECT_TRUE(corvane::readCompanionFile(row / "result.json").provenance->replicas.empty());
}

TEST(SweepReplicas, AFailedReplicaFailsItsRowByName) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kOneRow);
    // An engine that fails on replica 1 only.
    writeFile(folder / "engine", "#!/bin/sh\ncase \" $* \" in *\" --replica 1 \"*) echo 'no stream here' >&2; exit 5;; "
                                 "esac\nexec '" CORVANE_EXE "' \"$@\"\n");
    fs::permissions(folder / "engine", fs::perms::owner_all);
    const Outcome failed = sweepCommand(folder.path(), "--replicas 3 --corvane engine conditions.csv out");
    EXPECT_EQ(failed.status, 1) << failed.err;
    auto row = onlyRow(folder / "out");
    EXPECT_EQ(row.at("status"), "failed");
    EXPECT_EQ(row.at("message"), "replica 1: no stream here");
    EXPECT_EQ(row.at("exit_status"), "5");
    EXPECT_EQ(row.at("replicas"), "3");
    EXPECT_FALSE(fs::exists(folder / "out/w40/result.csv"));
    EXPECT_TRUE(fs::exists(folder / "out/w40/replica-2/result.csv"));

    // With the real engine only replica 1 runs, and the row is whole.
    const Outcome mended = sweepCommand(folder.path(), "--replicas 3 conditions.csv out");
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_NE(mended.err.find("1 / 1 conditions done"), std::string::npos) << mended.err;
    row = onlyRow(folder / "out");
    EXPECT_EQ(row.at("status"), "ok") << row.at("message");
}

// The replicas are tasks of GNU parallel and of the SLURM array too; the
// merge is made where the summary is collected.
TEST(SweepReplicas, ParallelAndSlurmRunEachReplicaAsATask) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kTable);
    ASSERT_EQ(sweepCommand(folder.path(), "--replicas 2 --threads 1 conditions.csv local").status, 1);
    const Outcome parallel = sweepCommand(folder.path(), "--executor parallel --jobs 2 --replicas 2 conditions.csv par");
    ASSERT_EQ(parallel.status, 1) << parallel.err;
    EXPECT_EQ(readFile(folder / "par/summary.csv"), readFile(folder / "local/summary.csv"));
    EXPECT_EQ(readFile(folder / "par/w40/result.csv"), readFile(folder / "local/w40/result.csv"));

    const Outcome planned = sweepCommand(folder.path(), "--executor slurm --replicas 2 conditions.csv slurm");
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_EQ(readFile(folder / "slurm/.sweep/tasks.txt"), "w40/replica-0\nw40/replica-1\nover/replica-0\nover/replica-1\n");
    EXPECT_NE(readFile(folder / "slurm/sweep.sbatch").find("#SBATCH --array=0-3\n"), std::string::npos);
    const auto task = [&](int index) {
        const std::string command = "cd / && SLURM_ARRAY_TASK_ID=" + std::to_string(index) + " bash '" +
                                    (folder / "slurm/sweep.sbatch").string() + "' > /dev/null 2>&1";
        return std::system(command.c_str());
    };
    EXPECT_EQ(task(1), 0);
    ASSERT_EQ(sweepCommand(folder.path(), "--collect slurm").status, 1);
    auto row = onlyRow(folder / "slurm");
    EXPECT_EQ(row.at("status"), "pending");
    EXPECT_EQ(row.at("message"), "replica 0: the run has not ended");
    EXPECT_EQ(task(0), 0);
    ASSERT_EQ(sweepCommand(folder.path(), "--collect slurm").status, 1);
    row = onlyRow(folder / "slurm");
    EXPECT_EQ(row.at("status"), "ok") << row.at("message");
    EXPECT_EQ(readFile(folder / "slurm/w40/result.csv"), readFile(folder / "local/w40/result.csv"));
}

}  // namespace
}  // namespace sweep
