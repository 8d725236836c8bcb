#include "record/result_file.h"

#include <charconv>

#include "record/bounded_file.h"
#include "record/fixed_field.h"
#include "record/message_text.h"
#include "record/number_field.h"

namespace corvane {
namespace {

constexpr const char* kEol = "\r\n";

const char* const kColumnLabels[kResultFields] = {
    "keV",     "incident", "0cm P",   "0cm S",    "0cm P+S", "2cm P",    "2cm S",  "2cm P+S", "  5cm P",  "5cm S",
    "5cm P+S", "10cm P",   "10cm S",  "10cm P+S", "15cm P",  "15cm S",   "15cm P+S", "20cm P", "20cm S",  "20cm P+S",
};

std::string count(std::int64_t value) { return formatF(static_cast<double>(value), 10, 0); }

// Field f (0..19) of a row into its place in the tables.
void store(ResultFile& result, int bin, int f, double value) {
    if (f == 0) {
        result.energy[bin] = value;
    } else if (f == 1) {
        result.incident[bin] = value;
    } else {
        result.depth[(f - 2) / 3][(f - 2) % 3][bin] = value;
    }
}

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
    const double energy = 0.5 * bin;
    if (result.energy[bin] != energy) {
        throw inputReadError(name, where + ", field 1 (keV) is " + quotedBytes(fields[0]) + ", not the " +
                                       shortestText(energy) + " keV of bin " + std::to_string(bin) +
                                       " (row k is 0.5 k keV)");
    }
    for (int s = 0; s < kResultSpheres; ++s) {
        const double p = result.depth[s][0][bin], sc = result.depth[s][1][bin], total = result.depth[s][2][bin];
        if (total != p + sc) {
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
    if (lines.size() < static_cast<std::size_t>(kResultHeaderLines)) {
        throw inputReadError(name, "holds " + std::to_string(lines.size()) + " lines, fewer than the 11 header lines");
    }
    for (int i = 0; i < kResultHeaderLines; ++i) result.headerLines.emplace_back(lines[static_cast<std::size_t>(i)]);
    const std::size_t rows = lines.size() - kResultHeaderLines;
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
            if (!number || (f > 0 && *number < 0)) {
                throw inputReadError(name, where + ", field " + std::to_string(f + 1) + " is not " +
                                               (number ? "a count: " : "a number: ") + quotedBytes(field));
            }
            store(result, static_cast<int>(r) + 1, f, *number);
        }
        checkRow(result, static_cast<int>(r) + 1, where, fields, name);
    }
    result.binCount = static_cast<int>(rows);
}

// A cursor over the bytes of a file whose fields end at a comma or a line end.
class FieldCursor {
public:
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
        if (pos_ < text_.size()) {
            if (text_[pos_] == ',') {
                ++pos_;
            } else {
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
        if (rows == kResultBins) throw inputReadError(name, "holds more than 300 data rows");
        ++rows;
        for (int f = 0; f < kResultFields; ++f) {
            if (cursor.atEnd()) {
                throw inputReadError(name, "ends inside the data row of bin " + std::to_string(rows) + ", before its field " +
                                               std::to_string(f + 1));
            }
            const int line = cursor.line();
            const std::string_view field = cursor.nextField();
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

std::uintmax_t resultSizeLimit(ResultDialect dialect) {
    // A result file has at most 311 lines of about 230 bytes.
    return dialect == ResultDialect::Strict ? std::uintmax_t{1} << 20 : std::uintmax_t{4} << 20;
}

ResultFile readResultFile(const std::filesystem::path& path, ResultDialect dialect) {
    const std::string name = path.string();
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

std::string formatResultFile(const Conditions& c, const ResultCounts& counts) {
    std::string text;
    const char* rectification = c.rectification == Rectification::ConstantPotential ? "Constant potential rectification"
                                : c.rectification == Rectification::TwelvePeak
                                    ? "Three-phase full-wave rectification 12-peak"
                                    : "Single-phase full-wave rectification";
    text += std::string(" ") + rectification + kEol;
    text += " Tube potential = " + formatF(c.tubePotential, 6, 1) + " [kV]" + kEol;
    text += " Target angle   = " + formatF(c.targetAngle, 6, 1) + " [deg]" + kEol;
    text += " Inherent filtration = " + formatF(c.inherentFiltration, 6, 3) + " [mmAl eq.]" + kEol;
    text += " Aliminum filter = " + formatF(c.aluminiumFilter, 6, 3) + " [mm]" + kEol;
    text += " Copper filter   = " + formatF(c.copperFilter, 6, 3) + " [mm]" + kEol;
    text += " Field diameter  = " + formatF(c.fieldDiameter, 6, 1) + " [cm]" + kEol;
    text += " Incident photons/cm2  = " + formatF(c.incidentFluence, 11, 0) + kEol;
    text += std::string(" ") + (c.formula == Formula::Birch ? "by Birch formula" : "by Tucker formula") + kEol;
    text += std::string(" ") + (c.material == PhantomMaterial::Water ? "in water phantom" : "in ICRU Soft-tissue phantom") +
            kEol;
    text += " ";
    for (int i = 0; i < kResultFields; ++i) {
        if (i > 0) text += ",";
        text += kColumnLabels[i];
    }
    text += kEol;

    const int bins = counts.binCount < 0 ? 0 : counts.binCount > kResultBins ? kResultBins : counts.binCount;
    for (int k = 1; k <= bins; ++k) {
        text += formatF(0.5 * k, 6, 1);
        text += ',';
        text += count(counts.incident[k]);
        for (int s = 0; s < kResultSpheres; ++s) {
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
