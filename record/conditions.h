#pragma once
// The irradiation conditions of one run: the eleven values of "B2F.dat", one
// type for every program of the system. The integer codes of the file are
// read into enums at the file boundary; nothing past it compares codes.
//
//   Conditions c = readConditions("B2F.dat");     // throws EngineError
//   if (c.formula == Formula::Birch) ...
//   std::string text = formatConditionsFile(c);   // the eleven CR LF lines
//
// Every real is kept in single precision, as the engine stores it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Code 1 in the file is Birch; any other code is Tucker (written as 2).
enum class Formula : std::int32_t { Birch = 1, Tucker = 2 };
// Code 1 constant potential, 2 three-phase 12-peak, 3 single-phase full-wave
// with its tube-current weighting. Any other code samples the single-phase
// waveform without the current weighting (written as 0).
enum class Rectification : std::int32_t {
    ConstantPotential = 1,
    TwelvePeak = 2,
    SinglePhase = 3,
    SinglePhaseUnweighted = 0,
};
// Code 1 water; any other code is ICRU soft tissue (written as 2).
enum class PhantomMaterial : std::int32_t { Water = 1, SoftTissue = 2 };

Formula formulaOfCode(std::int32_t code);
Rectification rectificationOfCode(std::int32_t code);
PhantomMaterial materialOfCode(std::int32_t code);

// The code each value is written as.
std::int32_t codeOf(Formula formula);
std::int32_t codeOf(Rectification rectification);
std::int32_t codeOf(PhantomMaterial material);

// The three codes exactly as a file gave them.
struct FileCodes {
    std::int32_t formula = 0;
    std::int32_t rectification = 0;
    std::int32_t material = 0;
};

struct Conditions {
    float tubePotential = 0;       // kV, peak
    float targetAngle = 0;         // degrees
    float inherentFiltration = 0;  // mm Al equivalent
    float aluminiumFilter = 0;     // mm
    float copperFilter = 0;        // mm
    float fieldDiameter = 0;       // cm
    float incidentFluence = 0;     // photons per cm2
    Formula formula = Formula::Birch;
    Rectification rectification = Rectification::ConstantPotential;
    PhantomMaterial material = PhantomMaterial::Water;
    // The name line: as read, its first 30 bytes padded with blanks (see
    // nameLine30); as written, the name as it stands.
    std::string resultFileName;
    // The whole text of the file as it was read (empty for conditions made in
    // a program, or when the file is longer than kLongestConditionsText), so
    // that a copy can be compared with the file byte for byte.
    std::string textAsWritten;
    // The codes as the file gave them, kept only to be echoed (a code 0 or 7
    // is echoed as 0 or 7); nothing decides by them. Empty for conditions
    // made in a program.
    std::optional<FileCodes> codesAsRead;
};

// The codes to echo for `c`: as read, or those its enums are written as.
FileCodes echoedCodes(const Conditions& c);

// Longest file whose whole text readConditions keeps in textAsWritten.
inline constexpr std::size_t kLongestConditionsText = 1u << 20;

// Reads "B2F.dat": list-directed values on lines 1 to 10 (the first line
// holding anything but blanks gives the next value, which ends at a blank, a
// comma or the end of the line), then the name line, of which the first 30
// bytes are kept (nameLine30). A UTF-8 byte-order mark is skipped; CR LF, LF
// and a lone CR end a line. Throws EngineError: open (missing, not a regular
// file) or read (a value missing or not a number, named by field and line).
Conditions readConditions(const std::filesystem::path& file);

// The name line as the engine keeps it: its first 30 bytes, without an
// incomplete UTF-8 sequence at the cut, padded with blanks to 30 bytes.
std::string nameLine30(std::string_view line);

// The eleven lines of the file, each ended by CR LF, as the condition window
// writes them: the reals with the masks "0000.0", "00.000" (x4), "0000.0",
// "0000000000." (formatDigitMask), the codes as two digits ("01"), the name
// as it stands. This form takes the reals of `c`.
std::string formatConditionsFile(const Conditions& c);

// The same lines with the masks applied to the reals as typed, in file order
// (tube potential to incident fluence), in double precision: a value typed as
// 2.0005 is written 02.001, where its single-precision neighbour would give
// 02.000. The codes and the name come from `c`.
std::string formatConditionsFile(const Conditions& c, const std::array<double, 7>& realsAsTyped);

// The eleven lines with the seven reals written as the texts given, in file
// order, and the codes as plain digits ("1"), as a table of conditions states
// them. The reals of `c` are not written: the texts stand for them; the
// codes and the name come from `c`.
std::string formatConditionsFileAsWritten(const Conditions& c, const std::array<std::string, 7>& realTexts);

}  // namespace corvane
