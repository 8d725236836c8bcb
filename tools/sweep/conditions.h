#pragma once
// The conditions of a sweep: one row per run, read from a CSV table or made
// by a preset, and the "B2F.dat" text of each.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/companion_file.h"
#include "record/conditions.h"
#include "record/message_text.h"

namespace sweep {

// A failure of the whole sweep (unreadable table, unusable output folder);
// the message names the file and the problem.
class SweepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The columns of the conditions table, in the order the sweep writes them;
// a table may give them in any order.
inline constexpr const char* kConditionsHeader =
    "name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material";

// A column a table may add to those of kConditionsHeader: whether the row's
// run scores forced detection beside the analog tallies (Corvane --forced):
// yes, true or 1; no, false, 0 or empty (any letter case).
inline constexpr const char* kForcedColumn = "forced";

// The result file every row's run writes in its own folder, and its companion
// (named by the record's one rule).
inline constexpr const char* kResultFileName = "result.csv";
inline const std::string kCompanionFileName = corvane::companionFileName(std::string(kResultFileName));

// One run's conditions as the table states them. The numbers are kept as
// written so that the engine reads exactly the text of the table, and the
// resumption compares that text; conditionsOf gives the conditions the
// engine computes from it.
struct Condition {
    std::string kV, angle, inherent, al, cu, field, photons;
    std::string formula;        // birch | tucker
    std::string rectification;  // constant | 3phase | 1phase
    std::string material;       // water | tissue
};

// A row of the sweep: its conditions, or why the sweep refuses it before any
// run (a field that is not a number, an unknown formula, a bad name...), and
// whether its run scores forced detection (the table's forced column).
struct ConditionRow {
    std::string name;
    std::optional<Condition> condition;
    std::string refusal;
    bool forced = false;
};

// The longest "B2F.dat" a sweep writes for a row (and reads back to see
// whether the row is complete).
inline constexpr std::size_t kLongestRunParameterText = 1u << 16;

// Reads a conditions table as CSV (RFC 4180: fields in double quotes may hold
// commas, line ends and doubled quotes, as spreadsheets export them): the
// header naming the columns of kConditionsHeader each once, in any order, and
// optionally kForcedColumn once (blanks around names ignored), then one row
// per record (CR LF, LF or a lone CR; blank lines skipped). A row with the
// wrong number of fields, a field that is not a plain number, a word outside
// its list (a forced field outside those kForcedColumn names), a
// "B2F.dat" longer than kLongestRunParameterText, or a name that is not a
// folder name of ASCII letters, digits, '.', '_' and '-' (not starting with
// '.', at most 64 bytes, not "summary.csv" nor "sweep.sbatch", unique without
// regard to case) is kept as a refused row. Throws SweepError for a missing
// file, a header with an unknown, repeated or missing column (the message
// shows the expected and the found header) or no rows.
std::vector<ConditionRow> readConditions(const std::filesystem::path& table);

// The same on the table's text; `label` names it in messages.
std::vector<ConditionRow> parseConditions(const std::string& text, const std::string& label);

// A decimal number as the engine's list-directed reading takes it: sign,
// digits, point, exponent (no hexadecimal, no "inf"); finite.
bool plainNumber(const std::string& text);

// Why `name` cannot name a row's folder, or empty when it can.
std::string nameProblem(const std::string& name);

// A name as the plan and the summary show it: control bytes and bytes that
// are not UTF-8 as \xNN, cut after 64 bytes.
std::string shownName(const std::string& name);

// The conditions of a row as the engine reads them from its "B2F.dat": the
// numbers in single precision (a number the engine cannot read, such as 1e39,
// as 0: the engine refuses the file), the words as enums, the name
// kResultFileName.
corvane::Conditions conditionsOf(const Condition& condition);

// The eleven lines of "B2F.dat" for a condition, CR LF: the numbers as written
// in the table, the codes as plain digits, naming kResultFileName.
std::string runParameterText(const Condition& condition);

// Bytes from a table or a command line, safe to echo in a message: control
// bytes and bytes that are not UTF-8 as \xNN.
inline std::string shown(const std::string& bytes) { return corvane::safeText(bytes); }

}  // namespace sweep
