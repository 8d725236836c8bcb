/*
 * Writes and reads a run's result file: formatResultFile builds the text from the conditions and
 * integer counts, readResultFile loads it back into double columns under one of two dialects, and
 * conditionsOfHeader recovers the conditions from the header lines. Reading first loads the whole
 * file within the dialect's size bound. Strict then splits it into lines and checks each row
 * against what the engine writes, while Tolerant walks a FieldCursor that treats commas and line
 * ends alike. Both place each field through store, so row r lands in bin r and binCount ends as
 * the number of rows read. The writer and the header parser share kValueLines, so one change to a
 * condition line's text applies to both.
 */
#include "record/result_file.h"

#include <charconv>
#include <iterator>
#include <string_view>

#include "record/bounded_file.h"
#include "record/fixed_field.h"
#include "record/message_text.h"
#include "record/number_field.h"

namespace corvane {
namespace {

// Every line is written with CR LF, and both readers also accept LF or a lone CR.
constexpr const char* kEol = "\r\n";

// The 20 labels in field order. The two leading blanks of "  5cm P" are part of the written label
// line; labelOf strips them for messages.
const char* const kColumnLabels[kResultFields] = {
    "keV",     "incident", "0cm P",   "0cm S",    "0cm P+S", "2cm P",    "2cm S",  "2cm P+S", "  5cm P",  "5cm S",
    "5cm P+S", "10cm P",   "10cm S",  "10cm P+S", "15cm P",  "15cm S",   "15cm P+S", "20cm P", "20cm S",  "20cm P+S",
};

// A count written through formatF with width 10 and no decimals. The conversion to double is exact
// for counts below 2^53.
std::string count(std::int64_t value) { return formatF(static_cast<double>(value), 10, 0); }

// Field f (0..19) of a row into its place in the tables.
void store(ResultFile& result, int bin, int f, double value) {
    // Fields 2..19 go in threes to sphere (f - 2) / 3 and component (f - 2) % 3: field 9 gives
    // sphere 2 (5 cm), component 1 (scatter), matching the label "5cm S".
    if (f == 0) {
        result.energy[bin] = value;
    } else if (f == 1) {
        result.incident[bin] = value;
    } else {
        result.depth[(f - 2) / 3][(f - 2) % 3][bin] = value;
    }
}

// Splits at every comma and trims nothing, so n commas give n + 1 fields and a trailing comma
// gives an empty last field. The views point into `line` and live only as long as its text.
std::vector<std::string_view> commaSeparated(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// to_chars without a precision writes the shortest decimal that reads back as the same double, for
// example 20.5 for bin 41. 64 bytes hold any double.
std::string shortestText(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A column's label without the blanks that align it.
std::string labelOf(int f) {
    std::string_view label = kColumnLabels[f];
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    return std::string(label);
}

// What a row of the engine always holds: its energy 0.5 k keV for bin k, and
// at every depth a P+S that is the sum of P and S. Counts are whole numbers
// far below 2^53, so the sum in double is exact.
void checkRow(const ResultFile& result, int bin, const std::string& where, const std::vector<std::string_view>& fields,
              const std::string& name) {
    // A multiple of 0.5 is exact in double, so the comparison can be exact: a written "20.50"
    // parses to 20.5 and passes for bin 41. A negative energy, which the count check lets through
    // for field 0, fails here.
    const double energy = 0.5 * bin;
    if (result.energy[bin] != energy) {
        throw inputReadError(name, where + ", field 1 (keV) is " + quotedBytes(fields[0]) + ", not the " +
                                       shortestText(energy) + " keV of bin " + std::to_string(bin) +
                                       " (row k is 0.5 k keV)");
    }
    for (int s = 0; s < kResultSpheres; ++s) {
        const double p = result.depth[s][0][bin], sc = result.depth[s][1][bin], total = result.depth[s][2][bin];
        if (total != p + sc) {
            // The index of sphere s's P+S field, with its P and S two and one before it. Sphere 3
            // gives index 13, reported as field 14 "10cm P+S".
            const int f = 2 + 3 * s + 2;
            throw inputReadError(name, where + ", field " + std::to_string(f + 1) + " (" + labelOf(f) + ") is " +
                                           quotedBytes(fields[static_cast<std::size_t>(f)]) + ", not the sum of " +
                                           labelOf(f - 2) + " and " + labelOf(f - 1) + " (" +
                                           countText(p + sc) + ")");
        }
    }
}

// Every data line one row of 20 fields; the counts not negative, the energy
// that of its bin, every P+S the sum of its P and S.
void readStrict(ResultFile& result, std::string_view text, const std::string& name) {
    const auto lines = splitLines(text);
    // A file shorter than the header fails before any line is kept.
    if (lines.size() < static_cast<std::size_t>(kResultHeaderLines)) {
        throw inputReadError(name, "holds " + std::to_string(lines.size()) + " lines, fewer than the 11 header lines");
    }
    for (int i = 0; i < kResultHeaderLines; ++i) result.headerLines.emplace_back(lines[static_cast<std::size_t>(i)]);
    const std::size_t rows = lines.size() - kResultHeaderLines;
    // Only Strict rejects a file with no data rows; Tolerant reads it as zero bins.
    if (rows == 0) throw inputReadError(name, "holds no data rows after its 11 header lines");
    if (rows > static_cast<std::size_t>(kResultBins)) {
        throw inputReadError(name, "holds " + std::to_string(rows) + " data rows, more than 300");
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string_view line = lines[kResultHeaderLines + r];
        const std::string where = "line " + std::to_string(kResultHeaderLines + r + 1);
        const auto fields = commaSeparated(line);
        if (fields.size() != kResultFields) {
            throw inputReadError(name, where + " holds " + std::to_string(fields.size()) + " fields instead of 20: " +
                                           quotedBytes(line));
        }
        for (int f = 0; f < kResultFields; ++f) {
            const std::string_view field = fields[static_cast<std::size_t>(f)];
            const auto number = parseNumberField(field, ExponentLetters::E);
            // The first field may be any number; the other 19 must be counts of at least zero.
            if (!number || (f > 0 && *number < 0)) {
                throw inputReadError(name, where + ", field " + std::to_string(f + 1) + " is not " +
                                               (number ? "a count: " : "a number: ") + quotedBytes(field));
            }
            // Data row r goes to bin r + 1, so index 0 of each column stays unused.
            store(result, static_cast<int>(r) + 1, f, *number);
        }
        // The row is checked only after all 20 fields are stored, so checkRow sees P, S and P+S
        // together.
        checkRow(result, static_cast<int>(r) + 1, where, fields, name);
    }
    result.binCount = static_cast<int>(rows);
}

// A cursor over the bytes of a file whose fields end at a comma or a line end.
class FieldCursor {
public:
    // line_ starts at 1 and counts the line ends passed, for messages.
    explicit FieldCursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    int line() const { return line_; }

    // One whole line without its end; false at the end of the text.
    bool nextLine(std::string_view& line) {
        if (atEnd()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        line = text_.substr(start, pos_ - start);
        skipLineEnd();
        return true;
    }

    // The next field up to a comma or a line end, which is passed over.
    std::string_view nextField() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        const std::string_view field = text_.substr(start, pos_ - start);
        // At the end of the text there is nothing to pass over and the line count stays as it is.
        if (pos_ < text_.size()) {
            if (text_[pos_] == ',') {
                ++pos_;
            } else {
                // A line end closes a field just as a comma does, which is why a Tolerant row may
                // span lines or share one.
                skipLineEnd();
            }
        }
        return field;
    }

private:
    void skipLineEnd() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++line_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// Rows of 20 fields to the end of the file, wherever its lines break.
void readTolerant(ResultFile& result, std::string_view text, const std::string& name) {
    // The 11 header lines are taken whole, commas and all. The data after them is read as a plain
    // stream of fields, 20 to a row.
    FieldCursor cursor(text);
    for (int i = 0; i < kResultHeaderLines; ++i) {
        std::string_view line;
        if (!cursor.nextLine(line)) {
            throw inputReadError(name, "holds " + std::to_string(i) + " lines, fewer than the 11 header lines");
        }
        result.headerLines.emplace_back(line);
    }
    int rows = 0;
    while (!cursor.atEnd()) {
        // The check comes before the increment, so a 300th row is read but the start of a 301st
        // fails.
        if (rows == kResultBins) throw inputReadError(name, "holds more than 300 data rows");
        ++rows;
        for (int f = 0; f < kResultFields; ++f) {
            if (cursor.atEnd()) {
                throw inputReadError(name, "ends inside the data row of bin " + std::to_string(rows) + ", before its field " +
                                               std::to_string(f + 1));
            }
            // The line is taken before nextField, which may pass the field's line end and advance
            // the count.
            const int line = cursor.line();
            const std::string_view field = cursor.nextField();
            // Unlike Strict, a D exponent is accepted and negative values are kept as read.
            const auto number = parseNumberField(field, ExponentLetters::EorD);
            if (!number) {
                throw inputReadError(name, "line " + std::to_string(line) + ", field " + std::to_string(f + 1) +
                                               " of bin " + std::to_string(rows) + " is not a number: " + quotedBytes(field));
            }
            store(result, rows, f, *number);
        }
    }
    result.binCount = rows;
}

}  // namespace

// 311 lines of about 230 bytes come to about 72 kB, well inside either bound.
std::uintmax_t resultSizeLimit(ResultDialect dialect) {
    // A result file has at most 311 lines of about 230 bytes.
    return dialect == ResultDialect::Strict ? std::uintmax_t{1} << 20 : std::uintmax_t{4} << 20;
}

ResultFile readResultFile(const std::filesystem::path& path, ResultDialect dialect) {
    const std::string name = path.string();
    // The whole file is read at once, bounded by the dialect's limit, and every error names the
    // file by its path string.
    const std::string text = readBoundedFile(path, resultSizeLimit(dialect), name);
    ResultFile result;
    result.path = path;
    if (dialect == ResultDialect::Strict) {
        readStrict(result, text, name);
    } else {
        readTolerant(result, text, name);
    }
    return result;
}

namespace {

// The header's condition lines: the text before and after each value, the
// value's field, written by formatResultFile and read back by
// conditionsOfHeader.
struct ValueLine {
    const char* before;
    const char* after;
    int width, decimals;
    float Conditions::*value;
};
constexpr ValueLine kValueLines[] = {
    {" Tube potential = ", " [kV]", 6, 1, &Conditions::tubePotential},
    {" Target angle   = ", " [deg]", 6, 1, &Conditions::targetAngle},
    {" Inherent filtration = ", " [mmAl eq.]", 6, 3, &Conditions::inherentFiltration},
    {" Aliminum filter = ", " [mm]", 6, 3, &Conditions::aluminiumFilter},
    {" Copper filter   = ", " [mm]", 6, 3, &Conditions::copperFilter},
    {" Field diameter  = ", " [cm]", 6, 1, &Conditions::fieldDiameter},
    {" Incident photons/cm2  = ", "", 11, 0, &Conditions::incidentFluence},
};
constexpr const char* kConstantPotentialLine = " Constant potential rectification";
constexpr const char* kTwelvePeakLine = " Three-phase full-wave rectification 12-peak";
constexpr const char* kSinglePhaseLine = " Single-phase full-wave rectification";
constexpr const char* kBirchLine = " by Birch formula";
constexpr const char* kTuckerLine = " by Tucker formula";
constexpr const char* kWaterLine = " in water phantom";
constexpr const char* kSoftTissueLine = " in ICRU Soft-tissue phantom";

}  // namespace

std::optional<Conditions> conditionsOfHeader(const std::vector<std::string>& lines) {
    // Only the ten condition lines are examined; the label line is not checked.
    if (lines.size() < 10) return std::nullopt;
    Conditions c;
    if (lines[0] == kConstantPotentialLine) c.rectification = Rectification::ConstantPotential;
    else if (lines[0] == kTwelvePeakLine) c.rectification = Rectification::TwelvePeak;
    else if (lines[0] == kSinglePhaseLine) c.rectification = Rectification::SinglePhase;
    else return std::nullopt;
    for (std::size_t i = 0; i < std::size(kValueLines); ++i) {
        const ValueLine& v = kValueLines[i];
        // lines[0] is the rectification line, so value line i sits at i + 1.
        const std::string_view line = lines[i + 1];
        const std::string_view before = v.before, after = v.after;
        // Checking the size first keeps both substr calls inside the line.
        if (line.size() < before.size() + after.size() || line.substr(0, before.size()) != before ||
            line.substr(line.size() - after.size()) != after) {
            return std::nullopt;
        }
        // The value is what lies between the two fixed texts, padded on the left to its F width.
        std::string_view field = line.substr(before.size(), line.size() - before.size() - after.size());
        while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
        // An F field without decimals ends in its point: "      1000." is 1000.
        if (!field.empty() && field.back() == '.') field.remove_suffix(1);
        const std::optional<float> value = parseListReal(field);
        if (!value) return std::nullopt;
        c.*v.value = *value;
    }
    if (lines[8] == kBirchLine) c.formula = Formula::Birch;
    else if (lines[8] == kTuckerLine) c.formula = Formula::Tucker;
    else return std::nullopt;
    if (lines[9] == kWaterLine) c.material = PhantomMaterial::Water;
    else if (lines[9] == kSoftTissueLine) c.material = PhantomMaterial::SoftTissue;
    else return std::nullopt;
    return c;
}

std::string formatResultFile(const Conditions& c, const ResultCounts& counts) {
    std::string text;
    text += c.rectification == Rectification::ConstantPotential ? kConstantPotentialLine
            : c.rectification == Rectification::TwelvePeak      ? kTwelvePeakLine
                                                                : kSinglePhaseLine;
    text += kEol;
    for (const ValueLine& v : kValueLines) {
        text += std::string(v.before) + formatF(c.*v.value, v.width, v.decimals) + v.after + kEol;
    }
    text += std::string(c.formula == Formula::Birch ? kBirchLine : kTuckerLine) + kEol;
    text += std::string(c.material == PhantomMaterial::Water ? kWaterLine : kSoftTissueLine) + kEol;
    // The label line starts with one blank, and then the labels are joined by commas with no
    // spaces added.
    text += " ";
    for (int i = 0; i < kResultFields; ++i) {
        if (i > 0) text += ",";
        text += kColumnLabels[i];
    }
    text += kEol;

    // binCount is clamped to 0..300, so -3 writes no rows and 350 writes 300.
    const int bins = counts.binCount < 0 ? 0 : counts.binCount > kResultBins ? kResultBins : counts.binCount;
    for (int k = 1; k <= bins; ++k) {
        text += formatF(0.5 * k, 6, 1);
        text += ',';
        text += count(counts.incident[k]);
        for (int s = 0; s < kResultSpheres; ++s) {
            // Primary, scatter and total in the order store reads them back. The total is written
            // as given, and Strict reading accepts the file only if it equals P + S.
            for (int c3 = 0; c3 < 3; ++c3) {
                text += ',';
                text += count(counts.depth[s][c3][k]);
            }
        }
        text += kEol;
    }
    return text;
}

}  // namespace corvane
