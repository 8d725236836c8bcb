#pragma once
// The coefficient table "Att_Coeff2023.dat", its one reader and its one
// writer: 300 rows, one
// per 0.5 keV bin, of eight numbers: the energy (keV) and seven coefficients
// (1/cm): 2 tungsten, 3 aluminium, 4 copper (the tube spectrum's), 5 energy
// absorption of air, 6 of soft tissue, 7 and 8 not used by the system.
//
//   CoefficientTable t = readCoefficientTable(path, CoefficientDialect::FixedColumns, "Att_Coeff2023.dat");
//   float muAl = t.single[40][2];   // bin 40 (20 keV), column 3, as the engine stores it
//   double air = t.value[40][4];    // column 5, as read
//   std::string text = formatCoefficientTable(t.value);  // the file's bytes
//
// Three programs read the table by different rules, and the dialect says
// which:
//   FixedColumns    the engine: line r is row r, read by column position
//                   (E10.3, then seven E15.6 fields): blanks inside a field are
//                   ignored, a blank field is 0, the exponent may be written
//                   with D, and a field without a point has one implied before
//                   its last 3 (energy) or 6 digits. Every field must be a
//                   finite single-precision number (a data error otherwise).
//                   Lines are read by the bounded line reader
//                   (record/text_file.h); columns past 115 are ignored.
//   BlankSeparated  the analysis: line r holds the eight numbers of row r
//                   separated by blanks or tabs; E exponents only.
//   NumberStream    the viewer: 2400 numbers separated by blanks, tabs, commas
//                   and line ends alike, line boundaries not checked; E or D
//                   exponents. A zero coefficient is loaded.
// In every dialect a negative coefficient (fields 2 to 8) is a data error
// naming its row and field: what the engine refuses, the viewer and the
// analysis refuse too. Lines after row 300 are never read. The last two
// dialects read files of at most 4 MiB.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane {

inline constexpr int kCoefficientRows = 300;
inline constexpr int kCoefficientColumns = 8;
// The largest table the blank-separated and number-stream dialects read.
inline constexpr std::uintmax_t kCoefficientTableSizeLimit = std::uintmax_t{4} << 20;

enum class CoefficientDialect { FixedColumns, BlankSeparated, NumberStream };

// value[bin][column - 1], bins 1..300 (row 0 unused).
using CoefficientValues = std::array<std::array<double, kCoefficientColumns>, kCoefficientRows + 1>;

struct CoefficientTable {
    // The numbers as read.
    CoefficientValues value{};
    // The same numbers rounded once, straight from their decimal text, to
    // single precision: the engine's stored coefficients.
    std::array<std::array<float, kCoefficientColumns>, kCoefficientRows + 1> single{};
};

// Reads the table at `path` by the rules of `dialect`. Throws EngineError:
// an InputFileError (record/bounded_file.h) naming `shownName` with the row,
// the field and its text for a malformed table (a read error; a data error
// for an engine coefficient that is negative or beyond single precision), or
// the line reader's open and read errors.
CoefficientTable readCoefficientTable(const std::filesystem::path& path, CoefficientDialect dialect,
                                      const std::string& shownName);

// The text of the table holding `values` (rows 1..300; row 0 is not written):
// per row the energy as E10.3, then the seven coefficients as E15.6, the line
// ended by CR LF, so that the fixed-column reading gives back each value
// rounded to the digits its field holds. A value that does not fit its field,
// that would not read back as a finite single-precision number, or a negative
// tungsten, aluminium or copper coefficient is a fault of the caller: throws
// std::invalid_argument naming the row and the field, and nothing is written.
std::string formatCoefficientTable(const CoefficientValues& values);

}  // namespace corvane
