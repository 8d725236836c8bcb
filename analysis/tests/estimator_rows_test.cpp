// Every estimator of the tally layout, walked row by row through the
// companion's writer and reader, the merge of replicas and the analysis: a
// row that any of them drops fails here.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "analysis_test_support.h"
#include "analysis/dosimetry.h"
#include "analysis/figure_table.h"
#include "record/companion_file.h"
#include "record/replica_merge.h"
#include "record/result_file.h"
#include "record/sha256.h"

namespace {

using namespace corvane;

// A companion of version 4 holding every row, each cell its own non-zero
// number, the redundant sums over energy (companion_sums.h) kept.
CompanionFile everyRow(std::int64_t seed) {
    // The result file name set here matches the rows.csv each replica below writes beside its
    // companion.
    CompanionFile c;
    c.formatVersion = kCompanionNewestVersion;
    c.conditions = {80, 12, 1, 0.5, 0.1, 10, 2, 1, 2, 1, "rows.csv"};
    c.binCount = 3;
    c.photonsPerCm2 = 2;
    c.totalPhotons = 100;
    c.incidentSpectrum = {0.2, 0.3, 0.5};
    // The histories 20 + 30 + 50 add to the 100 of totalPhotons, and the incident spectrum 0.2 +
    // 0.3 + 0.5 adds to 1.
    c.histories = {20, 30, 50};
    c.provenance = CompanionProvenance{"1.0", {"B2F.dat", sha256Hex("b")}, {"Att_Coeff2023.dat", sha256Hex("c")},
                                       {"water.dat", sha256Hex("w")}, "", "", 1, 1, 1, 1, 0, {}};
    for (std::size_t j = 0; j < c.spheres.size(); ++j) c.spheres[j].depthCm = kCompanionDepthsCm[j];
    for (const EstimatorShape& shape : kEstimators) {
        // Each row is kept before its cells are written. Each cell is 1 + (...) % 97, so it lies
        // in 1..97 and is never zero. For seed 0 and row 0, the cell p = q = k = 0, b = 0 is 1 and
        // b = 1 is 14. Seed 40 shifts every cell, so the second replica differs from the first.
        companionKeep(c, shape.estimator);
        const auto row = static_cast<std::int64_t>(shape.estimator);
        forEachCompanionCell(shape.estimator, c.binCount, [&](int p, int q, int k, int b) {
            companionCell(c, shape.estimator, p, q, k, b) = 1 + (seed + row * 7 + p * 5 + q * 3 + k * 11 + b * 13) % 97;
        });
    }
    c.dosimetry->grazingCosine = 0.05;
    for (const EstimatorShape& shape : kEstimators) {
        const BinnedSum& sum = shape.binnedSum;
        // A total of Estimator::Count marks a shape with no summed row; that shape is skipped.
        if (sum.total == Estimator::Count) continue;
        for (int p = 0; p < shape.places; ++p)
            for (int q = 0; q < shape.components; ++q)
                for (int b = 0; b < shape.batches; ++b) {
                    std::int64_t bins = 0;
                    // Bins run from 1 to binCount. Index 0 of the summed row holds the sum itself,
                    // written below at k = 0.
                    for (int k = 1; k <= c.binCount; ++k) bins += companionCell(c, shape.estimator, p, q, k, b);
                    // Each batch b of the binned row maps to kDoseBatchesPerBatch batches of the
                    // summed row. The first batch gets bins - 9 and each other batch gets 1, so
                    // the group adds to bins - 9 + (kDoseBatchesPerBatch - 1).
                    const int first = b * kDoseBatchesPerBatch;
                    for (int j = first; j < first + kDoseBatchesPerBatch; ++j) {
                        companionCell(c, sum.total, sum.firstPlace + p, q, 0, j) = j == first ? bins - 9 : 1;
                    }
                }
    }
    // This is called after every cell is set, so whatever it derives sees the final values.
    deriveCompanionFluence(c);
    return c;
}

// Returns an empty vector for a row the companion does not hold. The cell order follows
// forEachCompanionCell, so two companions with the same binCount compare cell by cell.
std::vector<std::int64_t> cellsOf(const CompanionFile& c, Estimator e) {
    std::vector<std::int64_t> cells;
    if (!companionHolds(c, e)) return cells;
    forEachCompanionCell(e, c.binCount, [&](int p, int q, int k, int b) { cells.push_back(companionCell(c, e, p, q, k, b)); });
    return cells;
}

TEST(EstimatorRows, EveryRowIsWrittenReadAndMerged) {
    // Seeds 0 and 40 give two replicas with the same layout and different cells.
    const CompanionFile a = everyRow(0), b = everyRow(40);
    // Writing the file and reading it back must keep every row, and then the whole object.
    const CompanionFile back = parseCompanionFile(formatCompanionFile(a), "rows.json");
    for (const EstimatorShape& shape : kEstimators) {
        SCOPED_TRACE(shape.key);
        ASSERT_TRUE(companionHolds(back, shape.estimator));
        EXPECT_EQ(cellsOf(back, shape.estimator), cellsOf(a, shape.estimator));
    }
    EXPECT_EQ(back, a);

    // Two replicas merged: each row's cells add.
    analysis_test::ScratchFolder folder;
    std::vector<std::filesystem::path> results;
    // Each replica gets its own folder and its own replica index (0 and 1) in its provenance;
    // everything else comes from a or b.
    for (const auto& [name, c, replica] : {std::tuple{"r0", &a, 0}, std::tuple{"r1", &b, 1}}) {
        CompanionFile replicaFile = *c;
        replicaFile.provenance->replica = replica;
        std::filesystem::create_directory(folder.path() / name);
        // The result file's counts are the companion cells summed over the batches. Column 2 of
        // each sphere gets both q = 0 and q = 1, so it is their sum, which the result reader
        // checks.
        ResultCounts counts;
        counts.binCount = c->binCount;
        for (int k = 1; k <= c->binCount; ++k) {
            for (int batch = 0; batch < kTallyBatches; ++batch) {
                counts.incident[k] += companionCell(*c, Estimator::Incident, 0, 0, k, batch);
                for (int s = 0; s < kTallySpheres; ++s)
                    for (int q = 0; q < 2; ++q) {
                        counts.depth[s][q][k] += companionCell(*c, Estimator::Counts, s, q, k, batch);
                        counts.depth[s][2][k] += companionCell(*c, Estimator::Counts, s, q, k, batch);
                    }
            }
        }
        Conditions conditions;
        conditions.resultFileName = "rows.csv";
        analysis_test::writeFile(folder.path() / name / "rows.csv", formatResultFile(conditions, counts));
        analysis_test::writeFile(folder.path() / name / "rows.json", formatCompanionFile(replicaFile));
        results.push_back(folder.path() / name / "rows.csv");
    }
    // Only the result paths are given; each replica's companion is the rows.json beside its
    // rows.csv.
    const MergedReplicas merged = mergeReplicas(results);
    for (const EstimatorShape& shape : kEstimators) {
        SCOPED_TRACE(shape.key);
        std::vector<std::int64_t> sum = cellsOf(a, shape.estimator);
        const std::vector<std::int64_t> other = cellsOf(b, shape.estimator);
        // The expected merge is the element-wise sum. Both replicas share every shape and
        // binCount, so the vectors have equal sizes.
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += other[i];
        EXPECT_EQ(cellsOf(merged.companion, shape.estimator), sum);
    }
}

// The analysis' output: every figure table, every true-fluence spectrum, the
// forced-detection spectra and the exact primary.
std::string analysisText(const CompanionFile& c, const analysis::ResultFile& result) {
    const analysis::ResultAnalysis a =
        analysis::analyseResult(result, analysis::companionOf(c, "rows.json"), analysis_test::handTable());
    // The true spectra add only their uncertainties, through std::to_string with six decimals.
    // Every other number goes through fileNumber.
    std::string text = analysis::figureTableCsv(a) + analysis::doseTableCsv(a);
    for (const auto& s : a.trueSpectra)
        for (const auto* band : {&s.primary, &s.scatter, &s.total})
            for (std::size_t k = 0; k < band->value.size(); ++k) text += std::to_string(band->uncertainty[k]) + ";";
    // The forced-detection spectra and the exact primary are optional. They add text only when the
    // analysis formed them.
    if (a.forcedSpectra) {
        for (const auto& s : *a.forcedSpectra)
            for (const auto* band : {&s.scatter, &s.total})
                for (std::size_t k = 0; k < band->value.size(); ++k)
                    text += analysis::fileNumber(band->value[k]) + "," + analysis::fileNumber(band->uncertainty[k]) + ";";
    }
    if (a.exactPrimary) {
        for (const auto& place : a.exactPrimary->fluence)
            for (const double v : place) text += analysis::fileNumber(v) + ";";
        for (const auto& analog : a.exactPrimary->analog) text += analysis::fileNumber(analog.uncertainty) + ";";
    }
    return text;
}

TEST(EstimatorRows, EveryRowReachesTheAnalysis) {
    const CompanionFile c = everyRow(0);
    analysis::ResultFile result;
    result.path = "rows.csv";
    result.binCount = c.binCount;
    for (int k = 1; k <= c.binCount; ++k) {
        for (int batch = 0; batch < kTallyBatches; ++batch) {
            // The result is built from the companion's cells just as the merge test builds it, but
            // as doubles.
            result.incident[k] += static_cast<double>(companionCell(c, Estimator::Incident, 0, 0, k, batch));
            for (int s = 0; s < kTallySpheres; ++s)
                for (int q = 0; q < 2; ++q) {
                    const auto n = static_cast<double>(companionCell(c, Estimator::Counts, s, q, k, batch));
                    result.depth[s][q][k] += n;
                    result.depth[s][2][k] += n;
                }
        }
    }
    // This is the text of the unchanged companion; each moved row must alter it.
    const std::string base = analysisText(c, result);
    for (const EstimatorShape& shape : kEstimators) {
        SCOPED_TRACE(shape.key);
        // Units moved from batch 0 to batch 1 of every cell: the sums stay,
        // the batch uncertainties of whatever the row feeds move. A row of
        // one batch (computed, not sampled) has none to move between: its
        // cells grow, and so what it feeds.
        CompanionFile moved = c;
        forEachCompanionCell(shape.estimator, c.binCount, [&](int p, int q, int k, int b) {
            if (b != 0) return;
            // Example: a cell of 14 gives half = 8, so batch 0 becomes 6 and batch 1 gains 8, and
            // the sum stays 22. In a one-batch row the same cell becomes 22. Cells from everyRow
            // are at least 1, so batch 0 does not drop below 0: 1 → 0, 2 → 0, 3 → 1.
            const std::int64_t half = companionCell(moved, shape.estimator, p, q, k, 0) / 2 + 1;
            if (shape.batches == 1) {
                companionCell(moved, shape.estimator, p, q, k, 0) += half;
                return;
            }
            companionCell(moved, shape.estimator, p, q, k, 0) -= half;
            companionCell(moved, shape.estimator, p, q, k, 1) += half;
        });
        // The cells changed, so whatever is derived from them is formed again.
        deriveCompanionFluence(moved);
        // Any row whose change leaves the analysis text the same fails here, by its key.
        EXPECT_NE(analysisText(moved, result), base) << "the analysis does not read \"" << shape.key << "\"";
    }
}

}  // namespace

// A companion of version 3, as the engine wrote it before the layout gained
// the disc's energy-fluence spectrum (25 kV, 4 cm field, 3000 per cm2), read
// and written as version 4, reads back with every tally it held and gives
// every figure of the analysis to the bit; the figure it cannot form (the
// backscattered beam's mean energy) stays not formed in both.
TEST(EstimatorRows, AVersion3FileWrittenAsVersion4KeepsEveryFigure) {
    const std::filesystem::path result = analysis_test::kFixtures / "v3run.csv";
    const analysis::Companion v3 = analysis::readCompanion(analysis_test::kFixtures / "v3run.json");
    // The fixture must really be version 3, or the test would only compare version 4 with itself.
    ASSERT_EQ(v3.formatVersion, 3);
    // Only the version number changes before writing.
    CompanionFile asV4 = v3;
    asV4.formatVersion = kCompanionNewestVersion;
    const std::string text = formatCompanionFile(asV4);
    ASSERT_NE(text.find("\"format\":\"corvane-spectra/4\""), std::string::npos);
    analysis::Companion v4{parseCompanionFile(text, "v3run.json"), v3.path};
    EXPECT_EQ(v4.formatVersion, kCompanionNewestVersion);
    for (const EstimatorShape& shape : kEstimators) {
        SCOPED_TRACE(shape.key);
        // The held rows must match, including each row version 3 lacks, which must stay absent.
        ASSERT_EQ(companionHolds(v4, shape.estimator), companionHolds(v3, shape.estimator));
        if (!companionHolds(v3, shape.estimator)) continue;
        forEachCompanionCell(shape.estimator, v3.binCount, [&](int p, int q, int k, int b) {
            ASSERT_EQ(companionCell(v4, shape.estimator, p, q, k, b), companionCell(v3, shape.estimator, p, q, k, b));
        });
    }
    const analysis::CoefficientColumns table = analysis::readCoefficientTable(analysis_test::kShippedTable);
    // The same result file and coefficient table are used with each companion, so any difference
    // comes from the companion alone.
    const analysis::ResultAnalysis before = analysis::analyseResult(analysis::readResultFile(result), v3, table);
    const analysis::ResultAnalysis after = analysis::analyseResult(analysis::readResultFile(result), v4, table);
    EXPECT_EQ(analysis::figureTableCsv(after), analysis::figureTableCsv(before));
    EXPECT_EQ(analysis::doseTableCsv(after), analysis::doseTableCsv(before));
    ASSERT_TRUE(before.dosimetry.has_value());
    // NaN marks the figure that cannot be formed: the backscatter mean energy. The backscatter
    // water figure is formed.
    EXPECT_TRUE(std::isnan(before.dosimetry->disc().backscatterMeanEnergyKeV.value));
    EXPECT_FALSE(std::isnan(before.dosimetry->disc().backscatterWater.value));
}
