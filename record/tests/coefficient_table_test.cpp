// The coefficient table's one reader: the engine's single-precision columns
// exactly as its fixed-column reading rounds them, and the three dialects.

#include "record/coefficient_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "record/bounded_file.h"
#include "record/fixed_field.h"
#include "record_test_support.h"

namespace corvane {
namespace {

using record_test::ScratchFolder;

const std::filesystem::path kShipped = std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat";

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every entry of the shipped table: the engine's floats are the field's text
// rounded once to single precision (the fixed-field rule, applied here to the
// numbers split off by blanks), and all three dialects read the same numbers
// to the bit.
TEST(CoefficientTable, EveryEntryOfTheShippedTableReadsAlikeInEveryDialect) {
    const CoefficientTable fixed = readCoefficientTable(kShipped, CoefficientDialect::FixedColumns, "t");
    const CoefficientTable blanks = readCoefficientTable(kShipped, CoefficientDialect::BlankSeparated, "t");
    const CoefficientTable stream = readCoefficientTable(kShipped, CoefficientDialect::NumberStream, "t");
    std::istringstream lines(readBoundedFile(kShipped, 1u << 20));
    int checked = 0;
    for (int row = 1; row <= kCoefficientRows; ++row) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        for (int f = 0; f < kCoefficientColumns; ++f) {
            std::string word;
            ASSERT_TRUE(words >> word) << row;
            const std::optional<float> single = readFixedReal(word, 0);
            ASSERT_TRUE(single.has_value()) << word;
            const double asDouble = std::strtod(word.c_str(), nullptr);
            SCOPED_TRACE("row " + std::to_string(row) + ", field " + std::to_string(f + 1) + ": " + word);
            EXPECT_TRUE(sameBits(fixed.single[row][f], *single));
            EXPECT_TRUE(sameBits(fixed.single[row][f], static_cast<float>(asDouble)));
            for (const CoefficientTable* t : {&fixed, &blanks, &stream}) {
                EXPECT_TRUE(sameBits(t->single[row][f], fixed.single[row][f]));
                EXPECT_TRUE(sameBits(t->value[row][f], asDouble));
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2400);
    EXPECT_EQ(fixed.value[1][0], 0.5);
    EXPECT_EQ(fixed.single[1][2], 0.182058E+05f);  // aluminium at 0.5 keV
}

// 300 rows of eight numbers in the table's fixed layout, CR LF ends.
std::string tableText(int rows = 300) {
    std::string text;
    for (int row = 1; row <= rows; ++row) {
        char line[160];
        std::snprintf(line, sizeof line, "%10.3E%15.6E%15.6E%15.6E%15.6E%15.6E%15.6E%15.6E\r\n", 0.5 * row, 1000.0 + row,
                      2000.0 + row, 3000.0 + row, 4000.0 + row, 5000.0 + row, 6.0, 7.0);
        text += line;
    }
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

std::string withoutCr(std::string text) {
    for (std::size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The same tables through the three dialects: what each reads, or the
// status and problem it reports. "ok" reads, and then row 2 column 5 is
// checked against `air2`.
// An old table as stored tables hold it (record/tests/fixtures/
// old_coefficient_table.dat, made from the shipped one): row 5 with its energy
// and its last two fields blank, D exponents in rows 6, 7 and 40, the
// tungsten coefficient split by a blank inside its field in rows 8 and 41.
// The engine's fixed columns read the blank fields as 0 and every other
// number as the shipped table's, to the bit; the blank-separated lines of the
// analysis do not hold eight numbers in row 5.
TEST(CoefficientTable, AnOldTableWithBlankFieldsReadsByItsFixedColumns) {
    const std::filesystem::path old = std::filesystem::path(RECORD_FIXTURES) / "old_coefficient_table.dat";
    const CoefficientTable table = readCoefficientTable(old, CoefficientDialect::FixedColumns, "old");
    const CoefficientTable shipped = readCoefficientTable(kShipped, CoefficientDialect::FixedColumns, "shipped");
    for (int row = 1; row <= kCoefficientRows; ++row) {
        for (int f = 0; f < kCoefficientColumns; ++f) {
            SCOPED_TRACE("row " + std::to_string(row) + ", field " + std::to_string(f + 1));
            const bool blank = row == 5 && (f == 0 || f >= 6);
            EXPECT_TRUE(sameBits(table.single[row][f], blank ? 0.0f : shipped.single[row][f]));
            EXPECT_TRUE(sameBits(table.value[row][f], blank ? 0.0 : shipped.value[row][f]));
        }
    }
    try {
        readCoefficientTable(old, CoefficientDialect::BlankSeparated, "old");
        ADD_FAILURE() << "the blank-separated reading took row 5";
    } catch (const EngineError& e) {
        EXPECT_NE(e.message().find("line 5 holds 5 numbers instead of 8"), std::string::npos) << e.message();
    }
}

TEST(CoefficientTable, TheSameTablesThroughEveryDialect) {
    const std::string good = tableText();
    std::string fiveToALine;
    int n = 0;
    for (int row = 1; row <= 300; ++row) {
        for (int f = 1; f <= 8; ++f) {
            fiveToALine += std::to_string(f == 1 ? 0.5 * row : f <= 6 ? 1000.0 * (f - 1) + row : f - 2.0);
            fiveToALine += ++n % 5 == 0 ? "\n" : ",\t";
        }
    }
    struct Outcome {
        ExitStatus status;  // Success when read
        const char* problem;
    };
    const Outcome ok{ExitStatus::Success, ""};
    const struct {
        const char* name;
        std::string text;
        Outcome fixed, blanks, stream;
    } cases[] = {
        {"as shipped", good, ok, ok, ok},
        {"a line after the table", good + "not a row\r\n", ok, ok, ok},
        {"LF line ends", withoutCr(good), ok, ok, ok},
        {"D exponent", replaced(good, "   4.002000E+03", "   4.002000D+03"), ok,
         {ExitStatus::ReadFailed, "line 2, number 5 is not a number: \"4.002000D+03\""}, ok},
        {"numbers across lines", fiveToALine, {ExitStatus::ReadFailed, "row 1, columns"},
         {ExitStatus::ReadFailed, "line 1 holds 5 numbers instead of 8"}, ok},
        {"299 rows", tableText(299), {ExitStatus::ReadFailed, "end of file at row 300"},
         {ExitStatus::ReadFailed, "holds 299 lines, fewer than the 300 energies"},
         {ExitStatus::ReadFailed, "input past end of file: 2392 of 2400 numbers read (row 300 of 300 incomplete)"}},
        {"a word for a number", replaced(good, "   4.002000E+03", "      not-a-num"),
         {ExitStatus::ReadFailed, "row 2, columns 56-70 (field 5): \"      not-a-num\" is not a number"},
         {ExitStatus::ReadFailed, "line 2, number 5 is not a number: \"not-a-num\""},
         {ExitStatus::ReadFailed, "row 2, number 5: \"not-a-num\" is not a number"}},
        {"a negative aluminium coefficient", replaced(good, "   2.002000E+03", "  -2.002000E+03"),
         {ExitStatus::InvalidData, "row 2, columns 26-40 (aluminium coefficient): \"  -2.002000E+03\" is negative"},
         {ExitStatus::InvalidData, "line 2, number 3: \"-2.002000E+03\" is negative"},
         {ExitStatus::InvalidData, "row 2, number 3: \"-2.002000E+03\" is negative"}},
        // The columns the viewer and the analysis weight with, and the last,
        // are held to the engine's rule as well.
        {"a negative air coefficient", replaced(good, "   4.002000E+03", "  -4.002000E+03"),
         {ExitStatus::InvalidData, "row 2, columns 56-70 (field 5): \"  -4.002000E+03\" is negative; an energy-absorption"},
         {ExitStatus::InvalidData, "line 2, number 5: \"-4.002000E+03\" is negative"},
         {ExitStatus::InvalidData, "row 2, number 5: \"-4.002000E+03\" is negative"}},
        {"a negative tissue coefficient", replaced(good, "   5.300000E+03", "  -5.300000E+03"),
         {ExitStatus::InvalidData, "row 300, columns 71-85 (field 6)"},
         {ExitStatus::InvalidData, "line 300, number 6: \"-5.300000E+03\" is negative"},
         {ExitStatus::InvalidData, "row 300, number 6: \"-5.300000E+03\" is negative"}},
        {"a negative last field", replaced(good, "   7.000000E+00\r\n", "  -7.000000E+00\r\n"),
         {ExitStatus::InvalidData, "row 1, columns 101-115 (field 8)"},
         {ExitStatus::InvalidData, "line 1, number 8: \"-7.000000E+00\" is negative"},
         {ExitStatus::InvalidData, "row 1, number 8: \"-7.000000E+00\" is negative"}},
        {"a negative zero passes", replaced(good, "   6.000000E+00", "  -0.000000E+00"), ok, ok, ok},
        {"NaN as the copper coefficient", replaced(good, "   3.002000E+03", "            NaN"),
         {ExitStatus::InvalidData, "row 2, columns 41-55 (copper coefficient)"},
         {ExitStatus::ReadFailed, "line 2, number 4 is not a number"},
         {ExitStatus::ReadFailed, "row 2, number 4: \"NaN\" is not a number"}},
        {"empty file", "", {ExitStatus::ReadFailed, "end of file at row 1"}, {ExitStatus::ReadFailed, "holds 0 lines"},
         {ExitStatus::ReadFailed, "input past end of file: 0 of 2400"}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.write("Att_Coeff2023.dat", c.text);
        const std::pair<CoefficientDialect, Outcome> runs[] = {{CoefficientDialect::FixedColumns, c.fixed},
                                                               {CoefficientDialect::BlankSeparated, c.blanks},
                                                               {CoefficientDialect::NumberStream, c.stream}};
        for (const auto& [dialect, expected] : runs) {
            SCOPED_TRACE(static_cast<int>(dialect));
            try {
                const CoefficientTable t = readCoefficientTable(path, dialect, "Att_Coeff2023.dat");
                EXPECT_EQ(expected.status, ExitStatus::Success) << "read, expected: " << expected.problem;
                EXPECT_EQ(t.value[2][4], 4002.0);
                EXPECT_EQ(t.single[300][5], 5300.0f);
                EXPECT_EQ(t.value[300][0], 150.0);
            } catch (const InputFileError& e) {
                EXPECT_EQ(e.status(), expected.status) << e.message();
                EXPECT_EQ(e.file(), "Att_Coeff2023.dat");
                EXPECT_NE(e.problem().find(expected.problem), std::string::npos) << e.problem();
            }
        }
    }
}

// The one writer beside the one reader: the shipped table formatted from its
// own reading is the shipped file byte for byte, and what the writer makes
// reads back in every dialect as the same numbers to the bit.
TEST(CoefficientTable, TheWriterGivesBackTheShippedTableAndEveryDialectReadsItAlike) {
    const std::string shipped = readBoundedFile(kShipped, 1u << 20);
    const CoefficientTable original = readCoefficientTable(kShipped, CoefficientDialect::FixedColumns, "t");
    const std::string text = formatCoefficientTable(original.value);
    ASSERT_EQ(text.size(), shipped.size());
    EXPECT_TRUE(text == shipped) << "first difference at byte "
                                 << std::mismatch(text.begin(), text.end(), shipped.begin()).first - text.begin();

    ScratchFolder folder;
    const auto path = folder.write("Att_Coeff2023.dat", text);
    for (const CoefficientDialect dialect :
         {CoefficientDialect::FixedColumns, CoefficientDialect::BlankSeparated, CoefficientDialect::NumberStream}) {
        SCOPED_TRACE(static_cast<int>(dialect));
        const CoefficientTable back = readCoefficientTable(path, dialect, "t");
        int differing = 0;
        for (int row = 1; row <= kCoefficientRows; ++row) {
            for (int f = 0; f < kCoefficientColumns; ++f) {
                if (!sameBits(back.value[row][f], original.value[row][f]) ||
                    !sameBits(back.single[row][f], original.single[row][f])) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// Values are rounded to the digits of their field; a value the fixed-column
// reading would refuse or could not give back is never written.
TEST(CoefficientTable, TheWriterRoundsToItsFieldsAndRefusesWhatWouldNotReadBack) {
    CoefficientValues values{};
    for (int row = 1; row <= kCoefficientRows; ++row) {
        values[row] = {0.5 * row, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    }
    values[7][4] = 0.12345649;  // air, rounded to six digits
    values[9][0] = 4.5004;      // the energy, rounded to three digits
    const std::string text = formatCoefficientTable(values);
    ScratchFolder folder;
    const CoefficientTable back = readCoefficientTable(folder.write("Att_Coeff2023.dat", text),
                                                       CoefficientDialect::FixedColumns, "t");
    EXPECT_EQ(back.value[7][4], 0.123456);
    EXPECT_EQ(back.value[9][0], 4.5);
    EXPECT_EQ(back.value[300][7], 7.0);
    EXPECT_EQ(text.size(), 300u * (10 + 7 * 15 + 2));
    EXPECT_EQ(text.substr(0, 117),
              " 0.500E+00   0.100000E+01   0.200000E+01   0.300000E+01   0.400000E+01   0.500000E+01"
              "   0.600000E+01   0.700000E+01\r\n");

    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int row, field;
        double value;
        const char* problem;
    } faults[] = {
        {5, 4, 1e39, "row 5, columns 56-70 (field 5): 1e+39 would not read back as a finite single-precision number"},
        {1, 0, std::nan(""), "row 1, columns 1-10 (energy): nan does not fit E10.3"},
        {300, 1, inf, "row 300, columns 11-25 (tungsten coefficient): inf does not fit E15.6"},
        {2, 2, -0.25, "row 2, columns 26-40 (aluminium coefficient): -0.25 is negative"},
        {3, 3, -1e-3, "row 3, columns 41-55 (copper coefficient): -0.001 is negative"},
        {8, 6, -7.5, "row 8, columns 86-100 (field 7): -7.5 is negative"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.problem);
        CoefficientValues bad = values;
        bad[f.row][f.field] = f.value;
        try {
            formatCoefficientTable(bad);
            ADD_FAILURE() << "written";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(f.problem), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("Att_Coeff2023.dat: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace corvane
