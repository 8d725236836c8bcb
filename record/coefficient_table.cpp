/*
 * Loads the 300-row, eight-field coefficient table by one of three reading rules and writes it
 * back in the fixed-column form. readCoefficientTable picks one reader by dialect, and that reader
 * fills both the double and the single-precision copy of each row from 1 to 300. Every reader runs
 * the same sign check, which is driven by the shared column table kColumns. formatCoefficientTable
 * formats each field to its kColumns width and decimals, then reads the text back with the
 * fixed-column parsers, so it only returns text that the FixedColumns dialect would load.
 * Malformed text raises a read error, and an unacceptable value raises a data error.
 */
#include "record/coefficient_table.h"

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "record/bounded_file.h"
#include "record/fixed_field.h"
#include "record/message_text.h"
#include "record/number_field.h"
#include "record/text_file.h"

namespace corvane {
namespace {


// One field of the fixed-column layout: the 1-based first column, the width, the digits implied
// after the point when none is written, and the names used in messages. A null `kind` marks the
// energy field, which checkNotNegative never refuses.
struct Column {
    int first;
    int width;
    int impliedDecimals;
    const char* what;
    const char* kind;  // what a coefficient of the field is; nullptr for the energy
};

// Field 1 is the energy (E10.3), fields 2 to 8 coefficients (E15.6). Every
// field is read, so that a malformed one fails the load even where the engine
// does not use its value.
constexpr Column kColumns[kCoefficientColumns] = {
    {1, 10, 3, "energy", nullptr},
    {11, 15, 6, "tungsten coefficient", "an attenuation coefficient"},
    {26, 15, 6, "aluminium coefficient", "an attenuation coefficient"},
    {41, 15, 6, "copper coefficient", "an attenuation coefficient"},
    {56, 15, 6, "field 5", "an energy-absorption coefficient"},
    {71, 15, 6, "field 6", "an energy-absorption coefficient"},
    {86, 15, 6, "field 7", "an energy-absorption coefficient"},
    {101, 15, 6, "field 8", "an attenuation coefficient"},
};

// Every coefficient (fields 2 to 8) is refused when negative, by every
// dialect alike: exp(+mu t) would amplify a beam instead of attenuating it,
// and a negative kerma weight turns a conversion factor's sign. What the
// engine refuses, the viewer and the analysis refuse too.
void checkNotNegative(const std::string& name, int f, double value, const std::string& where,
                      std::string_view field) {
    // `f` is a 0-based index into kColumns. Field 0 has no kind, so an energy of any sign passes.
    // For example, f = 3 with value -0.1 throws "... is negative; an attenuation coefficient must
    // not be".
    const char* kind = kColumns[f].kind;
    if (kind != nullptr && value < 0) {
        throw inputDataError(name, where + quotedBytes(field) + " is negative; " + kind + " must not be");
    }
}

// Line r is row r, and lines after row 300 are never requested. Each field is parsed up to three
// times: readFixedReal decides validity, readFixedValue is used only to tell an out-of-range
// number from non-numeric text, and readFixedDouble gives the double copy.
void readFixedColumns(CoefficientTable& table, const std::filesystem::path& path, const std::string& name) {
    TextFile lines(path, name);
    std::string line;
    for (int row = 1; row <= kCoefficientRows; ++row) {
        // Fewer than 300 lines is a read error that names the first missing row. For example, a
        // 120-line file fails at "row 121".
        if (!lines.nextLine(line)) {
            throw inputReadError(name, "end of file at row " + std::to_string(row) + " (" +
                                           std::to_string(kCoefficientRows) + " rows are needed)");
        }
        for (int f = 0; f < kCoefficientColumns; ++f) {
            const Column& c = kColumns[f];
            // Columns are 1-based and inclusive. The tungsten field (first 11, width 15) is
            // reported as "columns 11-25".
            const std::string_view field = fieldAt(line, c.first, c.width);
            const std::string where = "row " + std::to_string(row) + ", columns " + std::to_string(c.first) + "-" +
                                      std::to_string(c.first + c.width - 1) + " (" + c.what + "): ";
            const auto single = readFixedReal(field, c.impliedDecimals);
            if (!single) {
                // A number beyond single precision, infinity or NaN is a value
                // the table must not hold; anything else is not a number.
                if (readFixedValue(field, c.impliedDecimals)) {
                    throw inputDataError(name, where + quotedBytes(field) + " is not a finite single-precision number");
                }
                throw inputReadError(name, where + quotedBytes(field) + " is not a number");
            }
            // Any throw here abandons the whole table, because readCoefficientTable returns only
            // after every row has been read.
            checkNotNegative(name, f, *single, where, field);
            table.single[row][f] = *single;
            // This runs only after the single-precision read of the same text has succeeded.
            table.value[row][f] = *readFixedDouble(field, c.impliedDecimals);
        }
    }
}

// The words of a line separated by blanks or tabs.
std::vector<std::string_view> blankSeparated(std::string_view line) {
    // Runs of blanks and tabs separate words, so no empty words are produced. For example, "
    // 1.0\t\t2e-3 " gives "1.0" and "2e-3". A blank or empty line gives no words.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Both precisions of one number; false when the field is not one.
bool store(CoefficientTable& table, int row, int f, std::string_view field, ExponentLetters letters) {
    // Both parses must succeed before either cell is written, so a rejected word leaves the row's
    // earlier cells untouched.
    const auto value = parseNumberField(field, letters);
    const auto single = parseNumberFieldSingle(field, letters);
    if (!value || !single) return false;
    table.value[row][f] = *value;
    table.single[row][f] = *single;
    return true;
}

// The whole file is read under the 4 MiB limit and split into lines. Only the first 300 lines are
// used, and each must hold exactly eight words. For example, a line with seven words is a read
// error that quotes the line.
void readBlankSeparated(CoefficientTable& table, const std::filesystem::path& path, const std::string& name) {
    const std::string text = readBoundedFile(path, kCoefficientTableSizeLimit, name);
    const auto lines = splitLines(text);
    if (lines.size() < static_cast<std::size_t>(kCoefficientRows)) {
        throw inputReadError(name, "holds " + std::to_string(lines.size()) + " lines, fewer than the 300 energies");
    }
    for (int row = 1; row <= kCoefficientRows; ++row) {
        const auto line = lines[static_cast<std::size_t>(row - 1)];
        const auto words = blankSeparated(line);
        const std::string where = "line " + std::to_string(row);
        // A count check is needed before indexing the words: extra numbers are refused just like
        // missing ones.
        if (words.size() != kCoefficientColumns) {
            throw inputReadError(name, where + " holds " + std::to_string(words.size()) + " numbers instead of 8: " +
                                           quotedBytes(line));
        }
        for (int f = 0; f < kCoefficientColumns; ++f) {
            const std::string_view word = words[static_cast<std::size_t>(f)];
            if (!store(table, row, f, word, ExponentLetters::E)) {
                throw inputReadError(name, where + ", number " + std::to_string(f + 1) + " is not a number: " +
                                               quotedBytes(word));
            }
            // The sign is checked on the double value, and the message numbers fields from 1.
            checkNotNegative(name, f, table.value[row][f], where + ", number " + std::to_string(f + 1) + ": ", word);
        }
    }
}

// Blanks, tabs, commas and line ends all count as separators, and runs of them are skipped
// together. So "1.0,,\r\n2.0" gives two numbers and never an empty one.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; }

// Line structure is ignored: number n (0-based) goes to row n / 8 + 1, field n % 8. For example, n
// = 17 lands in row 3, field index 1, the tungsten coefficient. Text after the 2400th number is
// never examined.
void readNumberStream(CoefficientTable& table, const std::filesystem::path& path, const std::string& name) {
    const std::string text = readBoundedFile(path, kCoefficientTableSizeLimit, name);
    const std::size_t size = text.size();
    std::size_t pos = 0;
    const int needed = kCoefficientRows * kCoefficientColumns;
    for (int n = 0; n < needed; ++n) {
        while (pos < size && isSeparator(text[pos])) ++pos;
        // Reaching the end after skipping separators means fewer than 2400 numbers. For example,
        // after 805 numbers the message reports row 101 as incomplete.
        if (pos >= size) {
            throw inputReadError(name, "input past end of file: " + std::to_string(n) + " of " +
                                           std::to_string(needed) + " numbers read (row " +
                                           std::to_string(n / kCoefficientColumns + 1) + " of " +
                                           std::to_string(kCoefficientRows) + " incomplete)");
        }
        const std::size_t start = pos;
        while (pos < size && !isSeparator(text[pos])) ++pos;
        const std::string_view token = std::string_view(text).substr(start, pos - start);
        const int row = n / kCoefficientColumns + 1;
        const int field = n % kCoefficientColumns;
        if (!store(table, row, field, token, ExponentLetters::EorD)) {
            throw inputReadError(name, "row " + std::to_string(row) + ", number " + std::to_string(field + 1) + ": " +
                                           quotedBytes(token) + " is not a number");
        }
        checkNotNegative(name, field, table.value[row][field],
                         "row " + std::to_string(row) + ", number " + std::to_string(field + 1) + ": ", token);
    }
}

// One field of the table in its exact width, or why it cannot be written:
// the fixed-column reading must take it back whole.
std::string tableField(double value, const Column& c, int row) {
    // The value is formatted, then checked against the same rules the fixed-column reader applies.
    // `fault` shows the value in its shortest round-tripping decimal form, so the message names
    // the exact double that was refused.
    const std::string text = formatE(value, c.width, c.impliedDecimals);
    const auto fault = [&](const std::string& why) {
        char shown[32];
        const auto end = std::to_chars(shown, shown + sizeof shown, value).ptr;  // the shortest that reads back
        return std::invalid_argument("Att_Coeff2023.dat: row " + std::to_string(row) + ", columns " +
                                     std::to_string(c.first) + "-" + std::to_string(c.first + c.width - 1) + " (" +
                                     c.what + "): " + std::string(shown, end) + " " + why);
    };
    // Text of the wrong width, or text containing '*', cannot be put back into its columns and is
    // refused.
    if (static_cast<int>(text.size()) != c.width || text.find('*') != std::string::npos) {
        throw fault("does not fit E" + std::to_string(c.width) + "." + std::to_string(c.impliedDecimals));
    }
    // The read-back uses the fixed-column parsers themselves, so any written field loads again
    // under FixedColumns.
    const auto single = readFixedReal(text, c.impliedDecimals);
    if (!single || !readFixedDouble(text, c.impliedDecimals)) {
        throw fault("would not read back as a finite single-precision number");
    }
    // `kind` is set for every field except the energy, so all seven coefficient fields are refused
    // when negative.
    if (c.kind && *single < 0) throw fault("is negative; a coefficient must not be");
    return text;
}

}  // namespace

// Each line is 10 + 7 × 15 field characters plus CR LF, which is 117 bytes; the reserve covers all
// 300 lines. A throw from any field escapes before anything is returned, so a caller never sees a
// partial text.
std::string formatCoefficientTable(const CoefficientValues& values) {
    std::string text;
    text.reserve(static_cast<std::size_t>(kCoefficientRows) * 117);
    for (int row = 1; row <= kCoefficientRows; ++row) {
        for (int f = 0; f < kCoefficientColumns; ++f) text += tableField(values[row][f], kColumns[f], row);
        text += "\r\n";
    }
    return text;
}

// Each dialect names exactly one reader. The table starts zero-filled, and row 0 is never written.
CoefficientTable readCoefficientTable(const std::filesystem::path& path, CoefficientDialect dialect,
                                      const std::string& shownName) {
    CoefficientTable table;
    switch (dialect) {
        case CoefficientDialect::FixedColumns: readFixedColumns(table, path, shownName); break;
        case CoefficientDialect::BlankSeparated: readBlankSeparated(table, path, shownName); break;
        case CoefficientDialect::NumberStream: readNumberStream(table, path, shownName); break;
    }
    return table;
}

}  // namespace corvane
