/*
 * Turns a conditions table in CSV form into validated rows for a sweep. The text is split into
 * records, the header's columns are matched by name in any order, with an optional forced column.
 * Each later record is then checked in turn for its field count, its name, the uniqueness of that
 * name ignoring case, seven number columns, three word columns, the forced flag and the size of
 * its run parameter text. A bad row is kept with a refusal message instead of throwing. Only an
 * unreadable file, a bad header or a table without rows throws SweepError.
 */
#include "conditions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "record/fixed_field.h"

namespace sweep {
namespace {

// Blanks and tabs are stripped from both ends, but a CR only from the end, so " a\r" gives "a"
// while "\ra" stays unchanged.
std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// The records of a CSV text as RFC 4180 has them: fields separated by
// commas, a field in double quotes may hold commas, line ends and doubled
// quotes. Blanks around a field are not part of it. Lines end with CR LF, LF
// or a lone CR; a record made of nothing but blanks is skipped.
struct CsvRecord {
    int line = 0;  // where it starts, from 1
    std::vector<std::string> fields;
    std::string text;  // as written, without its line end
};

// The text is walked once, with i as the cursor and line as the 1-based line counter. A record is
// kept when it holds a quoted field or a comma, so ",," yields three empty fields while a line of
// blanks yields nothing.
std::vector<CsvRecord> csvRecords(const std::string& text) {
    std::vector<CsvRecord> records;
    std::size_t i = 0;
    int line = 1;
    // This is only called with at < text.size(), which every caller checks first.
    const auto lineEnd = [&](std::size_t at) {
        return text[at] == '\n' || text[at] == '\r';
    };
    // A CR LF pair counts as one line end and one line, like a lone CR or LF.
    const auto skipLineEnd = [&] {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
    };
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        const std::size_t start = i;
        bool anything = false;
        for (;;) {
            // One field.
            std::string field;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            // An unclosed quote takes everything up to the end of the text into the field.
            if (i < text.size() && text[i] == '"') {
                anything = true;
                ++i;
                for (; i < text.size(); ++i) {
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            ++i;
                        } else {
                            ++i;
                            break;
                        }
                    } else {
                        // Line ends inside quotes still advance the counter so that later records
                        // report their true starting line. A CR followed by LF is counted once, at
                        // the LF.
                        if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) ++line;
                        field += text[i];
                    }
                }
                // Anything between the closing quote and the comma is kept.
                std::string rest;
                while (i < text.size() && text[i] != ',' && !lineEnd(i)) rest += text[i++];
                // For example, "ab"  c gives the field abc, because only the blanks around the
                // rest are trimmed away.
                field += trimmed(rest);
            } else {
                while (i < text.size() && text[i] != ',' && !lineEnd(i)) field += text[i++];
                field = trimmed(field);
                // An unquoted field makes the record count only if it is non-blank after trimming.
                anything = anything || !field.empty();
            }
            record.fields.push_back(std::move(field));
            // A trailing comma still starts one more, empty, field on the next pass.
            if (i < text.size() && text[i] == ',') {
                anything = true;
                ++i;
                continue;
            }
            break;
        }
        // The text keeps the record's leading blanks and, for a quoted field spanning lines, its
        // inner line ends.
        record.text = text.substr(start, i - start);
        if (i < text.size()) skipLineEnd();
        if (anything) records.push_back(std::move(record));
    }
    return records;
}

// A decimal number as the engine's list-directed reading takes it: sign,
// digits, point, exponent; finite.
bool plainNumberText(const std::string& text) {
    // The character filter turns away inf, nan, hex and inner blanks. strtod must then consume
    // every character, so "1e", "." and "+-1" fail, and "1e400" fails because it overflows to
    // infinity.
    if (text.empty()) return false;
    for (const char c : text) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E')) {
            return false;
        }
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool plainNumber(const std::string& text) { return plainNumberText(text); }

// Returns an empty string for an acceptable name, otherwise the reason. Length is checked first so
// that the message quotes at most 64 bytes. The reserved names are compared ignoring case.
std::string nameProblem(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name.size() > 64) return "the name \"" + shown(name.substr(0, 64)) + "...\" is longer than 64 bytes";
    const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
               c == '-';
    });
    if (!allowed || name.front() == '.') {
        return "the name \"" + shown(name) +
               "\" is not a folder name of letters, digits, '.', '_' and '-' not starting with '.'";
    }
    if (lower(name) == "summary.csv") return "the name \"" + name + "\" is the summary's own";
    if (lower(name) == "sweep.sbatch") return "the name \"" + name + "\" is the SLURM job script's own";
    return {};
}

std::string shownName(const std::string& name) {
    return name.size() > 64 ? shown(name.substr(0, 64)) + "..." : shown(name);
}

// The first record is the header and every record after it becomes one row.
std::vector<ConditionRow> parseConditions(const std::string& text, const std::string& label) {
    const std::vector<CsvRecord> records = csvRecords(text);
    if (records.empty()) throw SweepError(label + ": no header \"" + std::string(kConditionsHeader) + "\"");
    // The columns by name, in any order: column[i] is where the i-th column
    // of kConditionsHeader stands in the table.
    std::vector<std::size_t> column;
    std::optional<std::size_t> forcedColumn;  // where the optional forced column stands
    std::size_t width = 0;                    // the header's columns
    {
        const CsvRecord& header = records.front();
        std::vector<std::string> names = header.fields;
        // The UTF-8 byte order mark is removed only when the header starts on the first line,
        // which is the only place it can stand.
        if (header.line == 1 && !names.empty() && names[0].compare(0, 3, "\xEF\xBB\xBF") == 0) {
            names[0] = trimmed(names[0].substr(3));  // UTF-8 mark
        }
        std::vector<std::string> expected;
        {
            std::istringstream list(kConditionsHeader);
            for (std::string name; std::getline(list, name, ',');) expected.push_back(name);
        }
        std::string extra, missing, twice;
        std::set<std::string> found;
        for (const std::string& name : names) {
            // An unknown name is never added to found, so an unknown name written twice is listed
            // twice under unknown columns. A duplicated forced column is reported under columns
            // named twice.
            if (std::find(expected.begin(), expected.end(), name) == expected.end() && name != kForcedColumn) {
                extra += (extra.empty() ? "\"" : ", \"") + shown(name) + "\"";
            } else if (!found.insert(name).second) {
                twice += (twice.empty() ? "" : ", ") + name;
            }
        }
        for (const std::string& name : expected) {
            if (found.count(name) == 0) missing += (missing.empty() ? "" : ", ") + name;
        }
        if (!extra.empty() || !missing.empty() || !twice.empty()) {
            std::string problems;
            const auto add = [&](const std::string& what, const std::string& list) {
                if (!list.empty()) problems += (problems.empty() ? "" : "; ") + what + list;
            };
            add("unknown columns ", extra);
            add("columns named twice ", twice);
            add("missing columns ", missing);
            throw SweepError(label + ": line " + std::to_string(header.line) + ": the header: " + problems +
                             ". Expected the columns \"" + kConditionsHeader + "\" (in any order), found \"" +
                             shown(trimmed(header.text)) + "\"; a column \"" + kForcedColumn + "\" may be added");
        }
        // Every expected name was found above, so each find succeeds. f[0] is the name column,
        // f[1] to f[7] the seven number columns, and f[8] to f[10] formula, rectification and
        // material.
        for (const std::string& name : expected) {
            column.push_back(static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin()));
        }
        const auto forcedAt = std::find(names.begin(), names.end(), kForcedColumn);
        if (forcedAt != names.end()) forcedColumn = static_cast<std::size_t>(forcedAt - names.begin());
        width = names.size();
    }

    std::vector<ConditionRow> rows;
    std::set<std::string> seen;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r].fields;
        const std::string where = label + ": line " + std::to_string(records[r].line) + ": ";
        // The fields in the order of kConditionsHeader.
        std::vector<std::string> f;
        // f stays empty on a width mismatch, which is refused below before f is read.
        if (fields.size() == width) {
            for (const std::size_t at : column) f.push_back(fields[at]);
        }
        ConditionRow row;
        // The name is taken even from a short or long record so that the refusal can still be
        // labelled.
        row.name = fields.size() > column[0] ? fields[column[0]] : std::string();
        if (fields.size() != width) {
            row.refusal = where + std::to_string(fields.size()) + " fields where the header has " + std::to_string(width);
        } else if (const std::string problem = nameProblem(row.name); !problem.empty()) {
            row.refusal = where + problem;
        } else if (seen.count(lower(row.name)) != 0) {
            row.refusal = where + "the name \"" + row.name + "\" is used by an earlier row";
        } else {
            static const char* const numberColumns[] = {"kV", "angle", "inherent", "al", "cu", "field", "photons"};
            // Only the first number column that fails is reported.
            for (int i = 0; i < 7 && row.refusal.empty(); ++i) {
                if (!plainNumber(f[static_cast<std::size_t>(i) + 1])) {
                    row.refusal = where + numberColumns[i] + " \"" + shownName(f[static_cast<std::size_t>(i) + 1]) +
                                  "\" is not a number";
                }
            }
            // value refers into f, which outlives the choices array.
            const struct {
                const char* column;
                const std::string& value;
                std::vector<std::string> words;
            } choices[] = {{"formula", f[8], {"birch", "tucker"}},
                           {"rectification", f[9], {"constant", "3phase", "1phase"}},
                           {"material", f[10], {"water", "tissue"}}};
            for (const auto& c : choices) {
                if (!row.refusal.empty()) break;
                if (std::find(c.words.begin(), c.words.end(), lower(c.value)) == c.words.end()) {
                    std::string list;
                    for (const std::string& w : c.words) list += (list.empty() ? "" : ", ") + w;
                    row.refusal = where + c.column + " \"" + shownName(c.value) + "\" is not one of " + list;
                }
            }
            // An empty forced field means not forced, just like no, false or 0.
            if (row.refusal.empty() && forcedColumn) {
                const std::string& value = fields[*forcedColumn];
                const std::string word = lower(value);
                if (word == "yes" || word == "true" || word == "1") {
                    row.forced = true;
                } else if (!(word.empty() || word == "no" || word == "false" || word == "0")) {
                    row.refusal = where + kForcedColumn + " \"" + shownName(value) +
                                  "\" is not one of yes, no, true, false, 1, 0 (or empty)";
                }
            }
            if (row.refusal.empty()) {
                // The numbers are kept as written text, while the three words are lower-cased,
                // which is the form conditionsOf expects.
                row.condition = Condition{f[1], f[2], f[3], f[4], f[5], f[6], f[7], lower(f[8]), lower(f[9]),
                                          lower(f[10])};
                // The check formats the very text that would be written, and drops the condition
                // again when that text is too long, leaving only the refusal.
                if (const std::size_t size = runParameterText(*row.condition).size(); size > kLongestRunParameterText) {
                    row.condition.reset();
                    row.refusal = where + "its \"B2F.dat\" would be " + std::to_string(size) +
                                  " bytes, more than the " + std::to_string(kLongestRunParameterText) +
                                  " a sweep writes for a row";
                }
            }
        }
        // A refused name still needs a unique, safe label in the summary.
        if (nameProblem(row.name).empty()) seen.insert(lower(row.name));
        rows.push_back(std::move(row));
    }
    // A table holding only the header throws, but a table where every row is refused does not.
    if (rows.empty()) throw SweepError(label + ": no condition rows below the header");
    return rows;
}

// The error_code overloads keep the filesystem calls from throwing themselves. The size limit is
// 16 << 20 = 16777216 bytes.
std::vector<ConditionRow> readConditions(const std::filesystem::path& table) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(table, ec)) {
        throw SweepError(table.string() + ": " + (std::filesystem::exists(table, ec) ? "not a regular file" : "no such file"));
    }
    if (std::filesystem::file_size(table, ec) > (16u << 20)) throw SweepError(table.string() + ": larger than 16 MB");
    std::ifstream in(table, std::ios::binary);
    if (!in) throw SweepError(table.string() + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return parseConditions(text.str(), table.string());
}

// Expects text that parseConditions has accepted. An unparsable number falls back to 0. Any
// formula other than "birch" becomes Tucker, and any rectification other than "constant" or
// "3phase" becomes SinglePhase.
corvane::Conditions conditionsOf(const Condition& c) {
    corvane::Conditions conditions;
    const auto real = [](const std::string& text) { return corvane::parseListReal(text).value_or(0.0f); };
    conditions.tubePotential = real(c.kV);
    conditions.targetAngle = real(c.angle);
    conditions.inherentFiltration = real(c.inherent);
    conditions.aluminiumFilter = real(c.al);
    conditions.copperFilter = real(c.cu);
    conditions.fieldDiameter = real(c.field);
    conditions.incidentFluence = real(c.photons);
    conditions.formula = c.formula == "birch" ? corvane::Formula::Birch : corvane::Formula::Tucker;
    conditions.rectification = c.rectification == "constant" ? corvane::Rectification::ConstantPotential
                               : c.rectification == "3phase" ? corvane::Rectification::TwelvePeak
                                                              : corvane::Rectification::SinglePhase;
    conditions.material = c.material == "water" ? corvane::PhantomMaterial::Water : corvane::PhantomMaterial::SoftTissue;
    conditions.resultFileName = kResultFileName;
    return conditions;
}

// The seven number texts are passed next to the parsed values so the file can carry them as they
// were written in the table.
std::string runParameterText(const Condition& c) {
    return corvane::formatConditionsFileAsWritten(conditionsOf(c), {c.kV, c.angle, c.inherent, c.al, c.cu, c.field, c.photons});
}

}  // namespace sweep
