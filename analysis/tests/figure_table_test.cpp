/*
 * Tests how the analysis turns into its figure table. fileNumber gives the shortest text that
 * reads back to the same double, and empty text for NaN or infinity. figureRows lists the rows by
 * counts first, then by true fluence when a companion is present. figureTableCsv writes a header,
 * then one line per row: four leading columns, a value and uncertainty pair for each figure
 * column, and four beam columns filled only on the incident row. tinyAnalysis builds each case
 * from the tiny fixture in a scratch folder, with or without its companion.
 */
#include "analysis/figure_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "analysis_test_support.h"

using namespace analysis;
using namespace analysis_test;

namespace {


// A written figure against the figure: empty exactly when it cannot be formed,
// otherwise reading back to the same double.
void expectSameFigure(const std::string& written, double figure, const std::string& where) {
    if (!std::isfinite(figure)) {
        EXPECT_EQ(written, "") << where;
        return;
    }
    ASSERT_NE(written, "") << where;
    // strtod must give back the exact double, not a near one. This is what the shortest-text rule
    // promises.
    EXPECT_EQ(std::strtod(written.c_str(), nullptr), figure) << where << ": " << written;
}

ResultAnalysis tinyAnalysis(bool withCompanion) {
    ScratchFolder folder;
    fs::copy_file(kFixtures / "tiny.csv", folder / "tiny.csv");
    // The analysis finds tiny.json beside tiny.csv, so copying it or not decides whether there is
    // a companion.
    if (withCompanion) fs::copy_file(kFixtures / "tiny.json", folder / "tiny.json");
    return analyseResult(folder / "tiny.csv", readCoefficientTable(kShippedTable));
}

}  // namespace

TEST(FigureTable, FileNumbersAreTheShortestTextThatReadsBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.2, "0.2"},           {1.0, "1"},         {1.0 / 3, "0.3333333333333333"}, {1e-300, "1e-300"},
        {-2.5, "-2.5"},         {1055.0, "1055"},   {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), ""}, {std::numeric_limits<double>::infinity(), ""},
    };
    // Non-finite values write as empty text, matching expectSameFigure.
    for (const auto& c : cases) EXPECT_EQ(fileNumber(c.value), c.text) << c.text;
}

TEST(FigureTable, RowsAreTheSpectraByCountsThenByTrueFluence) {
    const ResultAnalysis with = tinyAnalysis(true);
    const std::vector<FigureRow> rows = figureRows(with);
    // 14 rows = 7 by counts (incident and six depths) and 7 by true fluence. Row 3 is counted[3]
    // at 5 cm, and row 8 is the true fluence at index 1.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0].caption(), "入射 Incident  計数 counts");
    EXPECT_EQ(rows[3].caption(), "5 cm  計数 counts");
    EXPECT_EQ(rows[13].caption(), "20 cm  真のフルエンス true");
    EXPECT_EQ(rows[3].figures, &with.counted[3]);
    EXPECT_EQ(rows[8].figures, &(*with.trueFluence)[1]);
    // Without the companion only the 7 counted rows remain.
    EXPECT_EQ(figureRows(tinyAnalysis(false)).size(), 7u);

    EXPECT_EQ(figureColumn("scatter_to_primary_kerma").figure, &SpectrumFigures::scatterToPrimaryKerma);
    // An unknown column key fails, naming the key.
    expectFailure([] { figureColumn("factor"); }, {"factor"});
}

TEST(FigureTable, CsvHoldsEveryFigureOfTheAnalysisInFileNumbers) {
    for (const bool withCompanion : {true, false}) {
        const ResultAnalysis a = tinyAnalysis(withCompanion);
        const auto lines = csvLines(figureTableCsv(a));
        // Header plus one line per row: 15 with the companion, 8 without.
        ASSERT_EQ(lines.size(), withCompanion ? 15u : 8u);
        const std::vector<std::string>& header = lines[0];
        // There are 4 leading columns, then a value and u_ pair for each figure column, then 4
        // beam columns.
        ASSERT_EQ(header.size(), 4 + 2 * kFigureColumns.size() + 4);
        EXPECT_EQ(header[4], "ratio_of_sums");
        EXPECT_EQ(header[5], "u_ratio_of_sums");
        EXPECT_EQ(header.back(), "effective_energy_keV");
        const std::vector<FigureRow> rows = figureRows(a);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::vector<std::string>& line = lines[r + 1];
            const std::string where = "line " + std::to_string(r + 2);
            ASSERT_EQ(line.size(), header.size()) << where;
            EXPECT_EQ(line[0], rows[r].incident() ? "incident" : "depth") << where;
            EXPECT_EQ(line[1], rows[r].incident() ? "" : std::to_string(rows[r].depthCm())) << where;
            EXPECT_EQ(line[2], estimatorKey(rows[r].estimator)) << where;
            EXPECT_EQ(line[3], withCompanion ? "batches_1sd" : "poisson_1sd") << where;
            for (std::size_t c = 0; c < kFigureColumns.size(); ++c) {
                const Estimate& e = rows[r].figures->*kFigureColumns[c].figure;
                expectSameFigure(line[4 + 2 * c], e.value, where + " " + kFigureColumns[c].key);
                expectSameFigure(line[5 + 2 * c], e.uncertainty, where + " u_" + kFigureColumns[c].key);
            }
            // The beam columns start after the pairs. hvl1 is at beam and the effective energy at
            // beam + 3.
            const std::size_t beam = 4 + 2 * kFigureColumns.size();
            if (rows[r].incident()) {
                expectSameFigure(line[beam], a.incidentBeam.hvl1MmAl, where + " hvl1");
                expectSameFigure(line[beam + 3], a.incidentBeam.effectiveEnergyKeV, where + " effective energy");
            } else {
                for (std::size_t k = beam; k < line.size(); ++k) EXPECT_EQ(line[k], "") << where;
            }
        }
        // The tiny run: S/P by counts at 5 cm is 0.2; no scatter in the incident beam.
        EXPECT_EQ(lines[4][4 + 2 * 3], "0.2");
        EXPECT_EQ(lines[1][4 + 2 * 3], "");
    }
}
