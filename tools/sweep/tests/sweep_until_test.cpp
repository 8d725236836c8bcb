// corvane-sweep --until-u FIGURE=VALUE: each row runs in rounds of replicas
// of the random stream until the merge gives the figure a standard
// uncertainty at or below the target, or the most replicas allowed. The
// rounds depend on the merged results alone: the same sweep, fresh or
// resumed, takes the same rounds to the same bits.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "conditions.h"
#include "record/companion_file.h"
#include "rows.h"
#include "sweep_support.h"
#include "until.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::ScratchFolder;
using testing::sweepCommand;
using testing::csvRows;
using testing::readFile;
using testing::writeFile;

// A run of a few thousand histories (about 0.2 s): its backscatter factor
// B_w = 1.13 has u of about 0.04 with two replicas; nothing reaches 20 cm,
// and the 10 cm sphere's factor has a value but no uncertainty.
const std::string kOneRow = std::string(kConditionsHeader) + "\r\nw40,40,12,1,0,0,4,200,birch,constant,water\r\n";

std::map<std::string, std::string> onlyRow(const fs::path& outdir) {
    const auto rows = csvRows(readFile(outdir / "summary.csv"));
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::map<std::string, std::string>() : rows[0];
}

double number(const std::map<std::string, std::string>& row, const std::string& column) {
    const std::string& text = row.at(column);
    return text.empty() ? NAN : std::stod(text);
}

// Absolute and relative targets that two replicas do not reach but a few do.
struct Target {
    const char* argument;
    double absolute;  // 0: relative
    double percent;
};
const Target kTargets[] = {{"backscatter_water_disc=0.03", 0.03, 0}, {"backscatter_water_disc=3%", 0, 3}};

TEST(SweepUntil, RoundsReachTheTargetAndAFreshOrResumedSweepTakesTheSameOnes) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.argument);
        ScratchFolder folder;
        writeFile(folder / "conditions.csv", kOneRow);
        const std::string until = std::string("--until-u ") + t.argument + " conditions.csv ";

        const Outcome first = sweepCommand(folder.path(), until + "first");
        ASSERT_EQ(first.status, 0) << first.err;
        const auto row = onlyRow(folder / "first");
        EXPECT_EQ(row.at("status"), "ok") << row.at("message");
        EXPECT_EQ(row.at("message"), "");
        EXPECT_EQ(row.at("until_u"), t.argument);
        EXPECT_EQ(row.at("until_u_reached"), "yes");
        const int replicas = std::stoi(row.at("replicas"));
        EXPECT_GT(replicas, 2);
        const double value = number(row, "backscatter_water_disc");
        const double u = number(row, "u_backscatter_water_disc");
        EXPECT_LE(u, t.absolute > 0 ? t.absolute : t.percent / 100 * value);
        // The merge in the row's folder is that of all the replicas run.
        const corvane::CompanionFile merged = corvane::readCompanionFile(folder / "first/w40/result.json");
        ASSERT_TRUE(merged.provenance);
        EXPECT_EQ(merged.provenance->replicas.size(), static_cast<std::size_t>(replicas));
        EXPECT_FALSE(fs::exists(folder / "first/w40" / replicaFolderName(replicas)));

        // Fresh, in another folder: the same rounds, the same bits.
        const Outcome again = sweepCommand(folder.path(), until + "again");
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(onlyRow(folder / "again").at("replicas"), row.at("replicas"));
        EXPECT_EQ(readFile(folder / "again/w40/result.csv"), readFile(folder / "first/w40/result.csv"));

        // The first round already run (a fixed --replicas 2): it is not run
        // again, and the second round is the one the rule gives from the u
        // the summary of those two replicas states.
        const Outcome two = sweepCommand(folder.path(), "--replicas 2 conditions.csv resumed");
        ASSERT_EQ(two.status, 0) << two.err;
        const auto twoRow = onlyRow(folder / "resumed");
        const double u2 = number(twoRow, "u_backscatter_water_disc");
        const double target2 = t.absolute > 0 ? t.absolute : t.percent / 100 * number(twoRow, "backscatter_water_disc");
        ASSERT_GT(u2, target2);
        const int second = std::max(3, static_cast<int>(std::ceil(2 * (u2 / target2) * (u2 / target2))));
        const fs::path log = folder / "resumed/w40/replica-0/corvane.log";
        writeFile(log, readFile(log) + "kept\n");
        const Outcome resumed = sweepCommand(folder.path(), until + "resumed");
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(readFile(log).find("kept\n"), std::string::npos);
        const std::size_t after2 = resumed.err.find("after 2 replicas, above the target");
        ASSERT_NE(after2, std::string::npos) << resumed.err;
        const std::string line = resumed.err.substr(after2, resumed.err.find('\n', after2) - after2);
        EXPECT_EQ(line.substr(line.find("; ")), "; the next round runs to " + std::to_string(second) + " replicas")
            << resumed.err;
        EXPECT_EQ(readFile(folder / "resumed/summary.csv"), readFile(folder / "first/summary.csv"));
        EXPECT_EQ(readFile(folder / "resumed/w40/result.csv"), readFile(folder / "first/w40/result.csv"));

        // Cut short in its last round (a replica lost): that replica alone
        // runs, and the end is the same to the byte.
        const fs::path lost = folder / "resumed/w40" / replicaFolderName(replicas - 1) / "result.csv";
        ASSERT_TRUE(fs::remove(lost));
        fs::remove(folder / "resumed/w40/result.csv");
        const Outcome mended = sweepCommand(folder.path(), until + "resumed");
        ASSERT_EQ(mended.status, 0) << mended.err;
        EXPECT_NE(mended.err.find("1 / 1 conditions done"), std::string::npos) << mended.err;
        EXPECT_EQ(readFile(folder / "resumed/summary.csv"), readFile(folder / "first/summary.csv"));
        EXPECT_EQ(readFile(folder / "resumed/w40/result.csv"), readFile(folder / "first/w40/result.csv"));
    }
}

// The cap stops the rounds: the row is ok with its figures, the target not
// reached; GNU parallel runs the rounds to the same summary.
TEST(SweepUntil, TheMostReplicasAllowedStopARowOkWithTheTargetNotReached) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kOneRow);
    const std::string until = "--until-u backscatter_water_disc=0.000001 --max-replicas 3 conditions.csv ";
    const Outcome local = sweepCommand(folder.path(), until + "local");
    ASSERT_EQ(local.status, 0) << local.err;
    const auto row = onlyRow(folder / "local");
    EXPECT_EQ(row.at("status"), "ok");
    EXPECT_EQ(row.at("replicas"), "3");
    EXPECT_EQ(row.at("until_u_reached"), "no");
    EXPECT_FALSE(row.at("backscatter_water_disc").empty());
    char u[32];
    std::snprintf(u, sizeof u, "%.3g", number(row, "u_backscatter_water_disc"));
    EXPECT_EQ(row.at("message"), "--until-u: the target 0.000001 for backscatter_water_disc was not reached at 3 "
                                 "replicas, the most allowed: u = " + std::string(u));

    const Outcome parallel = sweepCommand(folder.path(), "--executor parallel --jobs 2 " + until + "parallel");
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(readFile(folder / "parallel/summary.csv"), readFile(folder / "local/summary.csv"));
    EXPECT_EQ(readFile(folder / "parallel/w40/result.csv"), readFile(folder / "local/w40/result.csv"));
}

// A figure the merge cannot form stops its row after the first round.
TEST(SweepUntil, AFigureThatCannotBeFormedFailsTheRowWithoutAnotherRound) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kOneRow);
    const struct {
        const char* figure;
        const char* why;
    } cases[] = {{"factor_20cm", "no value"}, {"factor_10cm", "a value but no uncertainty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.figure);
        const Outcome o = sweepCommand(folder.path(), std::string("--until-u ") + c.figure + "=1% conditions.csv " + c.figure);
        EXPECT_EQ(o.status, 1) << o.err;
        const auto row = onlyRow(folder / c.figure);
        EXPECT_EQ(row.at("status"), "failed");
        EXPECT_EQ(row.at("replicas"), "2");
        EXPECT_EQ(row.at("until_u_reached"), "no");
        EXPECT_EQ(row.at("message"), std::string("--until-u: the merge of 2 replicas gives ") + c.figure + " " + c.why +
                                         "; it cannot be formed, and no further round runs");
        EXPECT_FALSE(fs::exists(folder / c.figure / "w40" / replicaFolderName(2)));
    }
}

TEST(SweepUntil, BadValuesAreRefusedBeforeAnythingRuns) {
    ScratchFolder folder;
    writeFile(folder / "conditions.csv", kOneRow);
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--until-u backscatter_water_disc", "--until-u \"backscatter_water_disc\": no '=' between the figure"},
        {"--until-u bsf_water_disc=0.3%",
         "--until-u \"bsf_water_disc=0.3%\": \"bsf_water_disc\" is no figure of summary.csv with an uncertainty "
         "column; the figures are hvl1_mm_al, hvl2_mm_al, mean_energy_keV, factor_incident,"},
        {"--until-u u_factor_0cm=1", "\"u_factor_0cm\" is no figure of summary.csv"},
        {"--until-u kV=1", "\"kV\" is no figure of summary.csv"},
        {"--until-u =1", "\"\" is no figure of summary.csv"},
        {"--until-u factor_0cm=%", "--until-u \"factor_0cm=%\": the target \"%\" has no number before its '%'"},
        {"--until-u factor_0cm=", "the target \"\" is not a positive finite number"},
        {"--until-u factor_0cm=0", "the target \"0\" is not a positive finite number"},
        {"--until-u factor_0cm=-1%", "the target \"-1%\" is not a positive finite number"},
        {"--until-u factor_0cm=inf", "the target \"inf\" is not a positive finite number"},
        {"--until-u factor_0cm=1e999", "the target \"1e999\" is not a positive finite number"},
        {"--until-u factor_0cm=0x10", "the target \"0x10\" is not a positive finite number"},
        {"--until-u 'factor_0cm=1 %'", "the target \"1 %\" is not a positive finite number"},
        {"--until-u factor_0cm=1 --until-u factor_0cm=2", "--until-u is given twice"},
        {"--max-replicas 3", "--max-replicas applies to --until-u only"},
        {"--until-u factor_0cm=1 --max-replicas 3 --max-replicas 4", "--max-replicas is given twice"},
        {"--until-u factor_0cm=1 --max-replicas 0", "--max-replicas \"0\" is not a whole number from 1 to 300"},
        {"--until-u factor_0cm=1 --max-replicas 301", "--max-replicas \"301\" is not a whole number from 1 to 300"},
        {"--until-u factor_0cm=1 --replicas 4 --max-replicas 3",
         "--replicas 4 (the first round) is more than --max-replicas 3"},
        {"--until-u factor_0cm=1 --executor slurm",
         "--until-u cannot run with --executor slurm: each round's replicas are chosen from the merge of the round "
         "before, and a SLURM job array is written whole before any task runs; use --executor parallel, or a fixed "
         "--replicas K"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = sweepCommand(folder.path(), std::string(c.arguments) + " conditions.csv out");
        EXPECT_EQ(o.status, 64);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
    // Nor where the plan already holds the replicas.
    for (const char* arguments : {"--collect --until-u factor_0cm=1 out", "--run-row out/w40 --max-replicas 2"}) {
        SCOPED_TRACE(arguments);
        const Outcome o = sweepCommand(folder.path(), arguments);
        EXPECT_EQ(o.status, 64);
        EXPECT_NE(o.err.find("does not apply to --"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// The rule of the rounds: u falls as 1/sqrt(replicas), at least one more
// replica a round, never beyond the cap.
TEST(SweepUntil, NextRoundReplicas) {
    const struct {
        int replicas;
        double u, target;
        int cap, next;
    } cases[] = {
        {2, 0.06, 0.03, 300, 8},         // (u / target)^2 = 4: four times the replicas
        {2, 0.0415, 0.03, 300, 4},       // 3.83 rounded up
        {2, 0.0301, 0.03, 300, 3},       // just above the target: one more
        {10, 0.030000001, 0.03, 300, 11},
        {4, 0.06, 0.03, 10, 10},         // the cap
        {2, 1e300, 1e-300, 300, 300},    // beyond any int: the cap
        {299, 0.05, 0.03, 300, 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextRoundReplicas(c.replicas, c.u, c.target, c.cap), c.next)
            << c.replicas << " " << c.u << " " << c.target << " " << c.cap;
    }
}

TEST(SweepUntil, TargetsAbsoluteRelativeAndInEarlierSpellings) {
    const struct {
        const char* text;
        const char* figure;
        double value;
        bool relative;
        double forFigure2;  // the target for a figure of value -2
    } cases[] = {
        {"backscatter_water_disc=0.002", "backscatter_water_disc", 0.002, false, 0.002},
        {"factor_0cm=0.3%", "factor_0cm", 0.3, true, 0.006},
        {"factor_0cm=+2.5e-1%", "factor_0cm", 0.25, true, 0.005},
        {"mean_energy_kev=1%", "mean_energy_keV", 1, true, 0.02},
        {"air_kerma_kev_per_g_0cm=3", "air_kerma_keV_per_g_0cm", 3, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UncertaintyTarget t = readUncertaintyTarget(c.text);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.figure, c.figure);
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.relative, c.relative);
        EXPECT_DOUBLE_EQ(t.absolute(-2), c.forFigure2);
    }
}

}  // namespace
}  // namespace sweep
