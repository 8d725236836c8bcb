// The summary's figure cells are the figure table's cells for the same run:
// the same figures in the same number format.

#include <gtest/gtest.h>

#include "analysis/figure_table.h"
#include "figures.h"
#include "rows.h"
#include "summary.h"
#include "sweep_support.h"

namespace sweep {
namespace {

using testing::ScratchFolder;
using testing::csvRows;

TEST(SummaryFigures, CellsAreTheFigureTablesForTheSameRun) {
    for (const bool withCompanion : {true, false}) {
        ScratchFolder folder;
        const std::filesystem::path fixtures = ANALYSIS_FIXTURES;
        std::filesystem::copy_file(fixtures / "tiny.csv", folder.path() / "tiny.csv");
        if (withCompanion) std::filesystem::copy_file(fixtures / "tiny.json", folder.path() / "tiny.json");
        std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat",
                                   folder.path() / kDataFiles[0]);
        const std::filesystem::path result = folder.path() / "tiny.csv";

        SummaryRow row;
        row.name = "tiny";
        row.status = "ok";
        row.figures = figuresOfRun(result);
        const auto summary = csvRows(summaryText({row}));
        ASSERT_EQ(summary.size(), 1u);

        const analysis::ResultAnalysis a =
            analysis::analyseResult(result, analysis::readCoefficientTable(folder.path() / kDataFiles[0]));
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
    }
}

}  // namespace
}  // namespace sweep
