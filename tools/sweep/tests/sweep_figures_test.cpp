// The summary's figure cells are the figure table's cells for the same run:
// the same figures in the same number format.

#include <gtest/gtest.h>

#include "analysis/dosimetry.h"
#include "analysis/figure_table.h"
#include "record/companion_file.h"
#include "record/sha256.h"
#include "figures.h"
#include "rows.h"
#include "summary.h"
#include "sweep_support.h"

namespace sweep {
namespace {

using testing::ScratchFolder;
using testing::csvRows;

// What the sweep's summary and the viewer's analysis each make of the result
// tiny.csv in `folder`, beside its coefficient table: the summary's rows
// (one, for the row "tiny" that ended well) and the analysis.
struct BothReadings {
    std::vector<std::map<std::string, std::string>> summary;
    analysis::ResultAnalysis analysis;
};
BothReadings readBothWays(const std::filesystem::path& folder) {
    const std::filesystem::path result = folder / "tiny.csv";
    SummaryRow row;
    row.name = "tiny";
    row.status = RowStatus::Ok;
    row.figures = figuresOfRun(result);
    return {csvRows(summaryText({row})),
            analysis::analyseResult(result, analysis::readCoefficientTable(folder / kDataFiles[0]))};
}

TEST(SummaryFigures, CellsAreTheFigureTablesForTheSameRun) {
    for (const bool withCompanion : {true, false}) {
        ScratchFolder folder;
        const std::filesystem::path fixtures = ANALYSIS_FIXTURES;
        std::filesystem::copy_file(fixtures / "tiny.csv", folder.path() / "tiny.csv");
        if (withCompanion) std::filesystem::copy_file(fixtures / "tiny.json", folder.path() / "tiny.json");
        std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat",
                                   folder.path() / kDataFiles[0]);
        const auto [summary, a] = readBothWays(folder.path());
        ASSERT_EQ(summary.size(), 1u);
        const auto table = csvRows(analysis::figureTableCsv(a));
        ASSERT_EQ(table.size(), withCompanion ? 14u : 7u);
        const char* const depths[] = {"incident", "0cm", "2cm", "5cm", "10cm", "15cm", "20cm"};
        for (int s = 0; s <= analysis::kDepthCount; ++s) {
            const auto& counted = table[static_cast<std::size_t>(s)];
            ASSERT_EQ(counted.at("estimator"), "counts");
            EXPECT_EQ(summary[0].at(std::string("factor_") + depths[s]), counted.at("ratio_of_sums")) << depths[s];
            EXPECT_EQ(summary[0].at(std::string("u_factor_") + depths[s]), counted.at("u_ratio_of_sums")) << depths[s];
        }
        EXPECT_NE(summary[0].at("factor_5cm"), "");
        EXPECT_EQ(summary[0].at("hvl1_mm_al"), table[0].at("hvl1_mm_al"));
        EXPECT_EQ(summary[0].at("hvl2_mm_al"), table[0].at("hvl2_mm_al"));
        // The surface ratio is the true fluence's (P+S)/P at 0 cm; none without a companion.
        EXPECT_EQ(summary[0].at("surface_ratio"), withCompanion ? table[8].at("total_to_primary_kerma") : "");
        // The beam quality of the tube spectrum with a companion, of the
        // counted incident photons without; a version 1 companion has no
        // dosimetric sums.
        EXPECT_EQ(summary[0].at("hvl_source"), withCompanion ? "tube spectrum" : "counting rule");
        EXPECT_EQ(summary[0].at("homogeneity"), table[0].at("homogeneity"));
        EXPECT_EQ(summary[0].at("dose_source"), "");
        EXPECT_EQ(summary[0].at("backscatter_water_disc"), "");
    }
}

// With a version 3 companion every dosimetric cell is the analysis' dosimetric
// table's for the same run.
TEST(SummaryFigures, DosimetricCellsAreTheDoseTablesForTheSameRun) {
    ScratchFolder folder;
    const std::filesystem::path fixtures = ANALYSIS_FIXTURES;
    std::filesystem::copy_file(fixtures / "tiny.csv", folder.path() / "tiny.csv");
    std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat", folder.path() / kDataFiles[0]);
    corvane::CompanionFile c = corvane::readCompanionFile(fixtures / "tiny.json");
    for (auto& sphere : c.spheres) {
        for (corvane::CompanionTally* t : {&sphere.primary, &sphere.scatter}) {
            for (std::size_t b = 0; b < t->fluence.size(); ++b) t->trackUnits[b].assign(t->fluence[b].size(), 1000);
        }
    }
    c.provenance.emplace();
    for (corvane::CompanionSource* file : {&c.provenance->runParameters, &c.provenance->coefficients, &c.provenance->material}) {
        file->sha256 = corvane::sha256Hex("");
    }
    corvane::CompanionDosimetry d;
    for (corvane::CompanionDosePlace* place : {&d.disc, &d.spheres[0], &d.spheres[1], &d.spheres[2], &d.spheres[3],
                                               &d.spheres[4], &d.spheres[5]}) {
        std::int64_t n = 1000;
        for (corvane::CompanionDose* dose : {&place->primary, &place->scatter}) {
            for (auto* sums : {&dose->fluenceUnits, &dose->energyFluenceUnits, &dose->airKermaUnits,
                               &dose->waterKermaUnits, &dose->tissueKermaUnits}) {
                sums->clear();
                for (int j = 0; j < corvane::kCompanionDoseBatches; ++j) sums->push_back(n + j % 7);
                n += 100;
            }
        }
    }
    // The track units of a batch, and the disc's spectrum, sum over the bins
    // to the dosimetric fluence of its ten dose batches, as in a run's
    // companion (the reader checks it).
    const auto agreeing = [](const std::vector<std::int64_t>& fluence, corvane::CompanionBatches<std::int64_t>& perBin) {
        for (std::size_t b = 0; b < perBin.size(); ++b) {
            std::int64_t sum = 0;
            for (std::size_t j = 10 * b; j < 10 * b + 10; ++j) sum += fluence[j];
            perBin[b] = {0, sum};
        }
    };
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        agreeing(d.spheres[j].primary.fluenceUnits, c.spheres[j].primary.trackUnits);
        agreeing(d.spheres[j].scatter.fluenceUnits, c.spheres[j].scatter.trackUnits);
    }
    agreeing(d.disc.primary.fluenceUnits, d.discPrimary);
    agreeing(d.disc.scatter.fluenceUnits, d.discScatter);
    d.grazingCosine = 0.01;
    c.dosimetry = d;
    testing::writeFile(folder.path() / "tiny.json", corvane::formatCompanionFile(c));

    const auto [summary, a] = readBothWays(folder.path());
    ASSERT_EQ(summary.size(), 1u);
    const auto dose = csvRows(analysis::doseTableCsv(a));
    ASSERT_EQ(dose.size(), static_cast<std::size_t>(analysis::kDoseRows));
    EXPECT_EQ(summary[0].at("dose_source"), "true fluence");
    EXPECT_EQ(summary[0].at("incident_source"), "tube spectrum");
    EXPECT_EQ(summary[0].at("backscatter_water_disc"), dose[1].at("backscatter_water"));
    EXPECT_EQ(summary[0].at("u_backscatter_air_disc"), dose[1].at("u_backscatter_air"));
    EXPECT_EQ(summary[0].at("tissue_to_air_kerma_incident"), dose[0].at("tissue_to_air_kerma"));
    EXPECT_EQ(summary[0].at("water_kerma_to_disc_10cm"), dose[5].at("water_kerma_to_disc"));
    EXPECT_EQ(summary[0].at("u_scatter_to_primary_water_20cm"), dose[7].at("u_scatter_to_primary_water"));
    EXPECT_NE(summary[0].at("u_water_kerma_to_disc_10cm"), "");
}

}  // namespace
}  // namespace sweep
