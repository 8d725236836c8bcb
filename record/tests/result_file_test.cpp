// The result file's one writer and one reader: what is written reads back
// the same in both dialects, and the same files run through both dialects
// show the one intended difference between them.

#include "record/result_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "record/bounded_file.h"
#include "record_test_support.h"

namespace corvane {
namespace {

using record_test::ScratchFolder;

// These values give the header lines that TheHeaderStatesTheConditions checks, such as " Tube
// potential =   80.0 [kV]".
Conditions conditions80kV() {
    Conditions c;
    c.tubePotential = 80.0f;
    c.targetAngle = 12.0f;
    c.inherentFiltration = 1.5f;
    c.aluminiumFilter = 2.0f;
    c.copperFilter = 0.1f;
    c.fieldDiameter = 10.0f;
    c.incidentFluence = 1.0e6f;
    c.formula = Formula::Tucker;
    c.rectification = Rectification::TwelvePeak;
    c.material = PhantomMaterial::SoftTissue;
    return c;
}

// Counts that tell their column and bin apart; the total is P + S.
ResultCounts countsOf(int bins) {
    ResultCounts counts;
    counts.binCount = bins;
    // Bins run from 1 to bins; index 0 is never set.
    for (int k = 1; k <= bins; ++k) {
        counts.incident[k] = 1000000 + 7 * k;
        for (int s = 0; s < kResultSpheres; ++s) {
            // For sphere 0 and bin 1: P is 10001, S is 101 and P+S is 10102, the values the
            // dialect cases edit in the text.
            counts.depth[s][0][k] = 10000 * (s + 1) + k;
            // Every fifth bin has no scatter, so zero counts are written and read back as well.
            counts.depth[s][1][k] = k % 5 == 0 ? 0 : 100 * (s + 1) + k;
            counts.depth[s][2][k] = counts.depth[s][0][k] + counts.depth[s][1][k];
        }
    }
    // Nine nines and the decimal point fill the ten characters of the field exactly.
    counts.incident[1] = 999999999;  // the widest count a field of ten holds
    return counts;
}

void expectTablesOf(const ResultFile& read, const ResultCounts& counts, const std::string& text) {
    ASSERT_EQ(read.binCount, counts.binCount);
    const auto lines = splitLines(text);
    ASSERT_EQ(read.headerLines.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(read.headerLines[i], lines[i]);
    // Every bin up to kResultBins is checked: bins past the count must read an energy of 0, and
    // rows hold the energy 0.5 k keV.
    for (int k = 1; k <= kResultBins; ++k) {
        const bool row = k <= counts.binCount;
        EXPECT_EQ(read.energy[k], row ? 0.5 * k : 0.0) << k;
        EXPECT_EQ(read.incident[k], static_cast<double>(counts.incident[k])) << k;
        for (int s = 0; s < kResultSpheres; ++s) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(read.depth[s][c][k], static_cast<double>(counts.depth[s][c][k])) << k;
        }
    }
}

TEST(ResultFileRoundTrip, WhatIsWrittenReadsBackTheSameInBothDialects) {
    ScratchFolder folder;
    // A single bin, a middle count, and 300, the most a file may hold, as the 301-row case shows.
    for (int bins : {1, 160, 300}) {
        SCOPED_TRACE(bins);
        const ResultCounts counts = countsOf(bins);
        const std::string text = formatResultFile(conditions80kV(), counts);
        const auto path = folder.write("run.csv", text);
        for (ResultDialect dialect : {ResultDialect::Strict, ResultDialect::Tolerant}) {
            SCOPED_TRACE(dialect == ResultDialect::Strict ? "strict" : "tolerant");
            const ResultFile read = readResultFile(path, dialect);
            EXPECT_EQ(read.path, path);
            expectTablesOf(read, counts, text);
        }
    }
}

TEST(ResultFileRoundTrip, TheHeaderStatesTheConditions) {
    const std::string text = formatResultFile(conditions80kV(), countsOf(1));
    const auto lines = splitLines(text);
    EXPECT_EQ(lines[0], " Three-phase full-wave rectification 12-peak");
    EXPECT_EQ(lines[1], " Tube potential =   80.0 [kV]");
    EXPECT_EQ(lines[3], " Inherent filtration =  1.500 [mmAl eq.]");
    EXPECT_EQ(lines[5], " Copper filter   =  0.100 [mm]");
    EXPECT_EQ(lines[7], " Incident photons/cm2  =    1000000.");
    EXPECT_EQ(lines[8], " by Tucker formula");
    EXPECT_EQ(lines[9], " in ICRU Soft-tissue phantom");
    EXPECT_EQ(lines[11].substr(0, 28), "   0.5,999999999.,    10001.");
    // The file uses CR LF line ends throughout: it ends with CR LF, and its first LF follows its
    // first CR directly.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

// The header reads back into the conditions it states, for every enum value;
// lines another program wrote state none.
TEST(ResultFileRoundTrip, TheHeaderReadsBackIntoItsConditions) {
    Conditions other = conditions80kV();
    other.formula = Formula::Birch;
    other.rectification = Rectification::ConstantPotential;
    other.material = PhantomMaterial::Water;
    other.incidentFluence = 3000.0f;
    Conditions single = conditions80kV();
    single.rectification = Rectification::SinglePhase;
    for (const Conditions& c : {conditions80kV(), other, single}) {
        const std::string text = formatResultFile(c, countsOf(1));
        std::vector<std::string> lines;
        for (const auto line : splitLines(text)) lines.emplace_back(line);
        const std::optional<Conditions> read = conditionsOfHeader(lines);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->tubePotential, c.tubePotential);
        EXPECT_EQ(read->targetAngle, c.targetAngle);
        EXPECT_EQ(read->inherentFiltration, c.inherentFiltration);
        EXPECT_EQ(read->aluminiumFilter, c.aluminiumFilter);
        EXPECT_EQ(read->copperFilter, c.copperFilter);
        EXPECT_EQ(read->fieldDiameter, c.fieldDiameter);
        EXPECT_EQ(read->incidentFluence, c.incidentFluence);
        EXPECT_EQ(read->formula, c.formula);
        EXPECT_EQ(read->rectification, c.rectification);
        EXPECT_EQ(read->material, c.material);

        // A foreign line in any of the first ten lines makes the header state no conditions.
        for (std::size_t i = 0; i < 10; ++i) {
            std::vector<std::string> foreign = lines;
            foreign[i] = " another program's line";
            EXPECT_FALSE(conditionsOfHeader(foreign)) << i;
        }
        std::vector<std::string> notANumber = lines;
        notANumber[1] = " Tube potential = ****** [kV]";
        EXPECT_FALSE(conditionsOfHeader(notANumber));
        // Nine lines are too few to state the conditions.
        EXPECT_FALSE(conditionsOfHeader(std::vector<std::string>(lines.begin(), lines.begin() + 9)));
    }
}

// What a dialect makes of a file: its bin count and one chosen value when it
// reads it, or the problem it reports.
struct Outcome {
    // Whether the dialect reads the file at all.
    bool read;
    std::string problemOrBins;  // a part of the problem, or the bin count
};

// Replaces the first occurrence only; the expectation reports a missing pattern, which would
// otherwise surface only as std::out_of_range from replace.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

std::string withEnds(const std::string& text, const std::string& eol) {
    std::string out;
    // Every line gets the given end, the last one included.
    for (const auto line : splitLines(text)) out += std::string(line) + eol;
    return out;
}

TEST(ResultFileDialects, TheSameFilesThroughBothDialects) {
    const std::string good = formatResultFile(conditions80kV(), countsOf(4));
    const std::string header = good.substr(0, good.find("   0.5,"));
    // Row 2 broken after its 19th field, the 20th carried to the head of row 3.
    const std::string row2 = good.substr(good.find("   1.0,"), good.find("   1.5,") - good.find("   1.0,"));
    const std::string row3 = good.substr(good.find("   1.5,"), good.find("   2.0,") - good.find("   1.5,"));
    const auto cut = row2.rfind(',');
    const std::string shifted = replaced(good, row2 + row3,
                                         row2.substr(0, cut) + "\r\n" + row2.substr(cut + 1, row2.size() - cut - 3) +
                                             "," + row3);
    // One row more than the 300 a file may hold.
    std::string rows301 = header;
    for (int k = 0; k < 301; ++k) rows301 += "   0.5,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\r\n";
    std::string endsInRow = good.substr(0, good.rfind(',')) + "\r\n";
    const struct {
        const char* name;
        std::string text;
        Outcome strict, tolerant;
    } cases[] = {
        {"as written", good, {true, "4"}, {true, "4"}},
        {"LF line ends", withEnds(good, "\n"), {true, "4"}, {true, "4"}},
        {"lone CR line ends", withEnds(good, "\r"), {true, "4"}, {true, "4"}},
        {"no line end after the last row", good.substr(0, good.size() - 2), {true, "4"}, {true, "4"}},
        {"a row broken over two lines", shifted, {false, "line 13 holds 19 fields instead of 20"}, {true, "4"}},
        {"D exponent", replaced(good, "   1.0,", " 1.0D0,"), {false, "line 13, field 1 is not a number: \" 1.0D0\""},
         {true, "4"}},
        {"negative count", replaced(good, "    10001.", "   -10001."), {false, "line 12, field 3 is not a count"},
         {true, "4"}},
        // What the engine's rows always hold: the analysis refuses a row
        // that breaks it, naming the line, the column and what it should be.
        {"a P+S that is not P plus S", replaced(good, "    10102.", "        0."),
         {false, "line 12, field 5 (0cm P+S) is \"        0.\", not the sum of 0cm P and 0cm S (10102)"}, {true, "4"}},
        {"a deep P+S one count off", replaced(good, "    60608.", "    60607."),
         {false, "line 15, field 20 (20cm P+S) is \"    60607.\", not the sum of 20cm P and 20cm S (60608)"},
         {true, "4"}},
        {"an energy that is not its bin's", replaced(good, "   1.5,", "   2.5,"),
         {false, "line 14, field 1 (keV) is \"   2.5\", not the 1.5 keV of bin 3 (row k is 0.5 k keV)"}, {true, "4"}},
        {"an energy written otherwise", replaced(good, "   1.5,", " 1.50E0,"), {true, "4"}, {true, "4"}},
        {"header only", header, {false, "no data rows"}, {true, "0"}},
        {"2 MiB of blanks in a field", replaced(good, "   0.5,", std::string(2u << 20, ' ') + "0.5,"),
         {false, "more than the 1048576 bytes"}, {true, "4"}},
        {"301 rows", rows301, {false, "301 data rows, more than 300"}, {false, "more than 300 data rows"}},
        {"an empty line after the last row", good + "\r\n", {false, "line 16 holds 1 fields"},
         {false, "field 1 of bin 5 is not a number: \"\""}},
        {"10 lines", header.substr(0, header.find(" keV")), {false, "holds 10 lines"}, {false, "holds 10 lines"}},
        {"empty file", "", {false, "holds 0 lines"}, {false, "holds 0 lines"}},
        {"letter in a number", replaced(good, "    10001.", "    1OOO1."),
         {false, "line 12, field 3 is not a number: \"    1OOO1.\""},
         {false, "line 12, field 3 of bin 1 is not a number: \"    1OOO1.\""}},
        {"blank field", replaced(good, "   1.0,", "      ,"), {false, "line 13, field 1 is not a number"},
         {false, "line 13, field 1 of bin 2 is not a number"}},
        {"file ends inside a row", endsInRow, {false, "line 15 holds 19 fields"},
         {false, "ends inside the data row of bin 4, before its field 20"}},
        {"asterisks of a too-wide count", replaced(good, "    10001.", "**********"),
         {false, "field 3 is not a number: \"**********\""}, {false, "field 3 of bin 1 is not a number"}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the same file, so an error must name that path.
        const auto path = folder.write("run.csv", c.text);
        for (ResultDialect dialect : {ResultDialect::Strict, ResultDialect::Tolerant}) {
            const bool strict = dialect == ResultDialect::Strict;
            SCOPED_TRACE(strict ? "strict" : "tolerant");
            const Outcome& expected = strict ? c.strict : c.tolerant;
            try {
                const ResultFile read = readResultFile(path, dialect);
                EXPECT_TRUE(expected.read) << "read, expected: " << expected.problemOrBins;
                // A readable file reports its bin count, compared as text with the expected
                // outcome.
                EXPECT_EQ(std::to_string(read.binCount), expected.problemOrBins);
                if (read.binCount == 4) {
                    // Every file that reads holds the written numbers, but for
                    // the one count written negative.
                    EXPECT_EQ(read.energy[2], 1.0);
                    // The one negative count is read as it was written; the strict dialect refuses
                    // that file, so only the tolerant reading reaches this check.
                    EXPECT_EQ(read.depth[0][0][1], c.text.find("-10001.") != std::string::npos ? -10001.0 : 10001.0);
                    // Sphere 5, bin 2: P is 60002 and S is 602, so P+S is 60604.
                    EXPECT_EQ(read.depth[5][2][2], 60000.0 + 2 + 600 + 2);
                    EXPECT_EQ(read.incident[3], 1000021.0);
                }
            } catch (const InputFileError& e) {
                EXPECT_FALSE(expected.read) << e.message();
                // Every refusal names the file read and a problem holding the expected words.
                EXPECT_EQ(e.file(), path.string());
                EXPECT_NE(e.problem().find(expected.problemOrBins), std::string::npos) << e.problem();
            }
        }
    }
}

}  // namespace
}  // namespace corvane
