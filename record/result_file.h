#pragma once
// The result file of a run, its one writer and its one reader: ten condition
// lines, the column labels, then one comma-separated row per 0.5 keV bin
// (energy, incident count, and per sphere at 0, 2, 5, 10, 15, 20 cm the
// primary, scatter and total counts), CR LF line ends.
//
//   std::string text = formatResultFile(conditions, counts);  // the engine's file
//   ResultFile r = readResultFile("run.csv", ResultDialect::Strict);
//   r.depth[2][1][40]   // scatter count at 5 cm, bin 40 (20 keV)
//
// Two programs read the file by slightly different rules, and the dialect
// says which:
//   Strict    the analysis: every data line holds exactly 20 fields, the 19
//             counts are not negative, row k's energy is 0.5 k keV, every
//             P+S is the sum of its P and S, at least one data row, at most
//             1 MiB.
//   Tolerant  the viewer: a comma and a line end both end a field, so the
//             rows need not keep to their lines; the exponent may be written
//             with D; counts may be negative; no data row at all is a file
//             of no bins; at most 4 MiB.
// Both: 11 header lines taken whole, at most 300 rows (row r is bin r), lines
// ended by CR LF, LF or a lone CR, fields of plain decimal or exponent numbers
// with blanks around them ignored, nothing after the last row but its line
// end.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "record/conditions.h"
#include "record/tally_layout.h"

namespace corvane {

inline constexpr int kResultHeaderLines = 11;
inline constexpr int kResultFields = 20;
inline constexpr int kResultBins = kTallyBins;
inline constexpr int kResultSpheres = kTallySpheres;
inline constexpr const std::array<int, kResultSpheres>& kResultDepthsCm = kSphereDepthsCm;

// By bin 1..300; index 0 unused.
using ResultColumn = std::array<double, kResultBins + 1>;

enum class ResultDialect { Strict, Tolerant };

// The largest file the dialect reads, in bytes.
std::uintmax_t resultSizeLimit(ResultDialect dialect);

// A result file as read. Component 0 primary, 1 scatter, 2 total (the file's
// own total column); sphere 0..5 at 0, 2, 5, 10, 15, 20 cm.
struct ResultFile {
    std::filesystem::path path;
    std::vector<std::string> headerLines;  // the 11 header lines, line ends removed
    int binCount = 0;                      // data rows
    ResultColumn energy{};                 // the first field of each row, as written
    ResultColumn incident{};
    std::array<std::array<ResultColumn, 3>, kResultSpheres> depth{};
};

// Reads a result file by the rules of `dialect`. Throws InputFileError
// (record/bounded_file.h) naming the file by its path, and for a malformed
// row its line, field and text.
ResultFile readResultFile(const std::filesystem::path& path, ResultDialect dialect);

// The conditions the ten condition lines of a header state, to the digits
// written there (the tube potential to 0.1 kV, the filters to 0.001 mm...);
// the single-phase line stands for Rectification::SinglePhase, and the
// result file name is not among them. Empty when the lines are not those of
// formatResultFile.
std::optional<Conditions> conditionsOfHeader(const std::vector<std::string>& headerLines);

// The counts a result file is written from: bins 1..binCount of the incident
// column and of sphere s (0..5), component c (0 primary, 1 scatter, 2 total).
struct ResultCounts {
    int binCount = 0;  // 0..300
    std::array<std::int64_t, kResultBins + 1> incident{};
    std::array<std::array<std::array<std::int64_t, kResultBins + 1>, 3>, kResultSpheres> depth{};
};

// The whole text of the result file: the condition lines, the labels and the
// rows of bins 1..binCount, CR LF line ends, nothing after the last row.
std::string formatResultFile(const Conditions& conditions, const ResultCounts& counts);

}  // namespace corvane
