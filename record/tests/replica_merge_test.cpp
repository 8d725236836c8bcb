/*
 * Merges replicas of one run and checks the merged companion and result file. Each replica is the
 * small fixture run with its batches rotated and dosimetric sums of its own, written into a folder
 * of its own as small.csv beside small.json. mergeReplicas takes the result paths, in the order
 * given. A successful merge is compared cell by cell with the sum of its inputs, then written with
 * writeMergedReplicas and read back equal. A refusal comes as an EngineError whose message must
 * name the file and the problem.
 */
#include "record/replica_merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "record/engine_error.h"
#include "record_test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = RECORD_FIXTURES;

// Read in binary so that CR LF line ends survive and the comparisons of result text are byte for
// byte.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

using record_test::ScratchFolder;

// Replica r of the engine's small run: its batches turned round by r places
// (so its result file, of the sums over the batches, is the run's own), with
// dosimetric sums of its own, stating replica r.
CompanionFile replicaOf(int r) {
    // Every replica starts from the same fixture, so conditions, histories and data provenance
    // agree, as the merge requires; only batches, dosimetry and provenance differ.
    CompanionFile c = readCompanionFile(kFixtures / "small25.json");
    const auto turn = [r](CompanionBatches<std::int64_t>& batches) {
        // The copy is needed because rotating in place would read entries already overwritten; for
        // r = 2, batch 0 takes the old batch 2 and the last batch takes the old batch 1.
        const CompanionBatches<std::int64_t> before = batches;
        for (std::size_t b = 0; b < batches.size(); ++b) batches[b] = before[(b + static_cast<std::size_t>(r)) % batches.size()];
    };
    turn(c.incidentCounts);
    for (CompanionSphere& s : c.spheres) {
        for (CompanionTally* t : {&s.primary, &s.scatter}) {
            turn(t->counts);
            turn(t->trackUnits);
        }
    }
    CompanionDosimetry d;
    d.grazingCosine = 0.05;
    // Each replica starts its running seed at 1000 r, so no two replicas hold the same dosimetric
    // sums; for r = 2 the first vector holds 2^40 + 6000, 2^40 + 6001, … and the next starts at
    // 2^40 + 6003.
    std::int64_t seed = 1000 * r;
    for (CompanionDosePlace* place : {&d.spheres[0], &d.spheres[1], &d.spheres[2], &d.spheres[3], &d.spheres[4],
                                      &d.spheres[5], &d.disc}) {
        for (CompanionDose* dose : {&place->primary, &place->scatter}) {
            for (std::vector<std::int64_t>* sums : {&dose->fluenceUnits, &dose->energyFluenceUnits, &dose->airKermaUnits,
                                                    &dose->waterKermaUnits, &dose->tissueKermaUnits}) {
                // Starting at 2^40 keeps every sum large, yet three of them add far below 2^63 -
                // 1.
                for (int b = 0; b < kCompanionDoseBatches; ++b) sums->push_back((std::int64_t{1} << 40) + seed++ * 3 + b);
            }
        }
    }
    for (std::size_t b = 0; b < kCompanionBatches; ++b) {
        // The disc spectra differ by replica and by batch; agreeingDoseFluence below reads them.
        d.discPrimary[b].assign(static_cast<std::size_t>(c.binCount), 7 * r + static_cast<std::int64_t>(b));
        d.discScatter[b].assign(static_cast<std::size_t>(c.binCount), 11 * r + static_cast<std::int64_t>(b));
    }
    c.dosimetry = d;
    // Runs after the disc spectra are set, since it spreads them into the disc's fluence; it
    // replaces the fluenceUnits filled above so that they agree with the track units.
    record_test::agreeingDoseFluence(c);
    c.formatVersion = 3;
    c.provenance->replica = r;
    // Distinct times per replica; the three-replica test expects their sums, for r = 2, 0, 5 a
    // wall time of 3.5 + 1.5 + 6.5.
    c.provenance->wallSeconds = 1.5 + r;
    c.provenance->processorSeconds = 3.0 + r;
    // Derived last, so the fluence follows the rotated track units.
    deriveCompanionFluence(c);
    return c;
}

// Writes replica `c` into its own folder of `root` beside the run's result file.
fs::path writeReplica(const fs::path& root, const std::string& folder, const CompanionFile& c) {
    fs::create_directories(root / folder);
    // The result file is always the fixture's own: rotating the batches leaves their sums, and so
    // the counts, unchanged.
    writeFile(root / folder / "small.csv", readFile(kFixtures / "small25.csv"));
    writeCompanionFile(root / folder, "small.json", c);
    // The result path is what mergeReplicas takes; the companion is found beside it as small.json,
    // as the error messages below show.
    return root / folder / "small.csv";
}

TEST(ReplicaMerge, OneReplicaIsItself) {
    const MergedReplicas m = mergeReplicas({kFixtures / "small25.csv"});
    EXPECT_EQ(m.resultText, readFile(kFixtures / "small25.csv"));
    CompanionFile expected = readCompanionFile(kFixtures / "small25.json");
    EXPECT_EQ(m.companion.photonsPerCm2, expected.photonsPerCm2);
    EXPECT_EQ(m.companion.totalPhotons, expected.totalPhotons);
    EXPECT_EQ(m.companion.provenance->replicas, std::vector<std::int64_t>{0});
    // The merge writes its own provenance, listing replica 0; it is copied over so that every
    // other field is compared as equal.
    expected.provenance = m.companion.provenance;
    EXPECT_EQ(m.companion, expected) << "every tally as the replica's own";

    ScratchFolder folder;
    // The merge is written back and read again to show that neither file changes.
    writeMergedReplicas(m, folder.path(), "merged.csv");
    EXPECT_EQ(readFile(folder.path() / "merged.csv"), readFile(kFixtures / "small25.csv"));
    EXPECT_EQ(readCompanionFile(folder.path() / "merged.json"), m.companion);
}

TEST(ReplicaMerge, ThreeReplicasAddCellByCellAndBatchByBatch) {
    ScratchFolder folder;
    std::vector<CompanionFile> inputs;
    std::vector<fs::path> results;
    // Deliberately not in order: the merged provenance keeps the order of the inputs, as checked
    // below.
    for (const int r : {2, 0, 5}) {
        inputs.push_back(replicaOf(r));
        results.push_back(writeReplica(folder.path(), "r" + std::to_string(r), inputs.back()));
    }
    const MergedReplicas m = mergeReplicas(results);
    const CompanionFile& c = m.companion;
    const auto sum = [&](const std::function<std::int64_t(const CompanionFile&)>& cell) {
        std::int64_t total = 0;
        for (const CompanionFile& in : inputs) total += cell(in);
        return total;
    };
    // Counting the cells visited shows that the loops ran over every batch and bin and did not
    // pass for want of cells.
    int checked = 0;
    for (int b = 0; b < kCompanionBatches; ++b) {
        for (int k = 0; k < c.binCount; ++k) {
            EXPECT_EQ(c.incidentCounts[b][k], sum([&](const CompanionFile& in) { return in.incidentCounts[b][k]; }));
            EXPECT_EQ(c.spheres[3].scatter.trackUnits[b][k],
                      sum([&](const CompanionFile& in) { return in.spheres[3].scatter.trackUnits[b][k]; }));
            EXPECT_EQ(c.spheres[0].primary.counts[b][k],
                      sum([&](const CompanionFile& in) { return in.spheres[0].primary.counts[b][k]; }));
            EXPECT_EQ(c.dosimetry->discScatter[b][k],
                      sum([&](const CompanionFile& in) { return in.dosimetry->discScatter[b][k]; }));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 10 * 50);
    for (int b = 0; b < kCompanionDoseBatches; ++b) {
        EXPECT_EQ(c.dosimetry->disc.scatter.waterKermaUnits[b],
                  sum([&](const CompanionFile& in) { return in.dosimetry->disc.scatter.waterKermaUnits[b]; }));
        EXPECT_EQ(c.dosimetry->spheres[4].primary.airKermaUnits[b],
                  sum([&](const CompanionFile& in) { return in.dosimetry->spheres[4].primary.airKermaUnits[b]; }));
    }
    for (int k = 0; k < c.binCount; ++k) {
        // replicaOf leaves the histories of the fixture untouched, so each replica brings the same
        // ones and the merge triples them.
        EXPECT_EQ(c.histories[k], 3 * inputs[0].histories[k]);
    }
    // Three times the photons, each formed from the float the replicas ran with.
    EXPECT_EQ(c.photonsPerCm2, static_cast<double>(3.0f * static_cast<float>(inputs[0].photonsPerCm2)));
    EXPECT_EQ(static_cast<float>(c.totalPhotons),
              static_cast<float>(3.0 * static_cast<double>(static_cast<float>(inputs[0].totalPhotons))));
    // The fluence follows from the summed units over the merged photons.
    EXPECT_EQ(c.spheres[2].primary.fluence[4][30],
              companionFluence(c.spheres[2].primary.trackUnits[4][30], static_cast<float>(c.photonsPerCm2)));
    EXPECT_EQ(c.provenance->replicas, (std::vector<std::int64_t>{2, 0, 5}));
    EXPECT_DOUBLE_EQ(c.provenance->wallSeconds, 3.5 + 1.5 + 6.5);
    EXPECT_DOUBLE_EQ(c.provenance->processorSeconds, 5.0 + 3.0 + 8.0);

    // The result file: the same condition lines, three times every count.
    writeMergedReplicas(m, folder.path(), "merged.csv");
    const ResultFile one = readResultFile(kFixtures / "small25.csv", ResultDialect::Strict);
    const ResultFile three = readResultFile(folder.path() / "merged.csv", ResultDialect::Strict);
    EXPECT_EQ(three.headerLines, one.headerLines);
    ASSERT_EQ(three.binCount, one.binCount);
    // Bins are numbered from 1; every replica's result file is the fixture's, so each count
    // triples.
    for (int k = 1; k <= one.binCount; ++k) {
        EXPECT_EQ(three.incident[k], 3 * one.incident[k]);
        for (int s = 0; s < kResultSpheres; ++s) {
            for (int q = 0; q < 3; ++q) EXPECT_EQ(three.depth[s][q][k], 3 * one.depth[s][q][k]) << k;
        }
    }
    EXPECT_EQ(readCompanionFile(folder.path() / "merged.json"), c);

    // A merge is not merged again: its photon number is not one replica's.
    const fs::path again = writeReplica(folder.path(), "r9", replicaOf(9));
    try {
        mergeReplicas({again, folder.path() / "merged.csv"});
        ADD_FAILURE() << "merged";
    } catch (const EngineError& e) {
        EXPECT_NE(e.message().find("merged.json: is itself a merge of replicas"), std::string::npos) << e.message();
    }
}

// The exact primary, computed by the engine for each replica's photons, adds
// up as the sampled tallies do. Where one replica lacks it (run by an earlier
// engine) or its sum would pass 2^63 - 1, the merge keeps none of it and
// merges the rest as before, as such replicas always merged.
TEST(ReplicaMerge, TheExactPrimaryAddsUpOrIsLeftOutNeverRefused) {
    const auto withExact = [](int r, std::int64_t cell) {
        CompanionFile c = replicaOf(r);
        // Raised to the newest format before companionKeep adds the exact primary; each cell is
        // cell + 10 p + k, so cells can be told apart: at p = 6, k = 7 with cell 1000 it holds
        // 1067, and three replicas sum to 3 * 1067.
        c.formatVersion = kCompanionNewestVersion;
        companionKeep(c, Estimator::ExactPrimary);
        forEachCompanionCell(Estimator::ExactPrimary, c.binCount, [&](int p, int q, int k, int b) {
            companionCell(c, Estimator::ExactPrimary, p, q, k, b) = cell + 10 * p + k;
        });
        return c;
    };
    const struct {
        const char* name;
        std::vector<CompanionFile> replicas;
        bool kept;
    } cases[] = {
        {"every replica holds it", {withExact(0, 1000), withExact(1, 1000), withExact(2, 1000)}, true},
        {"the second lacks it", {withExact(0, 1000), replicaOf(1), withExact(2, 1000)}, false},
        {"the first lacks it", {replicaOf(0), withExact(1, 1000), withExact(2, 1000)}, false},
        {"its sum passes 2^63 - 1", {withExact(0, std::int64_t{1} << 62), withExact(1, std::int64_t{1} << 62)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no replica of an earlier case is picked up.
        ScratchFolder folder;
        std::vector<fs::path> results;
        for (std::size_t i = 0; i < c.replicas.size(); ++i)
            results.push_back(writeReplica(folder.path(), "r" + std::to_string(i), c.replicas[i]));
        const MergedReplicas m = mergeReplicas(results);
        EXPECT_EQ(companionHolds(m.companion, Estimator::ExactPrimary), c.kept);
        if (c.kept) {
            EXPECT_EQ(companionCell(m.companion, Estimator::ExactPrimary, 6, 0, 7, 0), 3 * (1000 + 60 + 7));
        }
        // The sampled tallies merged all the same.
        std::int64_t track = 0;
        for (const CompanionFile& r : c.replicas) track += r.spheres[1].primary.trackUnits[3][20];
        EXPECT_EQ(m.companion.spheres[1].primary.trackUnits[3][20], track);
        writeMergedReplicas(m, folder.path(), "merged.csv");
        EXPECT_EQ(readCompanionFile(folder.path() / "merged.json"), m.companion);
    }
}

TEST(ReplicaMerge, RefusesWhatIsNotOneRunNamingTheFile) {
    ScratchFolder folder;
    // One first replica serves every case; each case's second replica goes into a folder named
    // after the case, so the message naming the file can be found by that name.
    const fs::path first = writeReplica(folder.path(), "first", replicaOf(0));
    const struct {
        const char* what;
        std::function<void(CompanionFile&)> change;
        const char* problem;
    } cases[] = {
        {"twice", [](CompanionFile&) {}, "replica 0 is merged twice"},
        {"conditions", [](CompanionFile& c) { c.conditions.targetAngle = 13; }, "\"conditions\" are not those"},
        {"histories", [](CompanionFile& c) { c.histories[20] += 1; }, "\"histories\" are not the first replica's"},
        {"data", [](CompanionFile& c) { c.provenance->material.sha256 = std::string(64, 'e'); }, "other data files"},
        {"version", [](CompanionFile& c) { c.dosimetry.reset(); }, "\"dosimetry\" is not of the first replica's kind"},
        {"unavailable", [](CompanionFile& c) { c.dosimetry->unavailable = {{"waterKerma", "row 5"}}; },
         "\"dosimetry.unavailable\" is not the first replica's"},
        {"counts", [](CompanionFile& c) { c.spheres[1].scatter.counts[3][10] += 1; },
         "the counts of bin 11 are not those of its companion"},
        {"engine", [](CompanionFile& c) { c.provenance->engineVersion = "0.9"; },
         "was run by engine version \"0.9\", the first replica by"},
        // A forged replica: the first one's files with its replica number edited.
        {"copy",
         [](CompanionFile& c) {
             // The whole companion is replaced by replica 0's, so only the replica number differs
             // and the identical tallies are what give it away.
             c = replicaOf(0);
             c.provenance->replica = 1;
         },
         "holds the same tallies as /"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CompanionFile other = replicaOf(1);
        // Only the "twice" case keeps replica number 0, so that the duplicate check is what
        // refuses it.
        other.provenance->replica = std::string(c.what) == "twice" ? 0 : 1;
        c.change(other);
        const fs::path second = writeReplica(folder.path(), c.what, other);
        try {
            mergeReplicas({first, second});
            ADD_FAILURE() << "merged";
        } catch (const EngineError& e) {
            EXPECT_NE(e.message().find(c.what), std::string::npos) << "names the file: " << e.message();
            EXPECT_NE(e.message().find(c.problem), std::string::npos) << e.message();
            if (std::string(c.what) == "copy") {
                EXPECT_NE(e.message().find("first/small.json: one replica's files copied"), std::string::npos)
                    << "names both files: " << e.message();
            }
        }
    }
    // An empty list of replicas is refused as well.
    EXPECT_THROW(mergeReplicas({}), EngineError);
}

}  // namespace
}  // namespace corvane
